#include "BackupKeeper.h"

#include "linefile/FileCopy.h"
#include "platform/Descriptor.h"
#include "platform/Errors.h"
#include "platform/FileAttributes.h"
#include "platform/FileKind.h"
#include "platform/NewFiles.h"
#include "platform/Paths.h"
#include "platform/UserName.h"

#include <cerrno>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quillora {

namespace {

constexpr char kRecordHeader[] = "quillora-backup 2";
constexpr std::size_t kLargestRecord = 4096;
constexpr char kFamily[] = ".quillora-";
constexpr char kProbe[] = "probe";

// Read a megabyte at a time, as a copy reads.
constexpr std::size_t kDigestBufferSize = 1024 * 1024;

constexpr char kNewLine[] = "new ";
constexpr char kTemporaryLine[] = "temporary ";
constexpr char kReadLine[] = "read ";

} // namespace

// What a record says: what the new file that is about to replace the target
// holds, and where it was written (none in a record of an earlier version).
struct BackupKeeper::Record {
    ContentDigest replacing;
    std::string temporary;
    std::optional<ContentDigest> read; // what the rewrite read, where it compares after
};

namespace {

std::optional<BackupKeeper::Record> parseRecord(const std::string& text)
{
    std::istringstream lines(text);
    std::string header, replacing, temporary;
    if (!std::getline(lines, header) || header != kRecordHeader ||
        !std::getline(lines, replacing) || !replacing.starts_with(kNewLine))
        return std::nullopt;
    const std::optional<ContentDigest> digest =
        ContentDigest::parse(std::string_view(replacing).substr(sizeof kNewLine - 1));
    if (!digest)
        return std::nullopt;
    if (std::getline(lines, temporary) && !temporary.starts_with(kTemporaryLine))
        return std::nullopt;
    BackupKeeper::Record record{
        *digest, temporary.empty() ? temporary : temporary.substr(sizeof kTemporaryLine - 1), {}};
    // Lines that a later version may add are passed over.
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with(kReadLine))
            continue;
        record.read = ContentDigest::parse(std::string_view(line).substr(sizeof kReadLine - 1));
        if (!record.read)
            return std::nullopt;
    }
    return record;
}

// How messages name the target of the backup.
std::string shownTarget(const FileLocation* target)
{
    return target != nullptr ? target->shown() : std::string("the file");
}

// What a file of ours holds, read from where it stands, not through a link.
std::optional<ContentDigest> digestAt(FileServices& services, const Place& place)
{
    Descriptor in(services);
    if (services.open(place, OpenMode::ReadNotLink, in.fd) != 0)
        return std::nullopt;
    ContentHasher read;
    const auto buffer = std::make_unique_for_overwrite<char[]>(kDigestBufferSize);
    for (;;) {
        std::size_t got = 0;
        if (services.read(in.fd, buffer.get(), kDigestBufferSize, got) != 0)
            return std::nullopt;
        if (got == 0)
            return read.digest();
        read.add(buffer.get(), got);
    }
}

} // namespace

BackupKeeper::BackupKeeper(const std::string& backup, FileServices& services)
    : services_(services), backup_(nativePath(backup))
{}

BackupKeeper::~BackupKeeper()
{
    if (step_ != Step::Staged)
        return;
    for (const char* suffix : {kStagingCopySuffix, kStagedSuffix, kRecordSuffix})
        services_.remove(named(suffix, token_));
}

void BackupKeeper::advance(Step from, Step to)
{
    if (step_ != from)
        throw std::logic_error("BackupKeeper: a step out of order");
    step_ = to;
}

// A name of the backup's family: the legacy names, without a token, end with
// the suffix's word alone.
Place BackupKeeper::named(const char* suffix, const std::string& token) const
{
    if (token.empty())
        return Place(backup_ + std::string(suffix).substr(0, std::string(suffix).size() - 1));
    return Place(backup_ + suffix + token);
}

void BackupKeeper::flushDirectory(const std::string& shown)
{
    throwIfFailed(services_.syncDirectory(Place(directoryOf(backup_))), shown);
}

