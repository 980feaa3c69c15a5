// The one way in which Quillora changes a file: a rewrite through a temporary file.
//
// The target is read line by line under an exclusive lock; for each line the
// caller writes zero or more lines to the temporary file, and may add lines at
// the end. The temporary file is flushed to disk and renamed over the target
// in one step, so at every moment the target's path names either the old or
// the new file, complete. Any failure raises, leaves the target as it was
// (unless the rename itself already happened) and removes the temporary file.
//
// What a rewrite takes and makes:
// - the target must be a regular file that this user may write (code 5
//   otherwise, as for a read-only file); a symbolic link to it stays a link,
//   and the file it names is replaced;
// - the new file gets the target's permission bits, and its owner and group
//   where the system permits;
// - a temporary or staging name is always a new file of ours: whatever stands
//   there is removed first (never followed), a directory there is refused, and
//   the file is made exclusively, never through a link.
//
// A rewrite may keep the target's previous content as a backup: one
// generation, which changes only once the target has been replaced, so the
// backup's path always names a whole earlier file.
#pragma once

#include "linefile/LineFile.h"

#include <functional>
#include <string>

namespace quillora {

using LineRewriter = std::function<void(std::string_view line, LineFile& out)>;
using TailWriter = std::function<void(LineFile& out)>;

struct RewriteOptions {
    // When not empty, the target's content before the rewrite is kept under
    // this name. It is staged first under backup + kBackupStagingSuffix (a
    // hard link to the old file, or where no link can be made a complete
    // copy), durably, and renamed over the previous backup only after the
    // target has been replaced. Failing to stage it fails the rewrite, with
    // the target unchanged.
    std::string backup;
    // Runs once every line of the target has been handed to the rewriter,
    // before the tail and before anything is replaced; it may raise to refuse.
    std::function<void(LineFile& target)> whenRead;
};

inline constexpr const char* kBackupStagingSuffix = ".tmp";
// Where a backup copy is written before it becomes the staged backup, so that
// the staging name only ever names a whole file.
inline constexpr const char* kBackupCopySuffix = ".part";

// The temporary name is relative to the working directory; when that lies on
// another filesystem than the target, the temporary file is made beside the
// target instead, so that the rename stays atomic (also when a rename between
// two mounts of one filesystem fails).
void rewriteFile(const std::string& target, const std::string& temporary,
                 const LineRewriter& perLine, const TailWriter& atEnd = {},
                 FileServices& services = fileServices(), const RewriteOptions& options = {});

// Checks a finished copy before it replaces anything; raises to refuse it.
using CopyCheck = std::function<void(const std::string& copy)>;

// Replaces the target by a byte-for-byte copy of source, with the same lock,
// temporary file, atomic rename and failure guarantees as rewriteFile. Source
// is read as it stands (no line rule applies to it) and must be a regular
// file, not a symbolic link. When the target does not exist, the copy is put
// in its place, but never over a file that appears meanwhile. A backup staged
// by an interrupted rewrite that kept `backup` is settled first, as the next
// rewrite would.
void replaceWithCopy(const std::string& target, const std::string& temporary,
                     const std::string& source, const CopyCheck& check, const std::string& backup,
                     FileServices& services = fileServices());

} // namespace quillora
