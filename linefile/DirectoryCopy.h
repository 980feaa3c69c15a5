// A copy of some entries of one directory into another, in which no name
// ever shows a part of what it will hold.
#pragma once

#include "platform/FileServices.h"

#include <string>
#include <vector>

namespace quillora {

// Copies the entries `names` of the directory `from` (regular files, and
// directories of them) into the directory `to`, which is made where it does
// not exist (its parent must). Everything is copied and flushed under a
// staging directory of ours in `to` first ("quillora-copy." and a token);
// then each entry is moved to its name, in the order given, and the staging
// directory goes. So each name in `to` is absent or whole at every moment: a
// copy cut off (a kill, a power cut) leaves the entries moved so far and the
// staging directory; one that fails removes what it made.
//
// Nothing is replaced: where `to` holds one of the names already, in any
// letter case, the copy is refused with a RefusalError naming `to` and that
// name, and nothing is made. The new files and directories are the
// caller's, with the permission bits of the originals less the umask.
void copyEntries(const Place& from, const std::vector<std::string>& names, const Place& to,
                 FileServices& services = fileServices());

} // namespace quillora
