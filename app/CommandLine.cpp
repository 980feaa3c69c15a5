/*
 * Handles the command line in two steps: readCommandLine only sorts the arguments, and
 * answerCommandLine then acts on the result. Directory options are cut out of argc and argv in
 * place, while help and version requests are noted but left there. The answer is an exit status
 * once something was printed, or nothing, with the process then standing in the last directory
 * given.
 */
#include "CommandLine.h"

#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace quillora {

namespace {

constexpr std::string_view kHelp = R"(Usage: quillora [-C DIR] [--help | --version]

Opens the Quillora window on the files of its working directory: the
configuration store "quillora.txt" and the host application's data file
"APP/PHOTO1.ZAP". Start it in the host application's working directory, or
name that directory with -C.

Started in a directory that holds neither APP nor quillora.txt (from the
desktop's menu, in the home directory), it starts in the directory chosen
on an earlier start, or asks for one once and remembers it in
~/.config/quillora/quillora.conf.
Any other argument is ignored.

  -C DIR, --directory=DIR  start in DIR; nothing is asked or remembered
  -h, --help               this text
  --version                the program's name and version

quillora-cli works on the same files from scripts ('quillora-cli --help').
)";

constexpr std::string_view kVersion = "quillora " QUILLORA_VERSION "\n";

// An exit status of usage: an option without its directory, or a directory
// that cannot be entered.
constexpr int kUsageStatus = 2;

int print(std::string_view answer)
{
    // A short write counts as failure, but a full disk may show only when the buffer is flushed,
    // so both results decide the status.
    const bool written = std::fwrite(answer.data(), 1, answer.size(), stdout) == answer.size();
    return std::fflush(stdout) == 0 && written ? 0 : 1;
}

} // namespace

CommandLine readCommandLine(int& argc, char** argv)
{
    CommandLine line;
    if (argc < 1)
        return line;
    const auto request = [&](CommandLine::Request asked) {
        if (line.request == CommandLine::Request::Window)
            line.request = asked;
    };
    const auto directory = [&](std::string_view option, const char* value) {
        if (value == nullptr || *value == '\0') {
            // The first option lacking its directory is kept, as the message names just one.
            if (line.optionWithoutDirectory.empty())
                line.optionWithoutDirectory = option;
        } else {
            line.directories.emplace_back(value);
        }
    };
    constexpr std::string_view kLong = "--directory";
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "-C" || argument == kLong) {
            // The next argument is taken whatever it looks like: "-C --help" means a directory
            // called "--help". At the end of the line, null is passed and the option is noted as
            // incomplete.
            directory(argument, i + 1 < argc ? argv[++i] : nullptr);
            continue;
        }
        if (argument.starts_with(kLong) && argument.substr(kLong.size()).starts_with('=')) {
            // Skips the 11 characters of the option and the equals sign: "--directory=/srv" leaves
            // "/srv", and "--directory=" leaves an empty text, noted as incomplete.
            directory(kLong, argv[i] + kLong.size() + 1);
            continue;
        }
        if (argument == "--help" || argument == "-h")
            request(CommandLine::Request::Help);
        else if (argument == "--version")
            request(CommandLine::Request::Version);
        // kept never passes i, so no unread argument is overwritten. "quillora -C /srv -x" becomes
        // "quillora -x", with argc 2.
        argv[kept++] = argv[i];
    }
    argc = kept;
    // Keeps the closing null pointer that readers of argv may rely on.
    argv[argc] = nullptr;
    return line;
}

std::optional<int> answerCommandLine(const CommandLine& line)
{
    switch (line.request) {
    case CommandLine::Request::Help:
        return print(kHelp);
    case CommandLine::Request::Version:
        return print(kVersion);
    case CommandLine::Request::Window:
        break;
    }
    // Reached only without a help or version request, so those are answered even beside an
    // incomplete option.
    if (!line.optionWithoutDirectory.empty()) {
        std::fprintf(stderr, "quillora: %s needs a directory\nTry 'quillora --help'.\n",
                     line.optionWithoutDirectory.c_str());
        return kUsageStatus;
    }
    // Entering one after another makes "-C /srv -C host" end in /srv/host.
    for (const std::string& directory : line.directories) {
        std::error_code error;
        std::filesystem::current_path(directory, error);
        if (error) {
            std::fprintf(stderr, "quillora: cannot start in the directory '%s': %s\n",
                         directory.c_str(), error.message().c_str());
            return kUsageStatus;
        }
    }
    return std::nullopt;
}

} // namespace quillora
