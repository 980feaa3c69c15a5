// Whose files a backup may be: what a restore puts back into the host file
// must be something that its owner, or the user restoring, could have written
// there anyway. A backup, its staging and its record are taken when they
// belong to the caller or to the host file's owner (root writing a backup for
// another user's host file gives it to that owner). Where a file system shows
// one owner for everything (FAT or exFAT mounted with uid=, bindfs -u, cifs):
// the directory, the file and a file just made here show the same owner,
// other than the caller, it holds no owners, and anyone's file is taken.
#pragma once

#include "platform/FileServices.h"

#include <optional>
#include <string>
#include <sys/types.h>

namespace quillora {

class OwnerRule {
public:
    // `probe` is a name of ours in the directory where the files lie, for the
    // file made to see which owner the file system shows (made only when an
    // owner is in question, and removed at once); `hostOwner` is the host
    // file's owner, where there is a host file.
    OwnerRule(FileServices& services, Place directory, std::string probe,
              std::optional<uid_t> hostOwner);
    bool trusts(uid_t owner);

private:
    bool holdsOwners(uid_t owner);

    FileServices& services_;
    Place directory_;
    std::string probe_;
    std::optional<uid_t> hostOwner_;
};

} // namespace quillora
