#include "CommandLine.h"

#include <cstdio>
#include <string_view>

namespace quillora {

namespace {

constexpr std::string_view kHelp = R"(Usage: quillora [--help | --version]

Opens the Quillora window on the files of the current directory: the
configuration store "quillora.txt" and the host application's data file
"APP/PHOTO1.ZAP". Start it in the host application's working directory.
Any other argument is ignored.

  -h, --help  this text
  --version   the program's name and version

quillora-cli works on the same files from scripts ('quillora-cli --help').
)";

constexpr std::string_view kVersion = "quillora " QUILLORA_VERSION "\n";

} // namespace

std::optional<int> answerCommandLine(int argc, const char* const* argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        std::string_view answer;
        if (argument == "--help" || argument == "-h")
            answer = kHelp;
        else if (argument == "--version")
            answer = kVersion;
        else
            continue;
        const bool written = std::fwrite(answer.data(), 1, answer.size(), stdout) == answer.size();
        return std::fflush(stdout) == 0 && written ? 0 : 1;
    }
    return std::nullopt;
}

} // namespace quillora