bool BackupKeeper::settle(const FileLocation* target, const FileIdentity* file, Flush flush,
                          const Undo* undo)
{
    advance(Step::Created, Step::Settled);
    FileIdentity standing;
    if (services_.identifyLink(Place(backup_), standing) == 0 && S_ISDIR(standing.mode))
        throw RefusalError(backup_ + " is a directory, where Quillora keeps the file that the "
                                     "last change replaced: remove or rename that directory and "
                                     "try again");
    const std::string directory = directoryOf(backup_);
    std::vector<std::string> names;
    throwIfFailed(services_.listDirectory(Place(directory), names), directory);
    OwnerRule rule(services_, Place(directory), backup_ + kFamily + kProbe,
                   file != nullptr ? std::optional(file->owner) : std::nullopt);
    const std::string family = fileNameOf(backup_) + kFamily;
    // The kind ("new", "old", "part", "probe") and token of each name of ours.
    std::vector<std::pair<std::string, std::string>> ours;
    std::set<std::string> recorded;
    for (const std::string& name : names) {
        if (!name.starts_with(family))
            continue;
        const std::string_view rest = std::string_view(name).substr(family.size());
        const std::size_t dot = rest.find('.');
        ours.emplace_back(rest.substr(0, dot),
                          dot == std::string_view::npos ? "" : rest.substr(dot + 1));
        if (ours.back().first == "new")
            recorded.insert(ours.back().second);
    }
    bool changed = false;
    bool undone = false;
    for (const auto& [kind, token] : ours) {
        if (kind == "new") {
            undone = settleRecord(token, target, file, rule, undone ? nullptr : undo) || undone;
            changed = true;
        } else if (kind == "old" && !recorded.contains(token)) {
            changed = settleUnrecorded(token, target, file, rule) || changed;
        } else if (kind == "part" || kind == kProbe) {
            // An unfinished copy is never the staging; a probe is nothing.
            const Place leftover(backup_ + kFamily + kind + (token.empty() ? "" : ".") + token);
            FileIdentity left;
            if (services_.identifyLink(leftover, left) == 0 && rule.trusts(left.owner)) {
                clearName(leftover, services_);
                changed = true;
            }
        }
    }
    if (changed && flush == Flush::Now) {
        // What was put back first: once the staging is gone for good, it is
        // the only copy of what the cut rewrite took out.
        if (undone)
            throwIfFailed(services_.syncDirectory(target->directory()), target->shown());
        flushDirectory(backup_);
    }
    return undone;
}

const std::optional<ContentDigest>& BackupKeeper::targetHolds(const FileLocation* target,
                                                              const FileIdentity* file)
{
    if (!targetRead_) {
        targetRead_ = true;
        if (target != nullptr && file != nullptr)
            targetDigest_ = digestAt(services_, target->place());
    }
    return targetDigest_;
}

bool BackupKeeper::settleRecord(const std::string& token, const FileLocation* target,
                                const FileIdentity* file, OwnerRule& rule, const Undo* undo)
{
    const Place record = named(kRecordSuffix, token);
    const Place staging = named(kStagedSuffix, token);
    FileIdentity recordFile, stagedFile;
    int error = services_.identifyLink(record, recordFile);
    if (error == ENOENT)
        return false;
    throwIfFailed(error, record.shown);
    error = services_.identifyLink(staging, stagedFile);
    if (error != ENOENT)
        throwIfFailed(error, staging.shown);
    const bool staged = error == 0;
    // Another user's interrupted rewrite: left as it is, to that user.
    for (const uid_t owner : {recordFile.owner, staged ? stagedFile.owner : recordFile.owner})
        if (!rule.trusts(owner))
            throw RefusalError(
                "An apply of " + userName(owner) + " was interrupted here and left " +
                (staged ? staging.shown : record.shown) +
                ", which may be the only copy of the file that it replaced: Quillora leaves "
                "it to that user, whose next apply or restore in this directory settles it. "
                "Nothing was changed");
    if (!staged) {
        // Cut before the staging was made, or after it became the backup.
        clearName(record, services_);
        return false;
    }
    std::optional<BackupKeeper::Record> recorded;
    {
        Descriptor in(services_);
        if (services_.open(record, OpenMode::ReadNotLink, in.fd) == 0)
            recorded = parseRecord(readSmallFile(services_, in.fd, kLargestRecord));
    }
    if (!recorded || !isRegularFile(stagedFile.mode))
        keepAside(staging, token, "its record cannot be read");
    const std::optional<ContentDigest>& now = targetHolds(target, file);
    if (now == recorded->replacing) {
        if (const auto taken = takenOut(*recorded, staging, undo, rule)) {
            // Cut before it checked what its exchange took out: undone, as
            // the check would have undone it had it failed.
            undo->exchangeBack(taken->place, taken->checked);
            targetRead_ = false; // the target is another file now
            clearName(staging, services_);
            clearName(record, services_);
            return true;
        }
        const std::optional<ContentDigest> stagedNow =
            recorded->read ? digestAt(services_, staging) : std::nullopt;
        if (stagedNow && stagedNow != recorded->read) {
            // Written in place after it was read, and cut before it compared:
            // the file read goes back over the new file.
            if (putOver(staging, *target) != 0)
                keepAside(staging, token,
                          "it was written to after that apply read it, and could not be put "
                          "back in " +
                              target->shown());
            targetRead_ = false;
            clearName(record, services_);
            return true;
        }
        throwIfFailed(services_.rename(staging, Place(backup_)), staging.shown);
    } else if (now && now == digestAt(services_, staging))
        clearName(staging, services_); // the target was never replaced
    else
        keepAside(staging, token,
                  now ? target->shown() + " holds neither what that apply wrote nor what it "
                                          "replaced"
                      : shownTarget(target) + " is missing or cannot be read");
    clearName(record, services_);
    return false;
}

