// quillora-cli init: an empty configuration store for a directory that has
// none, or a copy of the demo working directory to try the tool on.
#pragma once

#include "Results.h"

#include <string>

namespace quillora::cli {

// Creates an empty "quillora.txt" in the current directory; raises as
// createStore. `utf8`: the terminal's text is UTF-8.
InitResult initStore(bool utf8);

// Copies the demo working directory installed with the program into
// `directory`, as typed; raises as createDemo, and EInOutError naming the
// place where the demo should be when this installation has none.
InitResult initDemo(const std::string& directory, bool utf8);

// The current directory, as messages show it (Windows-1252 bytes where the
// path has them); "." when it cannot be told.
std::string currentDirectoryForMessages(bool utf8);

} // namespace quillora::cli
