#include "Rewrite.h"

#include <cerrno>
#include <memory>

namespace quillora {

namespace {

constexpr std::size_t kCopyBufferSize = 1024 * 1024;

// Where the new content goes: the file that the target names, through any
// symbolic links, so that a link stays a link.
std::string destinationOf(const std::string& target, FileServices& services)
{
    std::string resolved;
    throwIfFailed(services.resolve(target, resolved));
    return resolved;
}

// The temporary file's path: as given, unless its directory lies on another
// filesystem than the destination, where a rename could not be atomic.
std::string temporaryPathFor(const std::string& temporary, const std::string& destination,
                             const FileIdentity& target, FileServices& services)
{
    FileIdentity directory;
    throwIfFailed(services.identifyPath(directoryOf(temporary), directory));
    if (directory.device == target.device)
        return temporary;
    return directoryOf(destination) + "/" + fileNameOf(temporary);
}

// An open descriptor that is released, reporting nothing, unless closed first.
class Descriptor {
public:
    explicit Descriptor(FileServices& services) : services_(services) {}
    ~Descriptor()
    {
        if (fd >= 0)
            services_.close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    void close()
    {
        const int open = fd;
        fd = -1;
        throwIfFailed(services_.close(open));
    }
    int fd = -1;

private:
    FileServices& services_;
};

// Copies the bytes of `from` into a new file `to`, flushed to disk.
void copyFile(const std::string& from, const std::string& to, mode_t mode, FileServices& services)
{
    Descriptor in(services);
    Descriptor out(services);
    throwIfFailed(services.open(from, OpenMode::Read, in.fd));
    throwIfFailed(services.open(to, OpenMode::Truncate, out.fd, mode));
    throwIfFailed(services.setMode(out.fd, mode));
    const auto buffer = std::make_unique_for_overwrite<char[]>(kCopyBufferSize);
    for (;;) {
        std::size_t got = 0;
        throwIfFailed(services.read(in.fd, buffer.get(), kCopyBufferSize, got));
        if (got == 0)
            break;
        throwIfFailed(services.write(out.fd, buffer.get(), got));
    }
    throwIfFailed(services.sync(out.fd));
    out.close();
    in.close();
}

// The link failures after which a copy can still keep the backup.
bool cannotLink(int error)
{
    return error == EXDEV || error == EPERM || error == ENOTSUP || error == EMLINK;
}

// Gives the file at `current` the name `backup` as well, in place of the
// previous backup, durably. The target's lock keeps other instances out.
void keepBackup(const std::string& current, const FileIdentity& identity, const std::string& backup,
                mode_t mode, FileServices& services)
{
    FileIdentity kept;
    const int error = services.identifyPath(backup, kept);
    // Already kept by an earlier rewrite whose replace then failed; a rename
    // between two names of one file would do nothing and leave the staging name.
    if (error == 0 && kept == identity)
        return;
    if (error != ENOENT)
        throwIfFailed(error);
    const std::string staging = backup + kBackupStagingSuffix;
    int linked = services.link(current, staging);
    if (linked == EEXIST) { // left behind by a crash
        services.remove(staging);
        linked = services.link(current, staging);
    }
    if (cannotLink(linked))
        copyFile(current, staging, mode, services);
    else
        throwIfFailed(linked);
    throwIfFailed(services.rename(staging, backup));
    throwIfFailed(services.syncDirectory(directoryOf(backup)));
}

// Replaces the target by what writeTemporary(in, temporary, mode) puts into
// the temporary file, whole and on disk; `in` is the target, open and locked.
template <typename WriteTemporary>
void replaceTarget(const std::string& targetName, const std::string& temporaryName,
                   const std::string& backupName, FileServices& services,
                   const WriteTemporary& writeTemporary)
{
    // The target is locked before the temporary file is touched: another
    // instance rewriting the same target uses the same temporary name.
    LineFile in(services);
    in.openRead(targetName, LockMode::Exclusive);
    const FileIdentity target = in.identity();
    const mode_t mode = target.mode & 07777;
    const std::string destination = destinationOf(nativePath(targetName), services);
    const std::string temporary =
        temporaryPathFor(nativePath(temporaryName), destination, target, services);
    const std::string backup = nativePath(backupName);

    try {
        writeTemporary(in, temporary, mode);
        // Kept before the replace: afterwards the old file has no name left.
        if (!backup.empty())
            keepBackup(destination, target, backup, mode, services);
        throwIfFailed(services.rename(temporary, destination));
    } catch (...) {
        services.remove(temporary);
        if (!backup.empty())
            services.remove(backup + kBackupStagingSuffix);
        throw;
    }
    // The rename is done; a failure to make it durable is still reported.
    throwIfFailed(services.syncDirectory(directoryOf(destination)));
    in.close();
}

} // namespace

void rewriteFile(const std::string& targetName, const std::string& temporaryName,
                 const LineRewriter& perLine, const TailWriter& atEnd, FileServices& services,
                 const RewriteOptions& options)
{
    replaceTarget(targetName, temporaryName, options.backup, services,
                  [&](LineFile& in, const std::string& temporary, mode_t mode) {
                      LineFile out(services);
                      out.openNew(temporary, mode);
                      while (!in.atEnd())
                          perLine(in.readLineView(), out);
                      if (atEnd)
                          atEnd(out);
                      out.flushToDisk();
                      out.close();
                  });
}

void replaceWithCopy(const std::string& target, const std::string& temporary,
                     const std::string& source, FileServices& services)
{
    replaceTarget(target, temporary, {}, services,
                  [&](LineFile&, const std::string& path, mode_t mode) {
                      copyFile(nativePath(source), path, mode, services);
                  });
}

} // namespace quillora
