#include "platform/FileServices.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace quillora {

namespace {

// Whether a file lies on a file system that other machines may change behind
// this one's caches: FUSE (sshfs, and ntfs-3g or exFAT alike), NFS, SMB.
bool sharedOverANetwork(int fd)
{
    constexpr long kFuse = 0x65735546;
    constexpr long kNfs = 0x6969;
    constexpr long kSmb = 0x517B;
    constexpr long kCifs = 0xFF534D42;
    constexpr long kSmb2 = 0xFE534D42;
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0)
        return false;
    const long type = static_cast<long>(fs.f_type);
    return type == kFuse || type == kNfs || type == kSmb || type == kCifs || type == kSmb2;
}

// How often a new file's name is looked at again when a create says it is taken.
constexpr int kCreateAttempts = 3;

int lastError()
{
    return errno != 0 ? errno : EIO;
}

FileIdentity identityOf(const struct stat& st)
{
    return {st.st_dev, st.st_ino,  st.st_mode,  st.st_uid,
            st.st_gid, st.st_size, st.st_nlink, st.st_mtim};
}

// The real services: one POSIX call, or a few, each.
class PosixFileServices final : public FileServices {
public:
    int open(const Place& place, OpenMode how, int& fd, mode_t mode) override
    {
        int flags = O_CLOEXEC;
        switch (how) {
        case OpenMode::Read:
            flags |= O_RDONLY | O_NONBLOCK;
            break;
        case OpenMode::ReadWaiting:
            flags |= O_RDONLY;
            break;
        case OpenMode::ReadNotLink:
            flags |= O_RDONLY | O_NONBLOCK | O_NOFOLLOW;
            break;
        case OpenMode::Append:
            flags |= O_WRONLY | O_APPEND | O_NONBLOCK;
            break;
        case OpenMode::Truncate:
            flags |= O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK;
            break;
        case OpenMode::CreateNew:
            flags |= O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
            break;
        }
        for (int attempt = 0;; ++attempt) {
            do {
                fd = ::openat(place.directory, place.name.c_str(), flags, mode);
            } while (fd < 0 && errno == EINTR);
            if (fd >= 0 || how != OpenMode::CreateNew || attempt == kCreateAttempts ||
                (errno != EEXIST && errno != EPERM))
                break;
            // A network file system may answer for a name removed a moment ago,
            // from its cache (sshfs: EEXIST), or say EPERM where a create lost to
            // another machine's. An open asks the server, and drops the cached name.
            const int error = errno;
            const int probe = ::openat(place.directory, place.name.c_str(),
                                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (probe >= 0) {
                ::close(probe);
                return EEXIST;
            }
            if (errno == ELOOP)
                return EEXIST;
            if (errno != ENOENT)
                return error;
        }
        if (fd < 0)
            return lastError();
        // O_NONBLOCK changes nothing for a regular file, the only kind that
        // Quillora goes on to read or write once it has looked at the type.
        const bool reads =
            how == OpenMode::Read || how == OpenMode::ReadNotLink || how == OpenMode::ReadWaiting;
        if (reads && sharedOverANetwork(fd)) {
            // Such a file system may keep the size, and the pages, of a file that
            // another machine has replaced since under the same name (sshfs knows
            // a file by its path, and its times by the second): reading would
            // stop at the old size, or give old bytes. Ask for the real size, and
            // drop what is cached. Neither result is the open's: statx is called
            // for what it does to the size cached here, not for what it returns,
            // and the file opened may be a FIFO or a device, on which
            // posix_fadvise fails (ESPIPE) and which the caller refuses next,
            // naming its type.
            struct statx fresh {};
            ::statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_SIZE, &fresh);
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        }
        return 0;
    }

