#include "PosixFileServices.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillora {

namespace {

PosixFileServices posixServices;

int lastError()
{
    return errno != 0 ? errno : EIO;
}

FileIdentity identityOf(const struct stat& st)
{
    return {st.st_dev, st.st_ino, st.st_mode, st.st_uid, st.st_gid, st.st_size, st.st_nlink};
}

} // namespace

FileServices& fileServices()
{
    return posixServices;
}

std::string nativePath(const std::string& path)
{
    std::string native = path;
    for (char& c : native) {
        if (c == '\\')
            c = '/';
    }
    return native;
}

std::string fileKindName(mode_t mode)
{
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

bool isRegularFile(mode_t mode)
{
    return S_ISREG(mode);
}

std::string directoryOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string fileNameOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int PosixFileServices::open(const std::string& path, OpenMode how, int& fd, mode_t mode)
{
    int flags = O_CLOEXEC;
    switch (how) {
    case OpenMode::Read:
        flags |= O_RDONLY | O_NONBLOCK;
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
    do {
        fd = ::open(path.c_str(), flags, mode);
    } while (fd < 0 && errno == EINTR);
    // O_NONBLOCK changes nothing for a regular file, the only kind that
    // Quillora goes on to read or write once it has looked at the type.
    return fd < 0 ? lastError() : 0;
}

int PosixFileServices::read(int fd, char* buffer, std::size_t size, std::size_t& got)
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

int PosixFileServices::write(int fd, const char* bytes, std::size_t size)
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

int PosixFileServices::sync(int fd)
{
    return ::fsync(fd) == 0 ? 0 : lastError();
}

int PosixFileServices::close(int fd)
{
    // Unlocked first: the lock belongs to the open file, which whoever holds it
    // for a moment (a reader of /proc/PID/fd, such as lsof) keeps past our
    // close, and with it the lock, so that our own next open would find the
    // file held by someone else.
    ::flock(fd, LOCK_UN);
    // The descriptor is released even when close reports an error; never retry.
    return ::close(fd) == 0 || errno == EINTR ? 0 : lastError();
}

int PosixFileServices::lock(int fd, LockMode how)
{
    const int operation = (how == LockMode::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
    int result;
    do {
        result = ::flock(fd, operation);
    } while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : lastError();
}

int PosixFileServices::identify(int fd, FileIdentity& identity)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return lastError();
    identity = identityOf(st);
    return 0;
}

int PosixFileServices::identifyPath(const std::string& path, FileIdentity& identity)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return lastError();
    identity = identityOf(st);
    return 0;
}

int PosixFileServices::identifyLink(const std::string& path, FileIdentity& identity)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return lastError();
    identity = identityOf(st);
    return 0;
}

int PosixFileServices::setMode(int fd, mode_t mode)
{
    return ::fchmod(fd, mode) == 0 ? 0 : lastError();
}

int PosixFileServices::setOwner(int fd, uid_t owner, gid_t group)
{
    return ::fchown(fd, owner, group) == 0 ? 0 : lastError();
}

int PosixFileServices::mayWrite(const std::string& path)
{
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 ? 0 : lastError();
}

int PosixFileServices::resolve(const std::string& path, std::string& resolved)
{
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr)
        return lastError();
    resolved = real;
    std::free(real);
    return 0;
}

int PosixFileServices::remove(const std::string& path)
{
    return ::unlink(path.c_str()) == 0 ? 0 : lastError();
}

int PosixFileServices::rename(const std::string& from, const std::string& to)
{
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : lastError();
}

int PosixFileServices::link(const std::string& from, const std::string& to)
{
    return ::link(from.c_str(), to.c_str()) == 0 ? 0 : lastError();
}

int PosixFileServices::syncDirectory(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return lastError();
    const int result = ::fsync(fd) == 0 ? 0 : lastError();
    ::close(fd);
    return result;
}

} // namespace quillora
