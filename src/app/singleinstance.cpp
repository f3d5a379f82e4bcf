/*
 * Passes a later start of the program on to the instance already running, over a local socket.
 * NotifyRunning connects and writes newline-ended lines; on the listening side each connection
 * collects its bytes in its own buffer, and complete lines call OnActivate or OnOpen.
 * NotifyRunning must have failed before Listen is called, since Listen removes a name it can't
 * take at once.
 */
#include "app/singleinstance.h"

#include <memory>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>

namespace tb {

namespace {
// One line "activate", then optionally one line "open " + the path (UTF-8).
constexpr char kActivate[] = "activate\n";
constexpr char kOpen[] = "open ";
constexpr qint64 kMaxMessage = 64 * 1024;
}  // namespace

TSingleInstance::TSingleInstance(QString key, QObject* parent)
    : QObject(parent), m_key(std::move(key)) {
  if (m_key.isEmpty()) {
    m_key = QStringLiteral("Tunebinder-%1").arg(getuid());
  }
}

TSingleInstance::~TSingleInstance() = default;

bool TSingleInstance::NotifyRunning(int timeoutMs, const QString& catalog) {
  QLocalSocket socket;
  socket.connectToServer(m_key);
  if (!socket.waitForConnected(timeoutMs)) {
    return false;
  }
  QByteArray message(kActivate);
  // A newline ends a message line, so a path holding one can't be sent; the other instance is then
  // only activated.
  if (!catalog.isEmpty() && !catalog.contains(QLatin1Char('\n'))) {
    message += kOpen + catalog.toUtf8() + '\n';
  }
  socket.write(message);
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
      auto buffer = std::make_shared<QByteArray>();
      auto handle = [this, s, buffer] {
        // The size is tested before at most kMaxMessage bytes are added, so the buffer stays below
        // twice that limit.
        if (buffer->size() < kMaxMessage) {
          *buffer += s->readAll().left(kMaxMessage);
        }
        // Complete lines only; the rest waits for more bytes.
        while (true) {
          const qsizetype nl = buffer->indexOf('\n');
          if (nl < 0) {
            break;
          }
          const QByteArray line = buffer->left(nl);
          buffer->remove(0, nl + 1);
          if (line == "activate") {
            if (OnActivate) {
              OnActivate();
            }
          } else if (line.startsWith(kOpen) && OnOpen) {
            // sizeof counts the closing null: 6 - 1 skips the five characters of "open ".
            OnOpen(QString::fromUtf8(line.mid(static_cast<qsizetype>(sizeof kOpen) - 1)));
          }
        }
      };
      connect(s, &QLocalSocket::readyRead, this, handle);
      connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
    }
  });
  return true;
}

}  // namespace tb
