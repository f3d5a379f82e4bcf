#pragma once
// The prompter of the windowed program: message boxes over the active window.

#include "platform/prompter.h"

namespace tb {

class TGuiPrompter : public IPrompter {
 public:
  void ShowMessage(std::string_view caption, std::string_view text, TPromptIcon icon) override;
  TPromptAnswer Ask(std::string_view caption, std::string_view text, TPromptIcon icon,
                    const std::vector<TPromptAnswer>& buttons,
                    TPromptAnswer defaultAnswer) override;
};

}  // namespace tb
