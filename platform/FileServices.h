// The narrow interface through which every file call of Quillora goes.
//
// Each call returns 0 on success or an errno value on failure; callers turn
// errno values into the tool's error codes with errorCodeFromErrno().
// fileServices() are the real ones, POSIX calls; tests substitute doubles
// built on ForwardingFileServices, and a filesystem in memory that loses power.
//
// Outside it, and only reading: the help viewer asks Qt whether each place
// where a help file may stand holds a file, and its Qt browser loads what a
// help file refers to (pictures, linked pages) itself. Neither changes a file,
// and a failure there only leaves something out of the help window. (The
// build-time tool window_geometry writes its JSON with Qt too.)
//
// A Place names a file relative to a directory that was opened once
// (openDirectory) or to the working directory: a directory swapped for a link
// after it was opened does not move what later calls reach. It also says how
// messages name the file: the path that the user knows, where the name is one
// in an anchored directory.
#pragma once

#include "platform/ProcessMark.h"

#include <cstddef>
#include <ctime>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace quillora {

// The working directory, as the directory of a Place (AT_FDCWD).
constexpr int kWorkingDirectory = -100;

struct Place {
    Place(std::string path) : name(std::move(path)), shown(name) {} // NOLINT: a path is a Place
    Place(const char* path) : name(path), shown(path) {}            // NOLINT
    Place(int in, std::string path) : directory(in), name(std::move(path)), shown(name) {}
    Place(int in, std::string path, std::string shownAs)
        : directory(in), name(std::move(path)), shown(std::move(shownAs))
    {}
    int directory = kWorkingDirectory;
    std::string name;  // relative to `directory`, or absolute
    std::string shown; // the file as messages name it: `name` unless told
};

// Opening for reading never waits: a FIFO or a device opens at once, so that
// its type can be checked before anything is read from it.
enum class OpenMode {
    Read,        // an existing file, for reading, through any symbolic links:
                 // the help file, which may be installed as a link
    ReadNotLink, // an existing file, for reading; a symbolic link at the path
                 // fails with ELOOP
    ReadWaiting, // as Read, but opening and reading a FIFO wait for its writer
                 // and its data: a file the user names to import
    Append,      // an existing file, for writing after its last byte (only
                 // LineFile::openAppend, which no program calls)
    Truncate,    // create the file or empty an existing one, for writing (only
                 // LineFile::createEmpty, which no program calls)
    CreateNew,   // a file that does not exist yet, for writing; EEXIST when
                 // anything stands at the path, a dangling link included
};

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0; // the type and the permission bits
    uid_t owner = 0;
    gid_t group = 0;
    off_t size = 0;
    nlink_t links = 0; // how many names the file has
    timespec modified{};
    // The same file: two names or descriptors of one inode.
    bool operator==(const FileIdentity& other) const
    {
        return device == other.device && inode == other.inode;
    }
};

class FileServices {
public:
    virtual ~FileServices() = default;

    // mode applies to files that Truncate and CreateNew create.
    virtual int open(const Place& place, OpenMode how, int& fd, mode_t mode = 0666) = 0;
    // A directory, through any symbolic links, to anchor Places at.
    virtual int openDirectory(const Place& place, int& fd) = 0;
    // The names in a directory, "." and ".." left out.
    virtual int listDirectory(const Place& place, std::vector<std::string>& names) = 0;
    // got is 0 at the end of the file.
    virtual int read(int fd, char* buffer, std::size_t size, std::size_t& got) = 0;
    // Writes all of the bytes or fails.
    virtual int write(int fd, const char* bytes, std::size_t size) = 0;
    virtual int sync(int fd) = 0;
    // Releases the descriptor, and its lease at once.
    virtual int close(int fd) = 0;
    // Watches a file opened for reading for writers (a read lease): fails with
    // EWOULDBLOCK while any other open file writes it; any other failure means
    // the system cannot tell here (another user's file, a network or FUSE
    // file system). `on` false ends the watch.
    virtual int watchWriters(int fd, bool on) = 0;
    // Whether a writer has opened the watched file since the watch began.
    virtual int writerCame(int fd, bool& came) = 0;
    // Whether the open file lies where other machines may change it behind
    // this one's caches: FUSE (sshfs, ntfs-3g, exFAT), NFS, SMB.
    virtual bool sharedOverANetwork(int fd) = 0;
    virtual int identify(int fd, FileIdentity& identity) = 0;
    // Follows symbolic links; ENOENT when the place names nothing.
    virtual int identifyPath(const Place& place, FileIdentity& identity) = 0;
    // What stands at the place itself: a symbolic link is not followed.
    virtual int identifyLink(const Place& place, FileIdentity& identity) = 0;
    // What a symbolic link says; EINVAL for anything else.
    virtual int readLink(const Place& place, std::string& target) = 0;
    virtual int setMode(int fd, mode_t mode) = 0;
    virtual int setOwner(int fd, uid_t owner, gid_t group) = 0;
    // 0 when this process may write the file at the place (its own permission
    // bits, not only its directory's), else EACCES, EROFS ...
    virtual int mayWrite(const Place& place) = 0;
    // Removes a name; never follows a link. EISDIR for a directory.
    virtual int remove(const Place& place) = 0;
    // A new directory (EEXIST when anything stands at the place, a link
    // included), with `mode` less the umask.
    virtual int makeDirectory(const Place& place, mode_t mode) = 0;
    // Removes an empty directory; ENOTEMPTY for one that holds anything,
    // ENOTDIR for anything else.
    virtual int removeDirectory(const Place& place) = 0;
    virtual int rename(const Place& from, const Place& to) = 0;
    // Swaps what two names name, in one step (renameat2's RENAME_EXCHANGE);
    // EINVAL, ENOSYS or ENOTSUP where the file system cannot.
    virtual int exchange(const Place& one, const Place& other) = 0;
    // A second name for an existing file (a hard link); fails with EEXIST when
    // `to` exists, EXDEV across filesystems, EPERM or ENOSYS where links are
    // not supported.
    virtual int link(const Place& from, const Place& to) = 0;
    // Flushes a directory's entries (after a rename in it) to disk.
    virtual int syncDirectory(const Place& place) = 0;

    // The process that makes these calls, as lock files name it: this one,
    // unless a test simulates others.
    virtual const ProcessMark& self();
    // Whether the process of a mark of this machine still runs as the mark says.
    virtual bool stillRuns(const ProcessMark& mark);
    // A word that no other lock file, here or on another machine, will hold.
    virtual std::string newToken();
    // Waits a moment before a file that another process is writing is looked
    // at again.
    virtual void pause();
};

// The process-wide services used by the program: the POSIX ones. Tests pass
// their own to the operations that take them.
FileServices& fileServices();

} // namespace quillora
