/*
 * Stores secrets through QtKeychain and falls back to a hash in memory when that fails or is not
 * built in. A write decides where a key lives: success clears its mark in m_inRunOnly, failure
 * sets it, and ReadSecret looks at that mark first. Keychain jobs are asynchronous, so RunJob
 * turns them into blocking calls with a local event loop. SecretStore hands out the installed
 * store or a default one built on first use.
 */
#include "platform/qt/secretstore.h"

#include <memory>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "platform/prompter.h"
#include "platform/texts.h"

#ifdef TB_HAVE_QTKEYCHAIN
#include <qt6keychain/keychain.h>
#endif

namespace tb {

std::optional<QString> TMemorySecretStore::ReadSecret(const QString& key) {
  auto it = m_secrets.constFind(key);
  if (it == m_secrets.constEnd()) {
    return std::nullopt;
  }
  return *it;
}

bool TMemorySecretStore::WriteSecret(const QString& key, const QString& secret) {
  if (secret.isEmpty()) {
    m_secrets.remove(key);
  } else {
    m_secrets.insert(key, secret);
  }
  return false;  // never survives the run
}

bool KeyringSupported() {
#ifdef TB_HAVE_QTKEYCHAIN
  return true;
#else
  return false;
#endif
}

namespace {

#ifdef TB_HAVE_QTKEYCHAIN
// Runs a keychain job to its end (or the timeout); true when it finished without error.
bool RunJob(QKeychain::Job& job, int timeoutMs, QKeychain::Error* error) {
  // The callers keep the job on the stack, so it must not delete itself when it finishes.
  job.setAutoDelete(false);
  job.setInsecureFallback(false);  // never the plain-text store
  QEventLoop loop;
  bool finished = false;
  QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
    finished = true;
    loop.quit();
  });
  QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
  job.start();
  // The job may already have finished inside start(); entering the loop then would wait for the
  // whole timeout, as quit() came too early to count.
  if (!finished) {
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  }
  *error = finished ? job.error() : QKeychain::OtherError;
  return finished && job.error() == QKeychain::NoError;
}
#endif

}  // namespace

TKeyringSecretStore::TKeyringSecretStore(QString service, int timeoutMs)
    : m_service(std::move(service)), m_timeoutMs(timeoutMs) {}

void TKeyringSecretStore::TellOnce() {
  if (m_noticeShown) {
    return;
  }
  // Set before the message is shown, so a write that fails while it is still open does not bring
  // up a second one.
  m_noticeShown = true;
  Prompter().ShowMessage(MessageText(10), MessageText(200), TPromptIcon::Information);
}

std::optional<QString> TKeyringSecretStore::ReadSecret(const QString& key) {
  // A marked key is answered from memory alone, since the keyring may still hold an older value
  // for it.
  if (m_inRunOnly.value(key)) {
    return m_runOnly.ReadSecret(key);
  }
#ifdef TB_HAVE_QTKEYCHAIN
  if (QCoreApplication::instance() != nullptr) {
    QKeychain::ReadPasswordJob job(m_service);
    job.setKey(key);
    QKeychain::Error error = QKeychain::NoError;
    if (RunJob(job, m_timeoutMs, &error)) {
      return job.textData();
    }
  }
#endif
  return std::nullopt;
}

bool TKeyringSecretStore::WriteSecret(const QString& key, const QString& secret) {
#ifdef TB_HAVE_QTKEYCHAIN
  if (QCoreApplication::instance() != nullptr) {
    QKeychain::Error error = QKeychain::NoError;
    bool ok = false;
    if (secret.isEmpty()) {
      QKeychain::DeletePasswordJob job(m_service);
      job.setKey(key);
      // Removing an entry that does not exist counts as success, since the result is the same.
      ok = RunJob(job, m_timeoutMs, &error) || error == QKeychain::EntryNotFound;
    } else {
      QKeychain::WritePasswordJob job(m_service);
      job.setKey(key);
      job.setTextData(secret);
      ok = RunJob(job, m_timeoutMs, &error);
    }
    if (ok) {
      m_inRunOnly.remove(key);
      m_runOnly.WriteSecret(key, QString());
      return true;
    }
  }
#endif
  m_runOnly.WriteSecret(key, secret);
  // Marked even for an empty secret: if the keyring could not delete the entry, the mark makes
  // later reads in this run return nothing instead of the old value.
  m_inRunOnly.insert(key, true);
  if (!secret.isEmpty()) {
    TellOnce();
  }
  return false;
}

namespace {
ISecretStore* g_installed = nullptr;
}

ISecretStore& SecretStore() {
  if (g_installed != nullptr) {
    return *g_installed;
  }
  static TKeyringSecretStore keyring(QStringLiteral("Tunebinder"));
  return keyring;
}

// The pointer is kept as given, so the store must outlive its use here or be replaced first.
void SetSecretStore(ISecretStore* store) {
  g_installed = store;
}

}  // namespace tb
