/*
 * Runs one search on its own thread; the destructor stops it and waits, so run() cannot outlive
 * the members it uses.
 */
#include "browse/tsfindthread.h"

namespace tb::browse {

TSFindThread::TSFindThread(const TCatalog& catalog, TSearchCriteria criteria, QObject* parent)
    : QThread(parent), m_catalog(catalog), m_criteria(std::move(criteria)) {}

TSFindThread::~TSFindThread() {
  Cancel();
  wait();
}

void TSFindThread::run() {
  RunSearch(m_catalog, m_criteria, m_results, &m_progress);
}

}  // namespace tb::browse
