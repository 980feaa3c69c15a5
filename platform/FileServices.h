// The narrow interface through which every file call of Quillora goes.
//
// Each call returns 0 on success or an errno value on failure; callers turn
// errno values into the tool's error codes with errorCodeFromErrno().
// PosixFileServices is the real implementation; tests substitute one that
// fails chosen calls (see FaultyFileServices).
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

namespace quillora {

// Opening for reading never waits: a FIFO or a device opens at once, so that
// its type can be checked before anything is read from it.
enum class OpenMode {
    Read,        // an existing file, for reading, through any symbolic links
    ReadNotLink, // the same, but a symbolic link at the path fails with ELOOP
    Append,      // an existing file, for writing after its last byte
    Truncate,    // create the file or empty an existing one, for writing
    CreateNew,   // a file that does not exist yet, for writing; EEXIST when
                 // anything stands at the path, a dangling link included
};

enum class LockMode {
    Shared,    // readers: others may read too
    Exclusive, // a rewrite: nobody else may read or write meanwhile
};

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0; // the type and the permission bits
    uid_t owner = 0;
    gid_t group = 0;
    off_t size = 0;
    nlink_t links = 0; // how many names the file has
    // The same file: two names or descriptors of one inode.
    bool operator==(const FileIdentity& other) const
    {
        return device == other.device && inode == other.inode;
    }
};

class FileServices {
public:
    virtual ~FileServices() = default;

    // mode applies to files that Truncate creates.
    virtual int open(const std::string& path, OpenMode how, int& fd, mode_t mode = 0666) = 0;
    // got is 0 at the end of the file.
    virtual int read(int fd, char* buffer, std::size_t size, std::size_t& got) = 0;
    // Writes all of the bytes or fails.
    virtual int write(int fd, const char* bytes, std::size_t size) = 0;
    virtual int sync(int fd) = 0;
    // Releases the descriptor, and its lock at once.
    virtual int close(int fd) = 0;
    // Never waits: a lock held by another open file fails with EWOULDBLOCK.
    virtual int lock(int fd, LockMode how) = 0;
    virtual int identify(int fd, FileIdentity& identity) = 0;
    // Follows symbolic links; ENOENT when the path names nothing.
    virtual int identifyPath(const std::string& path, FileIdentity& identity) = 0;
    // What stands at the path itself: a symbolic link is not followed.
    virtual int identifyLink(const std::string& path, FileIdentity& identity) = 0;
    virtual int setMode(int fd, mode_t mode) = 0;
    virtual int setOwner(int fd, uid_t owner, gid_t group) = 0;
    // 0 when this process may write the file at the path (its own permission
    // bits, not only its directory's), else EACCES, EROFS ...
    virtual int mayWrite(const std::string& path) = 0;
    virtual int resolve(const std::string& path, std::string& resolved) = 0;
    // Removes a name; never follows a link. EISDIR for a directory.
    virtual int remove(const std::string& path) = 0;
    virtual int rename(const std::string& from, const std::string& to) = 0;
    // A second name for an existing file (a hard link); fails with EEXIST when
    // `to` exists, EXDEV across filesystems, EPERM where links are not supported.
    virtual int link(const std::string& from, const std::string& to) = 0;
    // Flushes a directory's entries (after a rename in it) to disk.
    virtual int syncDirectory(const std::string& path) = 0;
};

// The process-wide services used by the program: the POSIX ones. Tests pass
// their own to the operations that take them.
FileServices& fileServices();

// Turns a path written with the backslash separator ("APP\PHOTO1.ZAP") into
// one that POSIX opens ("APP/PHOTO1.ZAP").
std::string nativePath(const std::string& path);

// What a file of this type is called in a message: "a directory", "a named
// pipe (FIFO)" ...
std::string fileKindName(mode_t mode);
bool isRegularFile(mode_t mode);

// The directory part of a path ("." when it has none).
std::string directoryOf(const std::string& path);
std::string fileNameOf(const std::string& path);

} // namespace quillora
