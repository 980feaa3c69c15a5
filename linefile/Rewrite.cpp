// The rewrite through a temporary file: at every moment the target's path names
// the old or the new file, whole; a failure before the rename leaves the target
// as it was and no temporary file; one after it says the change took effect.
#include "Rewrite.h"

#include "linefile/BackupKeeper.h"
#include "linefile/FileCopy.h"
#include "linefile/OperationLock.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

namespace quillora {

namespace {

// The temporary names that a rewrite made and that must not outlive it:
// removed when it ends, unless it became the target.
class Temporaries {
public:
    explicit Temporaries(FileServices& services) : services_(services) {}
    ~Temporaries()
    {
        for (const Place& place : places_)
            services_.remove(place);
    }
    Temporaries(const Temporaries&) = delete;
    Temporaries& operator=(const Temporaries&) = delete;
    // Frees the name and makes it ours.
    void make(const Place& place, const std::string& shown)
    {
        clearName(place, shown, services_);
        places_.push_back(place);
    }
    // The one that became the target stays; the others still go.
    void keep(const Place& kept)
    {
        std::erase_if(places_, [&](const Place& place) {
            return place.directory == kept.directory && place.name == kept.name;
        });
    }

private:
    FileServices& services_;
    std::vector<Place> places_;
};

// A temporary file: where it is and how messages name it.
struct Temporary {
    Place place;
    std::string shown;
};

// The caller's temporary name, unless the working directory lies on another
// file system than the target, where a rename could not be atomic.
Temporary temporaryFor(const std::string& name, const FileLocation& target,
                       const FileIdentity& targetFile, FileServices& services)
{
    const std::string temporary = nativePath(name);
    FileIdentity directory;
    throwIfFailed(services.identifyPath(Place(directoryOf(temporary)), directory), temporary);
    if (directory.device == targetFile.device)
        return {Place(temporary), temporary};
    return {target.beside(kTemporarySuffix), target.shown() + kTemporarySuffix};
}

// What happens once the target has been replaced: a failure from here raises
// IncompleteChangeError, since the change has taken effect.
void finishReplace(const FileLocation& target, BackupKeeper* keeper, const std::string& outcome,
                   FileServices& services)
{
    const std::string done = outcome.empty() ? target.shown() + " was replaced" : outcome;
    try {
        throwIfFailed(services.syncDirectory(target.directory()), target.shown());
    } catch (const EInOutError& e) {
        throw IncompleteChangeError(done +
                                    ", but the change could not be flushed to disk: " + e.what());
    }
    if (keeper == nullptr)
        return;
    try {
        keeper->promote();
    } catch (const std::exception& e) {
        throw IncompleteChangeError(done + ", but the replaced file could not be kept as " +
                                    keeper->name() + ": " + e.what());
    }
}

// Ends the reading of the target: a writer that came meanwhile stops the
// rewrite, and the target is closed at once. A FUSE file system moves a file
// that is still open aside rather than replace it in one step, and learns of
// a close only a moment later: closed well before the rename, it has let go.
void finishReading(LineFile& in, const std::string& shown)
{
    if (in.writerCame())
        throw EInOutError(kSharingViolation, shown, "another program opened it for writing");
    in.close();
}

// Opens the target for reading, watching for writers until it is closed, and
// gives its identity; refuses a target that this user may not write.
FileIdentity openTarget(LineFile& in, const FileLocation& target, FileServices& services)
{
    in.openRead(target, LineFile::Writers::WatchUntilClosed);
    const FileIdentity identity = in.identity();
    // A rename needs only the directory's permission; the file's own counts too.
    throwIfFailed(services.mayWrite(target.place()), target.shown());
    return identity;
}

// Renames the finished temporary file over the target, and keeps its name from
// removal. Two mounts of one file system (a bind mount) look alike by their
// device, but only a rename within one mount is atomic: where the rename fails
// with EXDEV, the file is first copied beside the target, and the record of a
// kept backup (`recording`) names the copy.
void renameOverTarget(const FileLocation& target, const Temporary& temporary,
                      const FileIdentity& old, Temporaries& made, BackupKeeper* recording,
                      FileServices& services)
{
    Temporary renamed = temporary;
    int error = services.rename(renamed.place, target.place());
    if (error == EXDEV) {
        const Temporary beside{target.beside(kTemporarySuffix), target.shown() + kTemporarySuffix};
        made.make(beside.place, beside.shown);
        copyFile(renamed.place, renamed.shown, beside.place, beside.shown, old, services);
        renamed = beside;
        if (recording != nullptr)
            recording->record(renamed.place, renamed.shown);
        error = services.rename(renamed.place, target.place());
    }
    throwIfFailed(error, target.shown());
    made.keep(renamed.place);
}

enum class Backup { Keep, SettleOnly };

// Replaces the target by what writeTemporary(in, temporary, like) puts into
// the temporary file, whole and on disk; `in` is the target, open, which
// writeTemporary ends with finishReading as soon as it has read it, and
// `like` its identity, whose owner and permission bits the new file takes. With
// Backup::Keep the target's old content becomes `backupName`; otherwise only
// what an interrupted rewrite left staged for it is settled.
template <typename WriteTemporary>
void replaceTarget(const FileLocation& target, const std::string& temporaryName,
                   const std::string& backupName, Backup backup, const std::string& outcome,
                   FileServices& services, const WriteTemporary& writeTemporary)
{
    const std::string& shown = target.shown();
    const OperationLock lock(target, services);
    LineFile in(services);
    const FileIdentity old = openTarget(in, target, services);
    std::optional<BackupKeeper> keeper;
    if (!backupName.empty()) {
        keeper.emplace(backupName, services);
        keeper->settle(&old);
    }
    const bool keepBackup = keeper && backup == Backup::Keep;

    Temporaries made(services);
    const Temporary temporary = temporaryFor(temporaryName, target, old, services);
    made.make(temporary.place, temporary.shown);
    writeTemporary(in, temporary, old);
    if (in.isOpen())
        finishReading(in, shown);
    if (keepBackup) {
        keeper->stage(target, old);
        keeper->record(temporary.place, temporary.shown);
    } else if (keeper) {
        keeper->flush();
    }
    renameOverTarget(target, temporary, old, made, keepBackup ? &*keeper : nullptr, services);
    if (keeper)
        keeper->replaced();
    finishReplace(target, keepBackup ? &*keeper : nullptr, outcome, services);
}

// Puts a copy of source where no target stands, never over a file that
// appears meanwhile (a link fails where a rename would replace).
void putCopyInPlace(const FileLocation& target, const std::string& source, const CopyCheck& check,
                    const std::string& backupName, FileServices& services)
{
    const OperationLock lock(target, services);
    if (!backupName.empty()) {
        BackupKeeper keeper(backupName, services);
        keeper.settle(nullptr);
        keeper.flush();
    }
    Descriptor in(services);
    openSource(Place(source), source, OpenMode::ReadNotLink, in, services, Owner::Mine);
    FileIdentity like;
    throwIfFailed(services.identify(in.fd, like), source);
    Temporaries made(services);
    const Temporary temporary{target.beside(kTemporarySuffix), target.shown() + kTemporarySuffix};
    made.make(temporary.place, temporary.shown);
    copyInto(in, source, temporary.place, temporary.shown, like, Adopt::PermissionsOnly, services);
    in.close(source);
    LineFile copy(services);
    copy.openReadAt(temporary.place, temporary.shown);
    check(copy);
    copy.close();
    int error = services.link(temporary.place, target.place());
    if (cannotLink(error)) {
        // Without links, a look just before the rename has to do.
        FileIdentity appeared;
        error = services.identifyLink(target.place(), appeared) == ENOENT
                    ? services.rename(temporary.place, target.place())
                    : EEXIST;
    }
    throwIfFailed(error, target.shown());
    throwIfFailed(services.syncDirectory(target.directory()), target.shown());
}

} // namespace

void rewriteFile(const std::string& targetName, const std::string& temporaryName,
                 const LineRewriter& perLine, const TailWriter& atEnd, FileServices& services,
                 const RewriteOptions& options)
{
    const FileLocation target(targetName, services);
    replaceTarget(target, temporaryName, options.backup, Backup::Keep, options.outcome, services,
                  [&](LineFile& in, const Temporary& temporary, const FileIdentity& like) {
                      LineFile out(services);
                      out.openNew(temporary.place, temporary.shown, like);
                      while (!in.atEnd())
                          perLine(in.readLineView(), out);
                      if (options.whenRead)
                          options.whenRead(in);
                      finishReading(in, target.shown());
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
    const FileLocation target(targetName, services);
    const std::string source = nativePath(sourceName);
    if (!target.found()) {
        putCopyInPlace(target, source, check, backupName, services);
        return;
    }
    replaceTarget(target, temporaryName, backupName, Backup::SettleOnly, {}, services,
                  [&](LineFile& in, const Temporary& temporary, const FileIdentity& like) {
                      finishReading(in, target.shown());
                      copyFile(Place(source), source, temporary.place, temporary.shown, like,
                               services, Adopt::Replaced, Owner::Mine);
                      LineFile copy(services);
                      copy.openReadAt(temporary.place, temporary.shown);
                      check(copy);
                      copy.close();
                  });
}

} // namespace quillora
