#include "Rewrite.h"

#include "linefile/BackupKeeper.h"
#include "linefile/FileCopy.h"
#include "linefile/OperationLock.h"
#include "platform/NewFiles.h"
#include "platform/Paths.h"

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
    void make(const Place& place)
    {
        clearName(place, services_);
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

// The temporary name beside the target.
Place besideTarget(const FileLocation& target)
{
    return target.beside(kTemporarySuffix);
}

// The caller's temporary name, unless the working directory lies on another
// file system than the target, where a rename could not be atomic.
Place temporaryFor(const std::string& name, const FileLocation& target,
                   const FileIdentity& targetFile, FileServices& services)
{
    const std::string temporary = nativePath(name);
    FileIdentity directory;
    throwIfFailed(services.identifyPath(Place(directoryOf(temporary)), directory), temporary);
    if (directory.device == targetFile.device)
        return Place(temporary);
    return besideTarget(target);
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
        throw IncompleteChangeError(
            done + ", but the change could not be flushed to disk: " + e.what() +
                (keeper != nullptr ? "; " + keeper->name() +
                                         " is still the backup from before, and the next apply "
                                         "or restore makes the file replaced now the backup"
                                   : std::string()),
            e.code(), e.path());
    }
    if (keeper == nullptr)
        return;
    try {
        keeper->promote();
    } catch (const EInOutError& e) {
        throw IncompleteChangeError(done + ", but the replaced file could not be kept as " +
                                        keeper->name() + ": " + e.what(),
                                    e.code(), e.path());
    }
}

// Another program came first: code 32, nothing changed. Its own type, so
// that a failure of a file call with the same code is not taken for it.
class RefusedMeanwhile : public EInOutError {
public:
    using EInOutError::EInOutError;
};
[[noreturn]] void refuseMeanwhile(const std::string& shown, const char* what)
{
    throw RefusedMeanwhile(kSharingViolation, shown, std::string("another program ") + what);
}
constexpr const char* kReplaced = "replaced it meanwhile";
constexpr const char* kOpened = "opened it for writing";

