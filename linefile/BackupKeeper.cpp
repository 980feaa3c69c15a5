// The four steps of BackupKeeper.h: the backup's name always names a whole
// earlier file, and a crash at any step loses neither the old content nor puts
// anything else in its place; settle() trusts only a record of this user's that
// names the very staging and the very new file found.
#include "BackupKeeper.h"

#include "linefile/FileCopy.h"
#include "platform/Errors.h"

#include <cerrno>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace quillora {

namespace {

constexpr char kRecordHeader[] = "quillora-backup";
constexpr std::size_t kLargestRecord = 4096;

// A file as the record names it: the same inode, size and time of change.
std::string described(const FileIdentity& file)
{
    std::ostringstream text;
    text << file.device << ' ' << file.inode << ' ' << file.size << ' ' << file.modified.tv_sec
         << ' ' << file.modified.tv_nsec;
    return text.str();
}

struct Record {
    std::string staged;
    std::string replacing;
};

std::optional<Record> parseRecord(const std::string& text)
{
    std::istringstream lines(text);
    std::string header, staged, replacing;
    if (!std::getline(lines, header) || header != kRecordHeader || !std::getline(lines, staged) ||
        !std::getline(lines, replacing) || !staged.starts_with("staged ") ||
        !replacing.starts_with("new "))
        return std::nullopt;
    return Record{staged.substr(7), replacing.substr(4)};
}

} // namespace

BackupKeeper::BackupKeeper(const std::string& backup, FileServices& services)
    : services_(services), backup_(nativePath(backup)), staged_(backup_ + kStagedSuffix),
      copying_(backup_ + kStagingCopySuffix), record_(backup_ + kRecordSuffix)
{}

BackupKeeper::~BackupKeeper()
{
    if (replaced_ || !stagedHere_)
        return;
    services_.remove(copying_);
    services_.remove(staged_);
    services_.remove(record_);
}

void BackupKeeper::remove(const Place& place)
{
    clearName(place, place.name, services_);
}

void BackupKeeper::settle(const FileIdentity* target)
{
    FileIdentity standing;
    if (services_.identifyLink(Place(backup_), standing) == 0 && S_ISDIR(standing.mode))
        throw RefusalError(backup_ + " is a directory, where Quillora keeps the file that the "
                                     "last change replaced: remove or rename that directory and "
                                     "try again");
    remove(copying_); // an unfinished copy is never the backup
    FileIdentity staged;
    const int error = services_.identifyLink(staged_, staged);
    if (error == ENOENT) {
        remove(record_);
        return;
    }
    throwIfFailed(error, staged_.name);
    std::optional<Record> record;
    Descriptor in(services_);
    if (services_.open(record_, OpenMode::ReadNotLink, in.fd) == 0) {
        FileIdentity file;
        // Only a record of this user's, which nobody else could have written.
        if (services_.identify(in.fd, file) == 0 && isRegularFile(file.mode) &&
            file.owner == ::geteuid())
            record = parseRecord(readSmallFile(services_, in.fd, kLargestRecord));
    }
    const bool replaced = record && target != nullptr && isRegularFile(staged.mode) &&
                          record->staged == described(staged) &&
                          record->replacing == described(*target);
    if (replaced) {
        throwIfFailed(services_.rename(staged_, Place(backup_)), backup_);
        promoted_ = true;
    } else {
        remove(staged_);
    }
    remove(record_);
}

void BackupKeeper::flush()
{
    if (promoted_)
        throwIfFailed(services_.syncDirectory(Place(directoryOf(backup_))), backup_);
    promoted_ = false;
}

void BackupKeeper::stage(const FileLocation& target, const FileIdentity& current)
{
    stagedHere_ = true;
    // The backup is this user's own: a second name for another user's file
    // would let that user change what a restore puts back.
    const bool mine = current.owner == ::geteuid();
    const int linked = mine ? services_.link(target.place(), staged_) : EPERM;
    if (cannotLink(linked)) {
        copyFile(target.place(), target.shown(), copying_, copying_.name, current, services_,
                 mine ? Adopt::Replaced : Adopt::PermissionsOnly);
        throwIfFailed(services_.rename(copying_, staged_), staged_.name);
    } else {
        throwIfFailed(linked, staged_.name);
    }
    throwIfFailed(services_.identifyLink(staged_, stagedIdentity_), staged_.name);
}

void BackupKeeper::record(const Place& newFile, const std::string& newShown)
{
    FileIdentity replacing;
    throwIfFailed(services_.identifyPath(newFile, replacing), newShown);
    const std::string text = std::string(kRecordHeader) + "\nstaged " + described(stagedIdentity_) +
                             "\nnew " + described(replacing) + "\n";
    remove(record_);
    Descriptor out(services_);
    throwIfFailed(services_.open(record_, OpenMode::CreateNew, out.fd, 0600), record_.name);
    throwIfFailed(services_.write(out.fd, text.data(), text.size()), record_.name);
    throwIfFailed(services_.sync(out.fd), record_.name);
    out.close(record_.name);
    // On disk before the target is replaced: afterwards the staging is the
    // only copy of the old content, and the record what proves it. A backup
    // that settle() promoted goes to disk with them.
    throwIfFailed(services_.syncDirectory(Place(directoryOf(backup_))), record_.name);
    promoted_ = false;
}

void BackupKeeper::promote()
{
    throwIfFailed(services_.rename(staged_, Place(backup_)), backup_);
    throwIfFailed(services_.syncDirectory(Place(directoryOf(backup_))), backup_);
    services_.remove(record_);
}

} // namespace quillora
