// The kind of file that a mode says: the regular file, the only kind that
// Quillora reads and replaces, and the name of every kind in messages.
#pragma once

#include <string>
#include <sys/types.h>

namespace quillora {

bool isRegularFile(mode_t mode);

// What a file of this type is called in a message: "a directory", "a named
// pipe (FIFO)" ...
std::string fileKindName(mode_t mode);

} // namespace quillora
