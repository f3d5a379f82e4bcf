#include "platform/qt/secretstore.h"

#include <cstdlib>
#include <vector>

#include <QString>
#include <gtest/gtest.h>

#include "platform/prompter.h"

namespace tb {
namespace {

class TRecordingPrompter : public IPrompter {
 public:
  std::vector<std::string> Texts;
  void ShowMessage(std::string_view caption, std::string_view text, TPromptIcon) override {
    Texts.emplace_back(text);
  }
  TPromptAnswer Ask(std::string_view, std::string_view, TPromptIcon,
                    const std::vector<TPromptAnswer>&, TPromptAnswer answer) override {
    return answer;
  }
};

// No session bus, so no keyring can answer: secrets live for the run and the user hears
// of it once.
TEST(KeyringSecretStore, WithoutAKeyringSecretsAreKeptForTheRunAndTheUserIsToldOnce) {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tunebinder-test-bus", 1);
  TRecordingPrompter prompter;
  SetPrompter(&prompter);
  TKeyringSecretStore store(QStringLiteral("TunebinderTest"), 3000);
  EXPECT_FALSE(store.WriteSecret(QStringLiteral("FreedbUsePwd"), QStringLiteral("one")));
  EXPECT_EQ(store.ReadSecret(QStringLiteral("FreedbUsePwd")), QStringLiteral("one"));
  EXPECT_FALSE(store.WriteSecret(QStringLiteral("FreedbUsePwd"), QStringLiteral("two")));
  EXPECT_EQ(store.ReadSecret(QStringLiteral("FreedbUsePwd")), QStringLiteral("two"));
  EXPECT_EQ(prompter.Texts.size(), 1u);
  EXPECT_TRUE(store.NoticeShown());
  // Removing it leaves nothing behind.
  store.WriteSecret(QStringLiteral("FreedbUsePwd"), QString());
  EXPECT_EQ(store.ReadSecret(QStringLiteral("FreedbUsePwd")), std::nullopt);
  SetPrompter(nullptr);
}

// The define must reach the library's own sources, not only its users.
TEST(KeyringSecretStore, TheKeyringCodeIsBuiltWhereverTheDefineIsSeen) {
#ifdef TB_HAVE_QTKEYCHAIN
  EXPECT_TRUE(KeyringSupported());
#else
  GTEST_SKIP() << "built without QtKeychain";
#endif
}

}  // namespace
}  // namespace tb