std::optional<BackupKeeper::TakenOut> BackupKeeper::takenOut(const Record& record,
                                                             const Place& staging, const Undo* undo,
                                                             OwnerRule& rule)
{
    // A record that names no temporary is an earlier version's, whose rewrite
    // left the exchanged-out file in place after its check. Every temporary
    // name is looked at, not only the recorded one: across two mounts (EXDEV)
    // the exchange is made from a copy beside the target, after the record.
    if (undo == nullptr || record.temporary.empty())
        return std::nullopt;
    for (const Place& place : undo->temporaries) {
        FileIdentity taken;
        if (services_.identifyLink(place, taken) != 0 || !isRegularFile(taken.mode))
            continue;
        // Not the new file itself (a name that a power cut brought back from
        // before the exchange); and only what the staging holds (the old
        // file, whoever owns it) or a file of a user whom the rule trusts is
        // put in the target: anything else there is not what the exchange
        // took out.
        const std::optional<ContentDigest> holds = digestAt(services_, place);
        if (holds && holds != record.replacing &&
            (rule.trusts(taken.owner) || holds == digestAt(services_, staging)))
            return TakenOut{place, taken};
    }
    return std::nullopt;
}

bool BackupKeeper::settleUnrecorded(const std::string& token, const FileLocation* target,
                                    const FileIdentity* file, OwnerRule& rule)
{
    // A staging is made after its record and loses it only after it became the
    // backup; a file system that does not keep the order of its changes across
    // a power cut may still bring one back alone. Another user's is theirs.
    const Place staging = named(kStagedSuffix, token);
    FileIdentity stagedFile;
    if (services_.identifyLink(staging, stagedFile) != 0 || !rule.trusts(stagedFile.owner))
        return false;
    const std::optional<ContentDigest>& now = targetHolds(target, file);
    if (!now || now != digestAt(services_, staging))
        keepAside(staging, token,
                  "no record says whether that apply replaced " + shownTarget(target));
    clearName(staging, services_); // the target holds the same bytes
    return true;
}

void BackupKeeper::keepAside(const Place& staging, const std::string& token, const std::string& why)
{
    const std::string kept = backup_ + kKeptSuffix + services_.newToken();
    // Not flushed: a power cut brings back the staging and its record, which
    // the next settle() keeps in the same way.
    throwIfFailed(services_.rename(staging, Place(kept)), staging.shown);
    clearName(named(kRecordSuffix, token), services_);
    throw RefusalError("An interrupted apply left " + staging.shown +
                       ", the file that it replaced, and Quillora cannot tell whether to keep it "
                       "as " +
                       backup_ + ": " + why + ". It is kept as " + kept + ", and " + backup_ +
                       " is as it was: compare them, keep what you need, and run the command "
                       "again");
}