    int openDirectory(const Place& place, int& fd) override
    {
        fd = ::openat(place.directory, place.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        return fd < 0 ? lastError() : 0;
    }

    int listDirectory(const Place& place, std::vector<std::string>& names) override
    {
        const int fd =
            ::openat(place.directory, place.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return lastError();
        DIR* directory = ::fdopendir(fd);
        if (directory == nullptr) {
            const int error = lastError();
            ::close(fd);
            return error;
        }
        names.clear();
        errno = 0;
        while (const dirent* entry = ::readdir(directory)) {
            const std::string_view name(entry->d_name);
            if (name != "." && name != "..")
                names.emplace_back(name);
        }
        const int error = errno;
        ::closedir(directory);
        return error;
    }

    int read(int fd, char* buffer, std::size_t size, std::size_t& got) override
    {
        ssize_t n;
        do {
            n = ::read(fd, buffer, size);
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            got = 0;
            return lastError();
        }
        got = static_cast<std::size_t>(n);
        return 0;
    }

    int write(int fd, const char* bytes, std::size_t size) override
    {
        while (size > 0) {
            const ssize_t n = ::write(fd, bytes, size);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return lastError();
            }
            bytes += n;
            size -= static_cast<std::size_t>(n);
        }
        return 0;
    }

    int sync(int fd) override { return ::fsync(fd) == 0 ? 0 : lastError(); }

    int close(int fd) override
    {
        // The descriptor is released even when close reports an error; never retry.
        return ::close(fd) == 0 || errno == EINTR ? 0 : lastError();
    }

    int watchWriters(int fd, bool on) override
    {
        // A writer that opens the file while the lease holds waits until it ends
        // (at most the system's lease-break-time) and sends the holder a signal:
        // SIGURG, whose default action is to do nothing, in place of SIGIO, whose
        // default would end the process.
        if (on && ::fcntl(fd, F_SETSIG, SIGURG) != 0)
            return lastError();
        if (::fcntl(fd, F_SETLEASE, on ? F_RDLCK : F_UNLCK) == 0)
            return 0;
        return errno == EAGAIN ? EWOULDBLOCK : lastError();
    }

    int writerCame(int fd, bool& came) override
    {
        const int lease = ::fcntl(fd, F_GETLEASE);
        if (lease < 0)
            return lastError();
        // A lease that a writer is breaking already reports what it will become.
        came = lease != F_RDLCK;
        return 0;
    }

    bool sharedOverANetwork(int fd) override { return quillora::sharedOverANetwork(fd); }

    int identify(int fd, FileIdentity& identity) override
    {
        struct stat st {};
        if (::fstat(fd, &st) != 0)
            return lastError();
        identity = identityOf(st);
        return 0;
    }

    int identifyPath(const Place& place, FileIdentity& identity) override
    {
        struct stat st {};
        if (::fstatat(place.directory, place.name.c_str(), &st, 0) != 0)
            return lastError();
        identity = identityOf(st);
        return 0;
    }

    int identifyLink(const Place& place, FileIdentity& identity) override
    {
        struct stat st {};
        if (::fstatat(place.directory, place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return lastError();
        identity = identityOf(st);
        return 0;
    }

    int readLink(const Place& place, std::string& target) override
    {
        std::string text(PATH_MAX, '\0');
        const ssize_t n =
            ::readlinkat(place.directory, place.name.c_str(), text.data(), text.size());
        if (n < 0)
            return lastError();
        if (static_cast<std::size_t>(n) == text.size())
            return ENAMETOOLONG;
        text.resize(static_cast<std::size_t>(n));
        target = std::move(text);
        return 0;
    }

    int setMode(int fd, mode_t mode) override { return ::fchmod(fd, mode) == 0 ? 0 : lastError(); }

    int setOwner(int fd, uid_t owner, gid_t group) override
    {
        return ::fchown(fd, owner, group) == 0 ? 0 : lastError();
    }

    int mayWrite(const Place& place) override
    {
        return ::faccessat(place.directory, place.name.c_str(), W_OK, AT_EACCESS) == 0
                   ? 0
                   : lastError();
    }

    int remove(const Place& place) override
    {
        return ::unlinkat(place.directory, place.name.c_str(), 0) == 0 ? 0 : lastError();
    }

    int makeDirectory(const Place& place, mode_t mode) override
    {
        return ::mkdirat(place.directory, place.name.c_str(), mode) == 0 ? 0 : lastError();
    }

    int removeDirectory(const Place& place) override
    {
        return ::unlinkat(place.directory, place.name.c_str(), AT_REMOVEDIR) == 0 ? 0 : lastError();
    }

    int rename(const Place& from, const Place& to) override
    {
        return ::renameat(from.directory, from.name.c_str(), to.directory, to.name.c_str()) == 0
                   ? 0
                   : lastError();
    }

    int exchange(const Place& one, const Place& other) override
    {
        return ::renameat2(one.directory, one.name.c_str(), other.directory, other.name.c_str(),
                           RENAME_EXCHANGE) == 0
                   ? 0
                   : lastError();
    }

    int link(const Place& from, const Place& to) override
    {
        return ::linkat(from.directory, from.name.c_str(), to.directory, to.name.c_str(), 0) == 0
                   ? 0
                   : lastError();
    }

    int syncDirectory(const Place& place) override
    {
        const int fd =
            ::openat(place.directory, place.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return lastError();
        const int result = ::fsync(fd) == 0 ? 0 : lastError();
        ::close(fd);
        return result;
    }
};

PosixFileServices posixServices;

} // namespace

FileServices& fileServices()
{
    return posixServices;
}

} // namespace quillora
