// Whole-file copies into new files of ours: a copy is made into a new file
// only, whole and flushed to disk, with the owner and permission bits asked
// for, and is taken only from a regular file.
#pragma once

#include "linefile/OwnerRule.h"
#include "platform/Descriptor.h"
#include "platform/FileAttributes.h"
#include "platform/FileServices.h"

#include <string>

namespace quillora {

// Opens a file to copy from: a regular file, and with ReadNotLink not a link.
// Given an owner rule, only a file whose owner it trusts: one that another
// user could have written is refused, naming its owner.
void openSource(const Place& place, OpenMode how, Descriptor& in, FileServices& services,
                OwnerRule* rule = nullptr);

// Copies what `in` (`fromShown` in messages) holds from where it stands into
// a new file `to`, flushed to disk, with the owner and permission bits of
// `like` as `adopt` says.
void copyInto(const Descriptor& in, const std::string& fromShown, const Place& to,
              const FileIdentity& like, Adopt adopt, FileServices& services);

// The same into a new file of the caller's, with `mode` less the umask.
void copyIntoNew(const Descriptor& in, const std::string& fromShown, const Place& to, mode_t mode,
                 FileServices& services);

// The same from a file that copyFile opens (not through a link).
void copyFile(const Place& from, const Place& to, const FileIdentity& like, FileServices& services,
              Adopt adopt = Adopt::Replaced, OwnerRule* rule = nullptr);

} // namespace quillora
