#pragma once
// The search worker: runs RunSearch over the open catalog on its own thread. The owner
// connects finished(), takes the results there and then deletes the worker (deleteLater).

#include <vector>

#include <QThread>

#include "browse/tsearch.h"

namespace tb::browse {

class TSFindThread : public QThread {
  Q_OBJECT
 public:
  // The catalog must not change until finished() was handled.
  TSFindThread(const TCatalog& catalog, TSearchCriteria criteria, QObject* parent = nullptr);
  ~TSFindThread() override;

  void Cancel() { m_progress.Stop.store(true); }
  bool WasCancelled() const { return m_progress.Stop.load(); }
  uint32_t Visited() const { return m_progress.Visited.load(); }
  // After finished(): the files and folders found, in the order found.
  std::vector<TBrowseRow> TakeResults() { return std::move(m_results); }

 protected:
  void run() override;

 private:
  const TCatalog& m_catalog;
  TSearchCriteria m_criteria;
  TSearchProgress m_progress;
  std::vector<TBrowseRow> m_results;
};

}  // namespace tb::browse
