// The small file steps that a rewrite and its backup share. What they
// guarantee: a descriptor is never leaked; a name of ours is freed without
// following a link or removing a directory; a copy is made into a new file
// only, whole and flushed to disk, with the owner and permission bits asked for,
// and is taken only from a regular file.
#pragma once

#include "linefile/LineFile.h"
#include "linefile/OwnerRule.h"
#include "platform/FileAttributes.h"
#include "platform/FileServices.h"

#include <string>

namespace quillora {

// An open descriptor that is released, reporting nothing, unless closed first.
class Descriptor {
public:
    explicit Descriptor(FileServices& services) : services_(services) {}
    ~Descriptor();
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    void close(const std::string& shown);
    int fd = -1;

private:
    FileServices& services_;
};

// Frees a temporary or staging name for a new file of ours: whatever stands
// there is removed, and removing never follows a link. A directory there is
// nothing we may remove: refused, naming it.
void clearName(const Place& place, const std::string& shown, FileServices& services);

// Opens a file to copy from: a regular file, and with ReadNotLink not a link.
// Given an owner rule, only a file whose owner it trusts: one that another
// user could have written is refused, naming its owner.
void openSource(const Place& place, const std::string& shown, OpenMode how, Descriptor& in,
                FileServices& services, OwnerRule* rule = nullptr);

// Copies what `in` holds from where it stands into a new file `to`, flushed
// to disk, with the owner and permission bits of `like` as `adopt` says.
void copyInto(const Descriptor& in, const std::string& fromShown, const Place& to,
              const std::string& toShown, const FileIdentity& like, Adopt adopt,
              FileServices& services);

// The same into a new file of the caller's, with `mode` less the umask.
void copyIntoNew(const Descriptor& in, const std::string& fromShown, const Place& to,
                 const std::string& toShown, mode_t mode, FileServices& services);

// The same from a file that copyFile opens (not through a link).
void copyFile(const Place& from, const std::string& fromShown, const Place& to,
              const std::string& toShown, const FileIdentity& like, FileServices& services,
              Adopt adopt = Adopt::Replaced, OwnerRule* rule = nullptr);

// The digest of what an open file holds, read from where it stands.
int digestFile(FileServices& services, int fd, ContentDigest& digest);

// The first bytes of a small file of ours (a lock file, a record), at most
// `most`; empty when it cannot be read.
std::string readSmallFile(FileServices& services, int fd, std::size_t most);

// The link failures that mean that no link can be made here, after which a
// copy can still do what the link would.
bool cannotLink(int error);

} // namespace quillora