// Ends the reading of the target: a writer that came meanwhile stops the
// rewrite. Where a lease watches for writers, the target stays open until it
// is replaced; elsewhere it is closed at once (see Rewrite.h: FUSE), and gives
// the digest of what it held where that was asked for.
std::optional<ContentDigest> finishReading(LineFile& in, const std::string& shown)
{
    if (in.writerCame())
        refuseMeanwhile(shown, kOpened);
    std::optional<ContentDigest> read;
    if (in.digestsWhatIsRead())
        read = in.wholeDigest();
    if (!in.staysOpenUntilReplaced())
        in.close();
    return read;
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

// The very file that was read: the same inode, size and time of change.
bool stillTheFileRead(const FileIdentity& standing, const FileIdentity& read)
{
    return standing == read && standing.size == read.size &&
           standing.modified.tv_sec == read.modified.tv_sec &&
           standing.modified.tv_nsec == read.modified.tv_nsec;
}

// The failures of an exchange that mean that the file system has none.
bool cannotExchange(int error)
{
    return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EPERM;
}

// Exchanges back what an exchange took out of the target's place, where it
// was not the file read. Where that fails, the file that stood there is moved
// to a name of its own beside the target, which no later run removes, as a
// temporary name would be; the message names where it is.
void putBack(const FileLocation& target, const Place& from, FileServices& services, bool unchecked)
{
    const int back = services.exchange(from, target.place());
    if (back == 0)
        return;
    const std::string token = services.newToken();
    const std::string kept = target.shown() + kKeptSuffix + token;
    const bool moved = services.rename(from, target.beside(kKeptSuffix + token)) == 0;
    throw IncompleteChangeError(
        target.shown() + " was replaced, but the file that stood there, which " +
            (unchecked ? "could not be checked" : "another program had just replaced or opened") +
            ", could not be put back: it is now " + (moved ? kept : from.shown) + ": " +
            EInOutError(errorCodeFromErrno(back)).what(),
        errorCodeFromErrno(back), moved ? kept : from.shown);
}

// Puts the file at `from` in the target's place, only while the target's name
// still holds the file that was read (`read`), and with no writer come:
// exchanged where the file system can, the file that comes out checked and
// exchanged back when it is not the one read; renamed elsewhere, just after a
// last look. Gives the failure of both, and whether `from` now holds the old
// file (exchanged) or nothing. `in`, the target, is closed, except after
// EXDEV: it watches on while the caller copies the file beside the target.
int swapIn(LineFile& in, const FileLocation& target, const Place& from, const FileIdentity& read,
           FileServices& services, bool& exchangedOut)
{
    if (in.writerCame())
        refuseMeanwhile(target.shown(), kOpened);
    FileIdentity standing;
    const int looked = services.identifyLink(target.place(), standing);
    if (looked == ENOENT || (looked == 0 && !stillTheFileRead(standing, read)))
        refuseMeanwhile(target.shown(), kReplaced);
    throwIfFailed(looked, target.shown());
    const int exchanged = services.exchange(from, target.place());
    if (exchanged == 0) {
        FileIdentity out;
        const int checked = services.identifyLink(from, out);
        const bool writer = in.writerCame();
        if (checked != 0 || !stillTheFileRead(out, read) || writer)
            putBack(target, from, services, checked != 0);
        throwIfFailed(checked, from.shown);
        if (writer)
            refuseMeanwhile(target.shown(), kOpened);
        if (!stillTheFileRead(out, read))
            refuseMeanwhile(target.shown(), kReplaced);
    }
    if (exchanged == EXDEV)
        return exchanged;
    in.release(); // a file only read: nothing to report
    exchangedOut = exchanged == 0;
    if (exchanged == 0 || !cannotExchange(exchanged))
        return exchanged;
    return services.rename(from, target.place());
}

// Puts the finished temporary file in the target's place (swapIn). Two mounts
// of one file system (a bind mount) look alike by their device, but only a
// rename within one mount is atomic: where it fails with EXDEV, the file is
// first copied beside the target.
void replaceWithTemporary(LineFile& in, const FileLocation& target, const Place& temporary,
                          const FileIdentity& old, Temporaries& made, FileServices& services)
{
    Place renamed = temporary;
    bool exchanged = false;
    try {
        int error = swapIn(in, target, renamed, old, services, exchanged);
        if (error == EXDEV) {
            const Place beside = besideTarget(target);
            made.make(beside);
            copyFile(renamed, beside, old, services);
            renamed = beside;
            error = swapIn(in, target, renamed, old, services, exchanged);
        }
        throwIfFailed(error, target.shown());
    } catch (const IncompleteChangeError&) {
        made.keep(renamed); // another program's file, where it could not be moved
        throw;
    }
    // An exchanged temporary name holds the old file, which the staging also
    // holds, or nothing to keep: removed at once, so that a next run that
    // still finds it knows that this one was cut before its check.
    if (exchanged)
        services.remove(renamed);
    made.keep(renamed);
}

// Undoes a rewrite that was cut between exchanging its file in and checking
// what came out: what stands at `taken` goes back in the target's place
// (swapIn: only while the target is still `read`, the new file), and the new
// file that comes out is removed. Only the file judged there (`checked`) may
// go in: one that another user put at that name since is exchanged back out,
// refused with code 32. Flushed with what settle() flushes: an apply's own
// staging holds what was put back before anything else is.
void exchangeBack(LineFile& in, const FileLocation& target, const Place& taken,
                  const FileIdentity& checked, const FileIdentity& read, FileServices& services)
{
    bool exchanged = false;
    throwIfFailed(swapIn(in, target, taken, read, services, exchanged), target.shown());
    if (!exchanged)
        return;
    FileIdentity wentIn;
    if (services.identifyLink(target.place(), wentIn) != 0 || !stillTheFileRead(wentIn, checked)) {
        throwIfFailed(services.exchange(taken, target.place()), target.shown());
        refuseMeanwhile(taken.shown, kReplaced);
    }
    clearName(taken, services);
}

enum class Backup { Keep, SettleOnly };

// What the temporary file holds once written: whether it is to replace the
// target at all, and the digest of what was written; and, where it was asked
// for, the digest of what was read.
struct Written {
    Outcome outcome = Outcome::Replaced;
    ContentDigest wrote;
    std::optional<ContentDigest> read;
};

// Where no lease watches the target until it is replaced, what was read is
// compared after the replace with what the staging, a second name of the file
// read, holds then: see BackupKeeper::stagingHolds.
void compareAfterWhereUnwatched(LineFile& in)
{
    if (!in.staysOpenUntilReplaced())
        in.digestWhatIsRead();
}

// Once the target is replaced: where the file read, under the staging, no
// longer holds what was read, another program wrote to it in place meanwhile:
// that file goes back, refused with code 32; where it cannot, the change
// stands and the message says where that file is. A staging that cannot be
// read again tells nothing: the replace stands, as where nothing compares.
void compareAfter(const FileLocation& target, BackupKeeper& keeper, const ContentDigest& read)
{
    const std::optional<ContentDigest> now = keeper.stagingHolds();
    if (!now || now == read)
        return;
    const BackupKeeper::PutBack back = keeper.putBack(target, BackupKeeper::Over::NewFile);
    if (!back.back)
        throw IncompleteChangeError(target.shown() +
                                    " was replaced, but another program had written to the file "
                                    "replaced meanwhile, which " +
                                    back.where);
    throw RefusedMeanwhile(kSharingViolation, target.shown(),
                           "another program wrote to it meanwhile: its version is back in "
                           "place, and nothing was changed");
}

// After a replace that failed: where the target's name no longer holds any
// file (a file system whose rename removes the target and then fails), the
// file read, or else the new file, is the last copy of the target, and goes
// back to the name or to a name of its own; the message says where.
void keepTheLastCopy(const EInOutError& failure, const FileLocation& target, BackupKeeper* staged,
                     const Place& temporary, Temporaries& made, FileServices& services)
{
    FileIdentity standing;
    if (services.identifyLink(target.place(), standing) != ENOENT)
        return;
    std::string where;
    if (staged != nullptr) {
        where =
            "the file that it held " + staged->putBack(target, BackupKeeper::Over::Nothing).where;
    } else if (putWhereNothingStands(temporary, target.place(), services) == 0) {
        services.syncDirectory(target.directory());
        throw IncompleteChangeError(target.shown() +
                                        " was replaced, though the file system reported a failure "
                                        "of the rename: " +
                                        failure.what(),
                                    failure.code(), failure.path());
    } else {
        const Place kept = target.beside(kKeptSuffix + services.newToken());
        if (services.rename(temporary, kept) == 0) {
            services.syncDirectory(target.directory());
            where = "the new file is kept as " + kept.shown;
        } else {
            where = "the new file is still " + temporary.shown + ": rename it to " +
                    target.shown() + " before anything else";
        }
        made.keep(temporary);
    }
    throw EInOutError(failure.code(), failure.path(),
                      "the file system removed " + target.shown() +
                          " while failing to replace it; " + where);
}

// Replaces the target by what writeTemporary(in, temporary, like) puts into
// the temporary file, whole and on disk; `in` is the target, open, which
// writeTemporary ends with finishReading as soon as it has read it, and
// `like` its identity, whose owner and permission bits the new file takes. With
// Backup::Keep the target's old content becomes `backupName`; otherwise only
// what an interrupted rewrite left staged for it is settled.
template <typename WriteTemporary>
Outcome replaceTarget(const FileLocation& target, const std::string& temporaryName,
                      const std::string& backupName, Backup backup, const std::string& outcome,
                      FileServices& services, const WriteTemporary& writeTemporary)
{
    const OperationLock lock(target, services);
    LineFile in(services);
    FileIdentity old = openTarget(in, target, services);
    const bool keepBackup = !backupName.empty() && backup == Backup::Keep;
    std::optional<BackupKeeper> keeper;
    if (!backupName.empty()) {
        keeper.emplace(backupName, services);
        const BackupKeeper::Undo undo{{Place(nativePath(temporaryName)), besideTarget(target)},
                                      [&](const Place& taken, const FileIdentity& checked) {
                                          exchangeBack(in, target, taken, checked, old, services);
                                      }};
        if (keeper->settle(&target, &old,
                           backup == Backup::Keep ? BackupKeeper::Flush::WithTheStaging
                                                  : BackupKeeper::Flush::Now,
                           &undo))
            old = openTarget(in, target, services);
    }
    if (keepBackup)
        compareAfterWhereUnwatched(in);
    Temporaries made(services);
    const Place temporary = temporaryFor(temporaryName, target, old, services);
    made.make(temporary);
    const Written written = writeTemporary(in, temporary, old);
    if (written.outcome == Outcome::NothingToChange)
        return Outcome::NothingToChange;
    if (keepBackup)
        keeper->stage(target, old, written.wrote, temporary.shown, written.read);
    try {
        replaceWithTemporary(in, target, temporary, old, made, services);
    } catch (const IncompleteChangeError&) {
        if (keepBackup)
            keeper->targetReplaced(); // the staging is the old file's only copy now
        throw;
    } catch (const RefusedMeanwhile&) {
        throw;
    } catch (const EInOutError& e) {
        keepTheLastCopy(e, target, keepBackup ? &*keeper : nullptr, temporary, made, services);
        throw;
    }
    if (keepBackup)
        keeper->targetReplaced();
    if (keepBackup && written.read)
        compareAfter(target, *keeper, *written.read);
    finishReplace(target, keepBackup ? &*keeper : nullptr, outcome, services);
    return Outcome::Replaced;
}

// Whose copy source may be: the owner rule, with the target's owner.
OwnerRule sourceRule(const std::string& source, std::optional<uid_t> targetOwner,
                     FileServices& services)
{
    return OwnerRule(services, Place(directoryOf(source)), source + ".quillora-probe", targetOwner);
}

// Puts a copy of source where no target stands, never over a file that
// appears meanwhile (a link fails where a rename would replace).
void putCopyInPlace(const FileLocation& target, const std::string& source, const CopyCheck& check,
                    const std::string& backupName, FileServices& services)
{
    const OperationLock lock(target, services);
    if (!backupName.empty())
        BackupKeeper(backupName, services).settle(&target, nullptr);
    Descriptor in(services);
    OwnerRule rule = sourceRule(source, std::nullopt, services);
    openSource(Place(source), OpenMode::ReadNotLink, in, services, &rule);
    FileIdentity like;
    throwIfFailed(services.identify(in.fd, like), source);
    Temporaries made(services);
    const Place temporary = besideTarget(target);
    made.make(temporary);
    copyInto(in, source, temporary, like, Adopt::PermissionsOnly, services);
    in.close(source);
    LineFile copy(services);
    copy.openReadAt(temporary);
    check(copy);
    copy.close();
    throwIfFailed(putWhereNothingStands(temporary, target.place(), services), target.shown());
    throwIfFailed(services.syncDirectory(target.directory()), target.shown());
}

} // namespace

