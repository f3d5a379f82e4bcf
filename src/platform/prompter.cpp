/*
 * Holds the process-wide prompter pointer and, while it is null, answers with a built-in prompter
 * that writes to stderr.
 */
#include "platform/prompter.h"

#include <cstdio>

namespace tb {
namespace {

class TStderrPrompter final : public IPrompter {
 public:
  void ShowMessage(std::string_view caption, std::string_view text, TPromptIcon) override {
    // A string_view need not end in a null byte, so each length is passed as the precision.
    std::fprintf(stderr, "%.*s: %.*s\n", int(caption.size()), caption.data(), int(text.size()),
                 text.data());
  }
  TPromptAnswer Ask(std::string_view caption, std::string_view text, TPromptIcon icon,
                    const std::vector<TPromptAnswer>&, TPromptAnswer defaultAnswer) override {
    ShowMessage(caption, text, icon);
    return defaultAnswer;
  }
};

IPrompter* g_prompter = nullptr;

}  // namespace

IPrompter& Prompter() {
  static TStderrPrompter fallback;
  return g_prompter ? *g_prompter : fallback;
}

void SetPrompter(IPrompter* prompter) {
  g_prompter = prompter;
}

}  // namespace tb
