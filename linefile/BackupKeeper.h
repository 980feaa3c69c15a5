// The backup of a rewrite: one generation of the target's previous content,
// kept under a name of the caller's (photo1.bak, in the working directory).
//
// Its name always names a whole earlier file, and a crash at any moment
// neither loses the old content nor puts anything else in its place. Each
// rewrite that keeps a backup takes a token of its own, and the steps run in
// this order, which the keeper checks:
// 1. settle(): what an interrupted rewrite left is finished or kept (below);
// 2. stage(): a record, backup + ".quillora-new." + token, says what the new
//    file that is about to replace the target holds (its size and content
//    digest: every mount, and every mount after a remount, agrees on them)
//    and the temporary name it stands at; then the target's current file
//    gets a second name, the staging, backup + ".quillora-old." + token (a
//    hard link; a copy, written as backup + ".quillora-part." + token first,
//    where no link can be made or the file is another user's); both names
//    are flushed to disk;
// 3. the caller replaces the target, then says so: targetReplaced();
// 4. promote(): the staging is renamed over the backup, the record removed.
//
// settle() judges a record by what the files hold, not where a mount numbers
// them: the staging becomes the backup where the target now holds the
// recorded new file, unless a temporary name of the rewrite still holds
// another file: then the rewrite was cut between exchanging its file in and checking what came
// out (another program's save, or the old file written in place since it was
// read), and that is exchanged back into the target (Undo), as the rewrite
// itself would have done, and the staging dropped. It is dropped where the
// target holds the same bytes as the staging (it was never replaced), as is a
// staging that no record names where it holds the target's bytes. Any other
// staging (the target changed since, a record that cannot be read, no record
// at all) is never deleted: it is kept as backup + ".kept-" + token and the operation
// is refused, naming it. A record that the owner rule does not trust (another
// user's interrupted rewrite) is left as it is with its staging, and the
// operation is refused, naming that user; another user's staging that no
// record names is left alone. Every step runs under the target's
// OperationLock.
#pragma once

#include "linefile/ContentDigest.h"
#include "linefile/FileLocation.h"
#include "linefile/OwnerRule.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillora {

inline constexpr const char* kRecordSuffix = ".quillora-new.";
inline constexpr const char* kStagedSuffix = ".quillora-old.";
inline constexpr const char* kStagingCopySuffix = ".quillora-part.";
inline constexpr const char* kKeptSuffix = ".kept-";

class BackupKeeper {
public:
    BackupKeeper(const std::string& backup, FileServices& services);
    // Before the target is replaced, whatever stage() made is removed again.
    ~BackupKeeper();
    BackupKeeper(const BackupKeeper&) = delete;
    BackupKeeper& operator=(const BackupKeeper&) = delete;

    // What an interrupted rewrite left, judged against the target as it stands
    // now (`file` its identity), or null where there is none. What it changes
    // is on disk when it returns, or with Flush::WithTheStaging once stage()
    // has flushed its own names (until then a power cut only brings back what
    // a later settle() judges again). Refuses a directory at the backup's name
    // before anything is changed. With `undo`, an interrupted rewrite that
    // may not have checked what its exchange took out is undone; whether one
    // was is what settle() returns: the target is then another file.
    //
    // Undo: the temporary names that a rewrite of this target uses, and how
    // to exchange the one that a record names back into the target, refusing
    // as a rewrite does where the target is no longer the file that `file`
    // describes.
    struct Undo {
        std::vector<Place> temporaries;
        // `checked`: the file that was judged there, which alone may go in.
        std::function<void(const Place& temporary, const FileIdentity& checked)> exchangeBack;
    };
    enum class Flush { Now, WithTheStaging };
    bool settle(const FileLocation* target, const FileIdentity* file, Flush flush = Flush::Now,
                const Undo* undo = nullptr);
    // Step 2: `current` is the target, and `replacing` the new file that is
    // about to replace it, written at `temporary` (as messages name it).
    // Given `read`, what the rewrite read, the record keeps it too: a settle()
    // that finds the target replaced and the staging holding something else
    // (a write in place since, which the cut rewrite did not compare) puts
    // the staging back over the new file, as stagingHolds() would have made
    // the rewrite itself do.
    void stage(const FileLocation& target, const FileIdentity& current,
               const ContentDigest& replacing, const std::string& temporary,
               const std::optional<ContentDigest>& read = std::nullopt);
    // From here a failure leaves the staging and its record for the next settle().
    void targetReplaced();
    // Once the target is replaced, where no lease watched it: what the
    // staging holds now, none where it cannot be read (then nothing tells). A staging that is a
    // second name of the file read shows what another program wrote into that
    // file in place since it was read, which no look at the target could see
    // where the mount shows times by the second or keeps attributes it saw.
    std::optional<ContentDigest> stagingHolds();
    // Instead of step 4, after a replace that must not stand (the staging
    // does not hold what was read), or that failed with the target's name
    // left empty: the staging, the file read as it is now, goes back to the
    // target's name, over the new file (Over::NewFile) or where no file
    // stands (Over::Nothing: never over one that appears meanwhile). Where it
    // cannot, it is kept as backup + ".kept-" + token. Says whether it is
    // back, and where it is, as a message says it of the file ("is back in
    // place").
    enum class Over { NewFile, Nothing };
    struct PutBack {
        bool back;
        std::string where;
    };
    PutBack putBack(const FileLocation& target, Over over);
    // Step 4.
    void promote();

    const std::string& name() const { return backup_; }

    struct Record; // what a record says

private:
    enum class Step { Created, Settled, Staged, Replaced, Promoted, PutBack };
    void advance(Step from, Step to);
    // Whether it undid the rewrite that left the record.
    bool settleRecord(const std::string& token, const FileLocation* target,
                      const FileIdentity* file, OwnerRule& rule, const Undo* undo);
    // The temporary name that still holds what an exchange took out (not the
    // new file; the staging's bytes or a trusted user's file); none otherwise.
    struct TakenOut {
        Place place;
        FileIdentity checked;
    };
    std::optional<TakenOut> takenOut(const Record& record, const Place& staging, const Undo* undo,
                                     OwnerRule& rule);
    // What the target holds, read once, and only where a staging is judged.
    const std::optional<ContentDigest>& targetHolds(const FileLocation* target,
                                                    const FileIdentity* file);
    // A staging that no record names; whether anything changed.
    bool settleUnrecorded(const std::string& token, const FileLocation* target,
                          const FileIdentity* file, OwnerRule& rule);
    [[noreturn]] void keepAside(const Place& staging, const std::string& token,
                                const std::string& why);
    // The staging renamed over the target; where that removed the target and
    // then failed, put where the name stands empty.
    int putOver(const Place& staging, const FileLocation& target);
    Place named(const char* suffix, const std::string& token) const;
    void flushDirectory(const std::string& shown);

    FileServices& services_;
    std::string backup_; // as messages name it
    Step step_ = Step::Created;
    std::string token_;
    bool targetRead_ = false;
    std::optional<ContentDigest> targetDigest_;
};

} // namespace quillora
