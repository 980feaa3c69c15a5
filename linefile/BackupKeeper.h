// The backup of a rewrite: one generation of the target's previous content,
// kept under a name of the caller's (photo1.bak, in the working directory).
//
// It changes in four steps, so that its name always names a whole earlier
// file, and a crash at any moment neither loses the old content nor puts
// anything else in its place:
// 1. stage: the target's current file gets a second name, backup +
//    ".quillora-old" (a hard link; a complete copy, written as backup +
//    ".quillora-part" first, where no link can be made or the file is another
//    user's: the backup is always this user's own);
// 2. record: backup + ".quillora-new", a small file of this user's, says
//    which file the staging is and which new file is about to replace the
//    target; both names are flushed to disk;
// 3. the caller replaces the target;
// 4. promote: the staging is renamed over the backup, the record removed.
// settle() finishes or undoes what a crash left: the staging becomes the
// backup only when the record is this user's, the staging is the very file
// it names and the target the very new file it names (so the target was
// replaced, and not changed since by anyone); anything else there is dropped.
// Every step runs under the target's OperationLock.
#pragma once

#include "linefile/FileLocation.h"

#include <string>

namespace quillora {

inline constexpr const char* kStagedSuffix = ".quillora-old";
inline constexpr const char* kStagingCopySuffix = ".quillora-part";
inline constexpr const char* kRecordSuffix = ".quillora-new";

class BackupKeeper {
public:
    BackupKeeper(const std::string& backup, FileServices& services);
    // Before the target is replaced, whatever was staged is removed again.
    ~BackupKeeper();
    BackupKeeper(const BackupKeeper&) = delete;
    BackupKeeper& operator=(const BackupKeeper&) = delete;

    // What an interrupted rewrite left; `target` is the target as it stands
    // now, or null where there is none. Refuses a directory at the backup's
    // name before anything is changed. A staging made the backup is on disk
    // once the backup's directory is flushed next (flush()).
    void settle(const FileIdentity* target);
    // Flushes what settle() changed, where no later step will.
    void flush();
    // Steps 1 and 2, once the new file is complete at `newFile`. Calling
    // record again (the new file moved) replaces the record.
    void stage(const FileLocation& target, const FileIdentity& current);
    void record(const Place& newFile, const std::string& newShown);
    // The target has been replaced: from here a failure leaves the staging
    // for the next settle().
    void replaced() { replaced_ = true; }
    // Step 4.
    void promote();

    const std::string& name() const { return backup_; }

private:
    void remove(const Place& place);

    FileServices& services_;
    std::string backup_; // as messages name it
    Place staged_, copying_, record_;
    FileIdentity stagedIdentity_;
    bool stagedHere_ = false;
    bool replaced_ = false;
    bool promoted_ = false; // by settle(), not yet flushed
};

} // namespace quillora
