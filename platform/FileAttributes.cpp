#include "FileAttributes.h"

#include "platform/Errors.h"
#include "platform/FileKind.h"

#include <cerrno>

namespace quillora {

namespace {

// What a file system that has no owners or modes answers when asked to set them.
bool holdsNoOwners(int error)
{
    return error == EPERM || error == ENOSYS || error == EOPNOTSUPP;
}

} // namespace

void requireRegularFile(const FileIdentity& identity, const std::string& path)
{
    if (!isRegularFile(identity.mode))
        throw RefusalError(path + " is " + fileKindName(identity.mode) +
                           ", not a regular file: Quillora reads and replaces regular files only");
}

int adoptOwnerAndMode(FileServices& services, int fd, const FileIdentity& like, Adopt what)
{
    if (what == Adopt::Replaced) {
        // Without the right to give the file away, keep at least the group
        // where this user belongs to it; otherwise the new file is the user's own.
        int error = services.setOwner(fd, like.owner, like.group);
        if (error == EPERM)
            error = services.setOwner(fd, static_cast<uid_t>(-1), like.group);
        if (error != 0 && !holdsNoOwners(error))
            return error;
    }
    // After the owner: changing the owner may clear the set-user-ID bits.
    const mode_t mode = like.mode & (what == Adopt::Replaced ? 07777 : 0777);
    const int error = services.setMode(fd, mode);
    return holdsNoOwners(error) ? 0 : error;
}

} // namespace quillora
