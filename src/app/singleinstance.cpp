#include "app/singleinstance.h"

#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>

namespace tb {

namespace {
constexpr char kActivate[] = "activate\n";
}

TSingleInstance::TSingleInstance(QString key, QObject* parent)
    : QObject(parent), m_key(std::move(key)) {
  if (m_key.isEmpty()) {
    m_key = QStringLiteral("Tunebinder-%1").arg(getuid());
  }
}

TSingleInstance::~TSingleInstance() = default;

bool TSingleInstance::NotifyRunning(int timeoutMs) {
  QLocalSocket socket;
  socket.connectToServer(m_key);
  if (!socket.waitForConnected(timeoutMs)) {
    return false;
  }
  socket.write(kActivate);
  socket.waitForBytesWritten(timeoutMs);
  socket.disconnectFromServer();
  return true;
}

bool TSingleInstance::Listen() {
  m_server = new QLocalServer(this);
  m_server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!m_server->listen(m_key)) {
    // A socket left by a crashed instance: nobody answered, so take the name over.
    QLocalServer::removeServer(m_key);
    if (!m_server->listen(m_key)) {
      return false;
    }
  }
  connect(m_server, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* s = m_server->nextPendingConnection()) {
      connect(s, &QLocalSocket::readyRead, this, [this, s] {
        if (s->readAll().startsWith("activate") && OnActivate) {
          OnActivate();
        }
      });
      connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
    }
  });
  return true;
}

}  // namespace tb