void BackupKeeper::stage(const FileLocation& target, const FileIdentity& current,
                         const ContentDigest& replacing, const std::string& temporary,
                         const std::optional<ContentDigest>& read)
{
    advance(Step::Settled, Step::Staged);
    token_ = services_.newToken();
    const Place record = named(kRecordSuffix, token_);
    const Place staging = named(kStagedSuffix, token_);
    {
        // Readable as the target is, and root's given to the target's owner, so
        // that whoever may restore the target may also settle it.
        FileIdentity like = current;
        like.mode &= 0666;
        const std::string text =
            std::string(kRecordHeader) + "\n" + kNewLine + replacing.text() + "\n" +
            kTemporaryLine + temporary + "\n" +
            (read ? std::string(kReadLine) + read->text() + "\n" : std::string());
        Descriptor out(services_);
        throwIfNotMade(services_.open(record, OpenMode::CreateNew, out.fd, 0600), record,
                       services_);
        throwIfFailed(adoptOwnerAndMode(services_, out.fd, like), record.shown);
        throwIfFailed(services_.write(out.fd, text.data(), text.size()), record.shown);
        throwIfFailed(services_.sync(out.fd), record.shown);
        out.close(record.shown);
    }
    // A second name for the target's file where the staging will be trusted
    // as this user's or the target's owner's: the user's own file, or any as
    // root (the new target keeps the owner). Otherwise a copy of this user's.
    const uid_t user = services_.self().user;
    const bool trusted = current.owner == user || user == 0;
    const int linked = trusted ? services_.link(target.place(), staging) : EPERM;
    if (cannotLink(linked)) {
        const Place copying = named(kStagingCopySuffix, token_);
        copyFile(target.place(), copying, current, services_,
                 trusted ? Adopt::Replaced : Adopt::PermissionsOnly);
        throwIfFailed(services_.rename(copying, staging), staging.shown);
    } else if (linked == ENOENT) {
        // Renamed away since it was read (the host application saving).
        throw EInOutError(kSharingViolation, target.shown(),
                          "another program replaced it meanwhile");
    } else {
        throwIfFailed(linked, staging.shown);
    }
    // On disk before the target is replaced: afterwards the staging is the
    // only copy of the old content, and the record what proves it.
    flushDirectory(backup_);
}

void BackupKeeper::targetReplaced()
{
    advance(Step::Staged, Step::Replaced);
}

int BackupKeeper::putOver(const Place& staging, const FileLocation& target)
{
    const int renamed = services_.rename(staging, target.place());
    FileIdentity standing;
    // A rename over the target that removed it and then failed.
    if (renamed != 0 && services_.identifyLink(target.place(), standing) == ENOENT)
        return putWhereNothingStands(staging, target.place(), services_);
    return renamed;
}

std::optional<ContentDigest> BackupKeeper::stagingHolds()
{
    if (step_ != Step::Replaced)
        throw std::logic_error("BackupKeeper: a step out of order");
    return digestAt(services_, named(kStagedSuffix, token_));
}

BackupKeeper::PutBack BackupKeeper::putBack(const FileLocation& target, Over over)
{
    if (step_ != Step::Staged && step_ != Step::Replaced)
        throw std::logic_error("BackupKeeper: a step out of order");
    step_ = Step::PutBack;
    const Place staging = named(kStagedSuffix, token_);
    const Place record = named(kRecordSuffix, token_);
    const int back = over == Over::NewFile
                         ? putOver(staging, target)
                         : putWhereNothingStands(staging, target.place(), services_);
    if (back == 0 && services_.syncDirectory(target.directory()) == 0) {
        // The record goes last: until then the next settle() finds the
        // target holding what the staging held, and drops the staging.
        services_.remove(staging);
        services_.remove(record);
        return {true, "is back in place"};
    }
    if (back == 0)
        return {true, "is back in place, not yet flushed to disk"};
    const std::string kept = backup_ + kKeptSuffix + services_.newToken();
    if (services_.rename(staging, Place(kept)) != 0)
        return {false, "is still " + staging.shown + ": rename it to " + target.shown() +
                           " to put it back"};
    services_.syncDirectory(Place(directoryOf(backup_)));
    services_.remove(record);
    return {false, std::string("could not be put back (") +
                       EInOutError(errorCodeFromErrno(back)).what() + ") and is kept as " + kept};
}

void BackupKeeper::promote()
{
    advance(Step::Replaced, Step::Promoted);
    throwIfFailed(services_.rename(named(kStagedSuffix, token_), Place(backup_)), backup_);
    flushDirectory(backup_);
    services_.remove(named(kRecordSuffix, token_));
}

} // namespace quillora
