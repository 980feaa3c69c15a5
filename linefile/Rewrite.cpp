#include "Rewrite.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace quillora {

namespace {

constexpr std::size_t kCopyBufferSize = 1024 * 1024;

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
    void close(const std::string& path)
    {
        const int open = fd;
        fd = -1;
        throwIfFailed(services_.close(open), path);
    }
    int fd = -1;

private:
    FileServices& services_;
};

// The names that an operation made and that must not outlive it: removed when
// it ends, unless they became the operation's result.
class MadeNames {
public:
    explicit MadeNames(FileServices& services) : services_(services) {}
    ~MadeNames()
    {
        for (const std::string& name : names_)
            services_.remove(name);
    }
    MadeNames(const MadeNames&) = delete;
    MadeNames& operator=(const MadeNames&) = delete;
    void add(const std::string& name) { names_.push_back(name); }
    void keep(const std::string& name) { std::erase(names_, name); }

private:
    FileServices& services_;
    std::vector<std::string> names_;
};

// Frees a temporary or staging name for a new file of ours: whatever stands
// there is removed, and removing never follows a link. A directory there is
// nothing we may remove.
void clearName(const std::string& path, FileServices& services)
{
    const int error = services.remove(path);
    if (error == 0 || error == ENOENT)
        return;
    FileIdentity there;
    if (services.identifyLink(path, there) == 0 && S_ISDIR(there.mode))
        throw RefusalError(path + " is a directory, where Quillora keeps a temporary file of its "
                                  "own: remove or rename that directory and try again");
    throwIfFailed(error, path);
}

// Opens a file to copy from: a regular file, and with ReadNotLink not a link.
void openSource(const std::string& path, OpenMode how, Descriptor& in, FileServices& services)
{
    const int error = services.open(path, how, in.fd);
    if (error == ELOOP && how == OpenMode::ReadNotLink)
        throw RefusalError(path + " is a symbolic link: Quillora takes only a file that stands "
                                  "there itself");
    throwIfFailed(error, path);
    FileIdentity source;
    throwIfFailed(services.identify(in.fd, source), path);
    requireRegularFile(source, path);
}

// Copies what `in` holds from where it stands into a new file `to`, flushed to
// disk, with the owner and permission bits of `like`.
void copyInto(const Descriptor& in, const std::string& from, const std::string& to,
              const FileIdentity& like, FileServices& services)
{
    Descriptor out(services);
    throwIfFailed(services.open(to, OpenMode::CreateNew, out.fd, 0600), to);
    throwIfFailed(adoptOwnerAndMode(services, out.fd, like), to);
    const auto buffer = std::make_unique_for_overwrite<char[]>(kCopyBufferSize);
    for (;;) {
        std::size_t got = 0;
        throwIfFailed(services.read(in.fd, buffer.get(), kCopyBufferSize, got), from);
        if (got == 0)
            break;
        throwIfFailed(services.write(out.fd, buffer.get(), got), to);
    }
    throwIfFailed(services.sync(out.fd), to);
    out.close(to);
}

void copyFile(const std::string& from, const std::string& to, const FileIdentity& like,
              FileServices& services, OpenMode how = OpenMode::Read)
{
    Descriptor in(services);
    openSource(from, how, in, services);
    copyInto(in, from, to, like, services);
    in.close(from);
}

// Whether two regular files hold the same bytes.
bool sameBytes(const std::string& a, const std::string& b, FileServices& services)
{
    Descriptor inA(services), inB(services);
    openSource(a, OpenMode::ReadNotLink, inA, services);
    openSource(b, OpenMode::Read, inB, services);
    const auto bufferA = std::make_unique_for_overwrite<char[]>(kCopyBufferSize);
    const auto bufferB = std::make_unique_for_overwrite<char[]>(kCopyBufferSize);
    for (;;) {
        std::size_t gotA = 0, gotB = 0;
        throwIfFailed(services.read(inA.fd, bufferA.get(), kCopyBufferSize, gotA), a);
        throwIfFailed(services.read(inB.fd, bufferB.get(), kCopyBufferSize, gotB), b);
        if (gotA != gotB || std::memcmp(bufferA.get(), bufferB.get(), gotA) != 0)
            return false;
        if (gotA == 0)
            return true;
    }
}

