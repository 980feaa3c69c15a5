/*
 * Takes the place of the program's dialogs while a test runs and puts the earlier ones back at the
 * end. Each dialog call goes through record() first, which logs it and throws the planned failure
 * if there is one; only then does a call that needs an answer take it from the queue of its kind.
 * A call that throws therefore uses up no answer. Answers still queued at destruction fail the
 * test, just as missing ones do.
 */
#include "ScriptedDialogs.h"

#include <gtest/gtest.h>
#include <ostream>

namespace quillora::test {

namespace {

// The answer queued first; a call that finds none fails the test and gets
// the answer of a user who cancels.
template <typename Answer>
Answer nextAnswer(std::deque<Answer>& answers, const std::string& unexpected)
{
    if (answers.empty()) {
        // This failure does not end the test, so the caller still needs an answer to go on with.
        ADD_FAILURE() << "unexpected " << unexpected;
        return Answer{};
    }
    Answer answer = std::move(answers.front());
    answers.pop_front();
    return answer;
}

} // namespace

// GoogleTest finds this function by its argument's type and prints calls with it when a comparison
// fails, as in confirm("Delete?", "Notes").
void PrintTo(const DialogCall& call, std::ostream* out)
{
    *out << call.kind << '(';
    for (std::size_t i = 0; i < call.arguments.size(); ++i)
        *out << (i == 0 ? "" : ", ") << testing::PrintToString(call.arguments[i]);
    *out << ')';
}

ScriptedDialogs::ScriptedDialogs() : replaced_(installDialogs(this)) {}

ScriptedDialogs::~ScriptedDialogs()
{
    // Nested instances must be destroyed in reverse order, since each puts back the one it
    // replaced.
    installDialogs(replaced_);
    EXPECT_TRUE(confirmAnswers_.empty()) << "confirmation answers left unused";
    EXPECT_TRUE(choiceAnswers_.empty()) << "question answers left unused";
    EXPECT_TRUE(nameAnswers_.empty()) << "name answers left unused";
    EXPECT_TRUE(directoryAnswers_.empty()) << "directory answers left unused";
}

std::vector<DialogCall> ScriptedDialogs::callsOf(const std::string& kind) const
{
    std::vector<DialogCall> found;
    for (const DialogCall& call : calls_) {
        if (call.kind == kind)
            found.push_back(call);
    }
    return found;
}

void ScriptedDialogs::record(std::string kind, std::vector<std::string> arguments)
{
    calls_.push_back({std::move(kind), std::move(arguments)});
    if (failure_)
        std::rethrow_exception(std::exchange(failure_, nullptr));
}

void ScriptedDialogs::inform(const std::string& text, const std::string& caption)
{
    record("inform", {text, caption});
}

bool ScriptedDialogs::confirm(const std::string& text, const std::string& caption)
{
    record("confirm", {text, caption});
    return nextAnswer(confirmAnswers_, "confirmation box: " + text);
}

bool ScriptedDialogs::choose(const std::string& text, const std::string& caption,
                             const std::string& act, const std::string& keep)
{
    record("choose", {text, caption, act, keep});
    return nextAnswer(choiceAnswers_, "question box: " + text);
}

void ScriptedDialogs::showError(const std::string& text, const std::string& caption,
                                const std::string& detail)
{
    std::vector<std::string> arguments{text, caption};
    // A box without detail is recorded with two arguments, not with an empty third one.
    if (!detail.empty())
        arguments.push_back(detail);
    record("showError", std::move(arguments));
}

std::optional<std::string> ScriptedDialogs::askName(const std::string& caption,
                                                    const std::string& prompt,
                                                    const std::string& initialName)
{
    record("askName", {caption, prompt, initialName});
    return nextAnswer(nameAnswers_, "name-entry prompt: " + prompt);
}

std::optional<std::string> ScriptedDialogs::askDirectory(const std::string& caption)
{
    record("askDirectory", {caption});
    return nextAnswer(directoryAnswers_, "folder chooser: " + caption);
}

bool ScriptedDialogs::showHelp(const std::string& helpFile)
{
    record("showHelp", {helpFile});
    // Help calls take nothing from a queue, so any number of them may come.
    return helpFound_;
}

bool ScriptedDialogs::runHelpMacro(const std::string& helpFile, const std::string& macro)
{
    record("runHelpMacro", {helpFile, macro});
    return true;
}

} // namespace quillora::test
