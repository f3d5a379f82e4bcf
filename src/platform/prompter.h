#pragma once
// The one way a workflow asks the user something or tells of a failure. The GUI answers
// with message boxes, tests with scripted answers, the command line from its flags.

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace tb {

enum class TPromptIcon { Information, Warning, Error, Question };

enum class TPromptAnswer { Ok, Cancel, Yes, No, YesToAll, NoToAll, Retry, Ignore, Abort };

class IPrompter {
 public:
  virtual ~IPrompter() = default;
  // A message with an OK button ("Error", "Notification" ... as caption).
  virtual void ShowMessage(std::string_view caption, std::string_view text, TPromptIcon icon) = 0;
  // A question with the given buttons; returns the answer chosen (defaultAnswer when the
  // user closes the box or nobody can be asked).
  virtual TPromptAnswer Ask(std::string_view caption, std::string_view text, TPromptIcon icon,
                            const std::vector<TPromptAnswer>& buttons,
                            TPromptAnswer defaultAnswer) = 0;
};

// The process-wide prompter; by default messages go to stderr and questions get their
// default answer.
IPrompter& Prompter();
// Installs `prompter` (not owned); nullptr restores the default.
void SetPrompter(IPrompter* prompter);

}  // namespace tb
