// What the window program answers on its command line before any window:
// --help and --version print and end, with no display needed; -C DIR enters
// DIR, or ends with a message when it cannot. Every other argument is
// ignored and the window starts.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quillora {

struct CommandLine {
    enum class Request { Window, Help, Version };
    // The first of --help (-h) and --version.
    Request request = Request::Window;
    // The directories of -C DIR, --directory=DIR and --directory DIR, in order:
    // each one that is relative is entered from the one before.
    std::vector<std::string> directories;
    // A directory option given without its directory.
    std::string optionWithoutDirectory;
};

// Reads argv, and takes the directory options out of it, so that Qt, which
// gets the rest, never takes a directory for an option of its own.
CommandLine readCommandLine(int& argc, char** argv);

// Carries out what the command line asks before any window: prints the help,
// the version or what is wrong, or enters the directories. The exit status
// when the program ends there.
std::optional<int> answerCommandLine(const CommandLine& line);

} // namespace quillora
