// What the window program answers on its command line before any window:
// --help and --version print and end, with no display needed. Every other
// argument is ignored and the window starts.
#pragma once

#include <optional>

namespace quillora {

// The exit status when argv asks for --help (-h) or --version, after printing
// the answer on standard output; nothing when the window is to start.
std::optional<int> answerCommandLine(int argc, const char* const* argv);

} // namespace quillora
