#pragma once
// The duplicate finder's worker: runs FindDuplicates on its own thread. The owner connects
// finished(), takes the result there (empty when cancelled) and deletes the worker.

#include <atomic>

#include <QThread>

#include "browse/tdupfinder.h"

namespace tb::browse {

class TDFindThread : public QThread {
  Q_OBJECT
 public:
  // The catalog must not change until finished() was handled.
  TDFindThread(const TCatalog& catalog, TDupCriteria criteria, QObject* parent = nullptr);
  ~TDFindThread() override;

  void Cancel() { m_stop.store(true); }
  bool WasCancelled() const { return m_stop.load(); }
  // After finished(); a cancelled run gives an empty result.
  TDupResult TakeResult();

 protected:
  void run() override;

 private:
  const TCatalog& m_catalog;
  TDupCriteria m_criteria;
  std::atomic<bool> m_stop{false};
  TDupResult m_result;
};

}  // namespace tb::browse
