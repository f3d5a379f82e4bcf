/*
 * Constructing the object installs it with SetPrompter and destroying it installs null, so keep
 * one alive at a time, for as long as the code under test may prompt.
 */
#pragma once
// A prompter that records what it was asked and answers from a script.

#include <deque>
#include <string>
#include <vector>

#include "platform/prompter.h"

namespace tb::test {

class TScriptedPrompter : public IPrompter {
 public:
  TScriptedPrompter() { SetPrompter(this); }
  ~TScriptedPrompter() override { SetPrompter(nullptr); }
  void ShowMessage(std::string_view caption, std::string_view text, TPromptIcon) override {
    Shown.push_back(std::string(caption) + "|" + std::string(text));
  }
  TPromptAnswer Ask(std::string_view caption, std::string_view text, TPromptIcon,
                    const std::vector<TPromptAnswer>&, TPromptAnswer def) override {
    Asked.push_back(std::string(caption) + "|" + std::string(text));
    // An empty script returns the caller's default; otherwise each question uses up one answer,
    // front first.
    if (Answers.empty()) {
      return def;
    }
    TPromptAnswer a = Answers.front();
    Answers.pop_front();
    return a;
  }
  std::deque<TPromptAnswer> Answers;
  std::vector<std::string> Shown;
  std::vector<std::string> Asked;
};

}  // namespace tb::test
