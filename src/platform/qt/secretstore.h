#pragma once
// Secrets (the proxy password) kept in the desktop keyring, never in a settings file. Where
// no keyring answers, a secret is kept in memory for the run only and the user is told once.

#include <optional>

#include <QHash>
#include <QString>

namespace tb {

class ISecretStore {
 public:
  virtual ~ISecretStore() = default;
  // The stored secret; nullopt when none is stored or it cannot be read.
  virtual std::optional<QString> ReadSecret(const QString& key) = 0;
  // Stores `secret` (an empty one removes the entry). False when it is kept for this run only.
  virtual bool WriteSecret(const QString& key, const QString& secret) = 0;
};

// Keeps secrets for the run only.
class TMemorySecretStore : public ISecretStore {
 public:
  std::optional<QString> ReadSecret(const QString& key) override;
  bool WriteSecret(const QString& key, const QString& secret) override;

 private:
  QHash<QString, QString> m_secrets;
};

// The desktop keyring (Secret Service or KWallet through QtKeychain). Calls block until the
// keyring answers (bounded in time); they need a QCoreApplication. Without QtKeychain, a
// keyring or an application object, secrets are kept in memory and the user is told once
// (through the prompter) that they will not survive the run.
class TKeyringSecretStore : public ISecretStore {
 public:
  explicit TKeyringSecretStore(QString service, int timeoutMs = 20000);
  std::optional<QString> ReadSecret(const QString& key) override;
  bool WriteSecret(const QString& key, const QString& secret) override;
  // Whether the notice about run-only secrets was shown.
  bool NoticeShown() const { return m_noticeShown; }

 private:
  void TellOnce();
  QString m_service;
  int m_timeoutMs;
  bool m_noticeShown = false;
  TMemorySecretStore m_runOnly;
  QHash<QString, bool> m_inRunOnly;  // keys whose current secret lives only in memory
};

// Whether this build can reach a keyring at all.
bool KeyringSupported();

// The process-wide store (a TKeyringSecretStore for "Tunebinder") unless one was installed.
ISecretStore& SecretStore();
// Installs `store` (not owned) for the process; nullptr restores the default.
void SetSecretStore(ISecretStore* store);

}  // namespace tb