// Where the new content goes: the file that the target names, through any
// symbolic links, so that a link stays a link. It must be the file opened.
std::string destinationOf(const std::string& target, const FileIdentity& opened,
                          FileServices& services)
{
    std::string resolved;
    throwIfFailed(services.resolve(target, resolved), target);
    FileIdentity named;
    throwIfFailed(services.identifyPath(resolved, named), target);
    if (!(named == opened)) // replaced since it was opened: by another instance
        throw EInOutError(kSharingViolation, target);
    return resolved;
}

std::string besideTarget(const std::string& temporary, const std::string& destination)
{
    return directoryOf(destination) + "/" + fileNameOf(temporary);
}

// The temporary file's path: as given, unless its directory lies on another
// filesystem than the destination, where a rename could not be atomic.
std::string temporaryPathFor(const std::string& temporary, const std::string& destination,
                             const FileIdentity& target, FileServices& services)
{
    FileIdentity directory;
    throwIfFailed(services.identifyPath(directoryOf(temporary), directory), temporary);
    return directory.device == target.device ? temporary : besideTarget(temporary, destination);
}

// The link failures after which a copy can still keep the backup.
bool cannotLink(int error)
{
    return error == EXDEV || error == EPERM || error == ENOTSUP || error == EMLINK;
}

std::string stagingName(const std::string& backup)
{
    return backup + kBackupStagingSuffix;
}

std::string copyingName(const std::string& backup)
{
    return backup + kBackupCopySuffix;
}

// Settles what an interrupted rewrite left at the backup's staging name. Staged
// before the target was replaced, it is the target itself (the same file, or a
// copy of the same bytes) and is dropped. Staged and then the target replaced,
// it is the old content that was to become the backup: it becomes it now.
// Anything else there (a link, a file with another name too) is not ours to
// keep and is dropped. `target` is null when there is no target to compare with.
// flushNow: the new backup is flushed to disk here; without it the caller's
// next flush of the backup's directory must come before anything else changes.
void settleStaging(const std::string& backup, const std::string& destination,
                   const FileIdentity* target, bool flushNow, FileServices& services)
{
    clearName(copyingName(backup), services); // an unfinished copy is never the backup
    const std::string staging = stagingName(backup);
    FileIdentity staged;
    const int error = services.identifyLink(staging, staged);
    if (error == ENOENT)
        return;
    throwIfFailed(error, staging);
    const bool oldContent =
        isRegularFile(staged.mode) && staged.links == 1 &&
        (target == nullptr || (!(staged == *target) && !sameBytes(staging, destination, services)));
    if (!oldContent) {
        clearName(staging, services);
        return;
    }
    throwIfFailed(services.rename(staging, backup), backup);
    if (flushNow)
        throwIfFailed(services.syncDirectory(directoryOf(backup)), backup);
}

// Gives the target's current content the staging name, durably: a hard link,
// or where none can be made a complete copy, written under another name first.
void stageBackup(const std::string& destination, const FileIdentity& target,
                 const std::string& backup, MadeNames& made, FileServices& services)
{
    const std::string staging = stagingName(backup);
    made.add(staging);
    const int linked = services.link(destination, staging);
    if (cannotLink(linked)) {
        const std::string copying = copyingName(backup);
        made.add(copying);
        copyFile(destination, copying, target, services);
        throwIfFailed(services.rename(copying, staging), staging);
        made.keep(copying);
    } else {
        throwIfFailed(linked, staging);
    }
    // On disk before the target is replaced: afterwards it is the only copy.
    throwIfFailed(services.syncDirectory(directoryOf(staging)), staging);
}

