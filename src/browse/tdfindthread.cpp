#include "browse/tdfindthread.h"

namespace tb::browse {

TDFindThread::TDFindThread(const TCatalog& catalog, TDupCriteria criteria, QObject* parent)
    : QThread(parent), m_catalog(catalog), m_criteria(criteria) {}

TDFindThread::~TDFindThread() {
  Cancel();
  wait();
}

void TDFindThread::run() {
  m_result = FindDuplicates(m_catalog, m_criteria, &m_stop);
}

TDupResult TDFindThread::TakeResult() {
  TDupResult r = std::move(m_result);
  if (m_stop.load()) {
    // Cancel asked after the last check still leaves the list empty.
    r.Files.clear();
    r.GroupStarts.clear();
    r.Cancelled = true;
  }
  return r;
}

}  // namespace tb::browse