Outcome rewriteFile(const std::string& targetName, const std::string& temporaryName,
                    const LineRewriter& perLine, const TailWriter& atEnd, FileServices& services,
                    const RewriteOptions& options)
{
    const FileLocation target(targetName, services);
    return replaceTarget(target, temporaryName, options.backup, Backup::Keep, options.outcome,
                         services,
                         [&](LineFile& in, const Place& temporary, const FileIdentity& like) {
                             LineFile out(services);
                             out.openNew(temporary, like);
                             while (!in.atEnd())
                                 perLine(in.readLineView(), out);
                             Written written;
                             if (options.whenRead)
                                 written.outcome = options.whenRead(in);
                             written.read = finishReading(in, target.shown());
                             if (written.outcome == Outcome::NothingToChange)
                                 return written;
                             if (atEnd)
                                 atEnd(out);
                             out.flushToDisk();
                             written.wrote = out.digest();
                             out.close();
                             return written;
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
                  [&](LineFile& in, const Place& temporary, const FileIdentity& like) {
                      finishReading(in, target.shown());
                      OwnerRule rule = sourceRule(source, like.owner, services);
                      copyFile(Place(source), temporary, like, services, Adopt::Replaced, &rule);
                      LineFile copy(services);
                      copy.openReadAt(temporary);
                      check(copy);
                      copy.close();
                      return Written{};
                  });
}

} // namespace quillora