// Replaces the target by what writeTemporary(in, temporary, like) puts into
// the temporary file, whole and on disk; `in` is the target, open and locked,
// and `like` its identity, whose owner and permission bits the new file takes.
// With keepBackup, the target's old content becomes `backup`; otherwise only
// what an interrupted rewrite left staged for `backup` is settled.
template <typename WriteTemporary>
void replaceTarget(const std::string& targetName, const std::string& temporaryName,
                   const std::string& backupName, bool keepBackup, FileServices& services,
                   const WriteTemporary& writeTemporary)
{
    // The target is locked before any other name is touched: another instance
    // rewriting the same target uses the same temporary and staging names.
    LineFile in(services);
    in.openRead(targetName, LockMode::Exclusive);
    const FileIdentity target = in.identity();
    const std::string shown = nativePath(targetName);
    const std::string destination = destinationOf(shown, target, services);
    // A rename needs only the directory's permission; the file's own counts too.
    throwIfFailed(services.mayWrite(destination), shown);
    const std::string backup = nativePath(backupName);
    // Keeping a backup flushes its directory before the target is replaced.
    if (!backup.empty())
        settleStaging(backup, destination, &target, !keepBackup, services);

    MadeNames made(services);
    std::string temporary =
        temporaryPathFor(nativePath(temporaryName), destination, target, services);
    clearName(temporary, services);
    made.add(temporary);
    writeTemporary(in, temporary, target);
    if (keepBackup && !backup.empty())
        stageBackup(destination, target, backup, made, services);
    int renamed = services.rename(temporary, destination);
    if (renamed == EXDEV) {
        // Two mounts of one filesystem (a bind mount) look alike by their
        // device, but only a rename within one mount is atomic.
        const std::string beside = besideTarget(temporary, destination);
        clearName(beside, services);
        made.add(beside);
        copyFile(temporary, beside, target, services, OpenMode::ReadNotLink);
        temporary = beside;
        renamed = services.rename(temporary, destination);
    }
    throwIfFailed(renamed, shown);
    made.keep(temporary);
    // From here the staged backup holds the only copy of the old content: a
    // failure leaves it for the next rewrite to settle.
    made.keep(stagingName(backup));
    // The rename is done; a failure to make it durable is still reported.
    throwIfFailed(services.syncDirectory(directoryOf(destination)), shown);
    if (keepBackup && !backup.empty()) {
        throwIfFailed(services.rename(stagingName(backup), backup), backup);
        throwIfFailed(services.syncDirectory(directoryOf(backup)), backup);
    }
    in.close();
}

// Puts a copy of source where no target stands, never over a file that
// appears meanwhile (a link fails where a rename would replace).
void putCopyInPlace(const std::string& target, const std::string& temporaryName,
                    const std::string& source, const CopyCheck& check, const std::string& backup,
                    FileServices& services)
{
    if (!backup.empty())
        settleStaging(backup, target, nullptr, true, services);
    Descriptor in(services);
    openSource(source, OpenMode::ReadNotLink, in, services);
    FileIdentity like;
    throwIfFailed(services.identify(in.fd, like), source);
    MadeNames made(services);
    const std::string temporary = besideTarget(temporaryName, target);
    clearName(temporary, services);
    made.add(temporary);
    copyInto(in, source, temporary, like, services);
    in.close(source);
    check(temporary);
    throwIfFailed(services.link(temporary, target), target);
    throwIfFailed(services.syncDirectory(directoryOf(target)), target);
}

} // namespace

void rewriteFile(const std::string& targetName, const std::string& temporaryName,
                 const LineRewriter& perLine, const TailWriter& atEnd, FileServices& services,
                 const RewriteOptions& options)
{
    replaceTarget(targetName, temporaryName, options.backup, true, services,
                  [&](LineFile& in, const std::string& temporary, const FileIdentity& like) {
                      LineFile out(services);
                      out.openNew(temporary, like);
                      while (!in.atEnd())
                          perLine(in.readLineView(), out);
                      if (options.whenRead)
                          options.whenRead(in);
                      if (atEnd)
                          atEnd(out);
                      out.flushToDisk();
                      out.close();
                  });
}

void replaceWithCopy(const std::string& targetName, const std::string& temporaryName,
                     const std::string& sourceName, const CopyCheck& check,
                     const std::string& backupName, FileServices& services)
{
    const std::string target = nativePath(targetName);
    const std::string source = nativePath(sourceName);
    const std::string backup = nativePath(backupName);
    FileIdentity existing;
    const int error = services.identifyPath(target, existing);
    if (error == ENOENT) {
        putCopyInPlace(target, nativePath(temporaryName), source, check, backup, services);
        return;
    }
    throwIfFailed(error, target);
    replaceTarget(targetName, temporaryName, backup, false, services,
                  [&](LineFile&, const std::string& temporary, const FileIdentity& like) {
                      copyFile(source, temporary, like, services, OpenMode::ReadNotLink);
                      check(temporary);
                  });
}

} // namespace quillora
