#pragma once
// One program per user: the first instance listens on a per-user local socket; a later one
// asks it to come to the front and ends.

#include <functional>

#include <QObject>
#include <QString>

class QLocalServer;

namespace tb {

class TSingleInstance : public QObject {
  Q_OBJECT
 public:
  // `key` names the socket (tests pass their own); empty: the per-user default.
  explicit TSingleInstance(QString key = {}, QObject* parent = nullptr);
  ~TSingleInstance() override;

  // True when another instance answered and was asked to activate itself (and to open
  // `catalog`, an absolute path, when one is given).
  bool NotifyRunning(int timeoutMs = 1000, const QString& catalog = {});
  // Starts listening; false when the name cannot be taken.
  bool Listen();
  // Called when a later instance asks.
  std::function<void()> OnActivate;
  // Called after OnActivate when the later instance named a catalog.
  std::function<void(const QString& path)> OnOpen;
  const QString& Key() const { return m_key; }

 private:
  QString m_key;
  QLocalServer* m_server = nullptr;
};

}  // namespace tb
