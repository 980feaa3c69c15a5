// The command line of quillora-cli: a command, its NAME and its options.
#pragma once

#include "capabilities/Capabilities.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::cli {

enum class Command {
    None,
    List,
    Show,
    Save,
    Delete,
    Apply,
    Status,
    Restore,
    Export,
    Import,
    Init,
    Help, // 'help [COMMAND]': parsed into Invocation::help, never run
};

// The command nearest to a mistyped one (by edit distance), or empty when
// none is near enough to be meant.
std::string_view nearestCommand(std::string_view typed);
// Of `known`, the one nearest to `typed` within a typing slip or two; empty
// when none is that near (or `typed` itself is known).
std::string_view nearestOf(std::string_view typed, const std::vector<std::string_view>& known);

// What --completion-table prints: the command table, for the completions of
// bash, zsh and fish. One line a command, "command NAME OPERANDS OPTIONS...",
// OPERANDS one of none, name, names, file, command; then "values KIND
// VALUE..." for the captions of the apertures and the shutter speeds.
std::string completionTable();

// What the command line asks for.
struct Invocation {
    Command command = Command::None;
    bool help = false;              // show the help of the command, or of the program for None
    bool version = false;           // show the program's version
    bool completionTable = false;   // print completionTable()
    std::string name;               // the store's bytes (see main); import: the FILE
    std::vector<std::string> names; // export, as name
    Ticks ticks{};                  // save
    std::string remark;
    bool dryRun = false;                  // save, apply, import
    bool exclusive = false;               // import: the store holds FILE's lines alone
    std::optional<std::string> demo;      // init: the DIR to copy the demo into, as typed
    bool json = false;                    // every command but restore and export
    std::vector<std::string> directories; // -C: where to run, each from the one before
    bool utf8 = false;                    // the terminal's text is UTF-8 (see Terminal.h)
};

// A command line that cannot be run as it stands (exit status 2).
class UsageError : public std::runtime_error {
public:
    UsageError(Command command, const std::string& what)
        : std::runtime_error(what), command_(command)
    {}
    // The command whose help to point to.
    Command command() const { return command_; }

private:
    Command command_;
};

// Raises UsageError for an unknown command or option, a missing or extra
// NAME, or a value that an option does not take.
Invocation parseArguments(int argc, const char* const* argv);

std::string_view commandName(Command command);

// What --help prints for a command, or for the program (Command::None).
std::string_view helpText(Command command);

} // namespace quillora::cli
