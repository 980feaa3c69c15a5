/*
 * Reads the type bits of a mode to pick out regular files and to word the kind for a message.
 */
#include "FileKind.h"

#include <sys/stat.h>

namespace quillora {

bool isRegularFile(mode_t mode)
{
    return S_ISREG(mode);
}

std::string fileKindName(mode_t mode)
{
    // S_IFMT drops the permission bits: 0100644 becomes 0100000, a regular file.
    switch (mode & S_IFMT) {
    case S_IFREG:
        return "a regular file";
    case S_IFDIR:
        return "a directory";
    case S_IFIFO:
        return "a named pipe (FIFO)";
    case S_IFCHR:
        return "a character device";
    case S_IFBLK:
        return "a block device";
    case S_IFLNK:
        return "a symbolic link";
    case S_IFSOCK:
        return "a socket";
    default:
        return "a special file";
    }
}

} // namespace quillora
