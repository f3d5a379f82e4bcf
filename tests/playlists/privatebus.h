#pragma once
// A session bus of a test's own (dbus-daemon --session), and waiting on the Qt event loop.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QThread>

namespace tb::test {

inline void EnsureCoreApp() {
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) {
    new QCoreApplication(argc, argv);  // lives for the whole test program
  }
}

// Spins the event loop until `done` holds or `ms` passed; returns `done()`.
inline bool WaitFor(const std::function<bool()>& done, int ms = 5000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return done();
}

class TPrivateBus {
 public:
  TPrivateBus() {
    FILE* p =
        ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null", "r");
    char line[512];
    if (p != nullptr && std::fgets(line, sizeof line, p) != nullptr) {
      m_address = QString::fromUtf8(line).trimmed();
      if (std::fgets(line, sizeof line, p) != nullptr) {
        m_pid = std::atoi(line);
      }
    }
    if (p != nullptr) {
      ::pclose(p);
    }
  }
  ~TPrivateBus() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGTERM);
    }
  }
  TPrivateBus(const TPrivateBus&) = delete;
  TPrivateBus& operator=(const TPrivateBus&) = delete;
  bool Ok() const { return !m_address.isEmpty(); }
  const QString& Address() const { return m_address; }

 private:
  QString m_address;
  int m_pid = 0;
};

}  // namespace tb::test
