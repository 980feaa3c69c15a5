// Dialogs that tests answer: every call is recorded, the answers are queued
// beforehand, and a call that finds no answer fails the test.
#pragma once

#include "gui/Dialogs.h"

#include <deque>
#include <exception>
#include <iosfwd>
#include <string>
#include <vector>

namespace quillora::test {

// One call: its kind ("inform", "confirm", "choose", "showError", "askName",
// "askDirectory", "showHelp", "runHelpMacro") and its arguments in the order of
// the interface; an error box's detail only where it has one.
struct DialogCall {
    std::string kind;
    std::vector<std::string> arguments;
    bool operator==(const DialogCall&) const = default;
};
void PrintTo(const DialogCall& call, std::ostream* out);

// Installed for its lifetime in place of the dialogs in use.
class ScriptedDialogs : public Dialogs {
public:
    ScriptedDialogs();
    ~ScriptedDialogs() override;
    ScriptedDialogs(const ScriptedDialogs&) = delete;
    ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

    void answerConfirm(bool ok) { confirmAnswers_.push_back(ok); }
    // True for the question box's act, false for its keep.
    void answerChoice(bool act) { choiceAnswers_.push_back(act); }
    void answerName(std::optional<std::string> name) { nameAnswers_.push_back(std::move(name)); }
    void answerDirectory(std::optional<std::string> directory)
    {
        directoryAnswers_.push_back(std::move(directory));
    }
    // Whether the help viewer finds the help file; it does unless told otherwise.
    void setHelpFound(bool found) { helpFound_ = found; }
    // The next call, of any kind, raises this failure after being recorded.
    void failNextCall(std::exception_ptr failure) { failure_ = std::move(failure); }

    const std::vector<DialogCall>& calls() const { return calls_; }
    std::vector<DialogCall> callsOf(const std::string& kind) const;
    void clearCalls() { calls_.clear(); }

    void inform(const std::string& text, const std::string& caption) override;
    bool confirm(const std::string& text, const std::string& caption) override;
    bool choose(const std::string& text, const std::string& caption, const std::string& act,
                const std::string& keep) override;
    void showError(const std::string& text, const std::string& caption,
                   const std::string& detail) override;
    std::optional<std::string> askName(const std::string& caption, const std::string& prompt,
                                       const std::string& initialName) override;
    std::optional<std::string> askDirectory(const std::string& caption) override;
    bool showHelp(const std::string& helpFile) override;
    bool runHelpMacro(const std::string& helpFile, const std::string& macro) override;

private:
    void record(std::string kind, std::vector<std::string> arguments);

    Dialogs* replaced_;
    std::vector<DialogCall> calls_;
    std::deque<bool> confirmAnswers_;
    std::deque<bool> choiceAnswers_;
    std::deque<std::optional<std::string>> nameAnswers_;
    std::deque<std::optional<std::string>> directoryAnswers_;
    bool helpFound_ = true;
    std::exception_ptr failure_;
};

} // namespace quillora::test
