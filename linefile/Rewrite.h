// The one way in which Quillora changes a file: a rewrite through a temporary file.
//
// The target is read line by line; for each line the caller writes zero or
// more lines to the temporary file, and may add lines at the end. The
// temporary file is flushed to disk and renamed over the target in one step,
// so at every moment the target's path names either the old or the new file,
// complete. Any failure before that rename raises, leaves the target as it
// was and removes the temporary file; a failure after it raises
// IncompleteChangeError, whose message says that the change took effect.
//
// One writer at a time: the whole rewrite runs under the target's
// OperationLock (code 32 for a second instance, on this machine or another
// mount of the directory), and a file that another program holds open for
// writing, or opens meanwhile, is not replaced (code 32) where the system can
// tell. The target is closed before the rename: a FUSE file system moves an
// open file aside rather than replace it in one step.
//
// What a rewrite takes and makes:
// - the target is found as FileLocation finds it (letter case, anchored
//   directory, the link rule); it must be a regular file that this user may
//   write (code 5 otherwise, as for a read-only file); a symbolic link to it
//   stays a link, and the file it names is replaced;
// - the new file gets the target's permission bits, and its owner and group
//   where the system permits and the file system holds them;
// - a temporary name is always a new file of ours: whatever stands there is
//   removed first (never followed), a directory there is refused, and the file
//   is made exclusively, never through a link. The temporary name is the
//   caller's, in the working directory; where that lies on another file
//   system than the target, it is the target's name + ".quillora-tmp",
//   beside it, so that the rename stays atomic (also when a rename between
//   two mounts of one file system fails).
//
// A rewrite may keep the target's previous content as a backup (BackupKeeper).
#pragma once

#include "linefile/LineFile.h"

#include <functional>
#include <string>

namespace quillora {

using LineRewriter = std::function<void(std::string_view line, LineFile& out)>;
using TailWriter = std::function<void(LineFile& out)>;

inline constexpr const char* kTemporarySuffix = ".quillora-tmp";

struct RewriteOptions {
    // When not empty, the target's content before the rewrite is kept under
    // this name, which changes only once the target has been replaced.
    // Failing to stage it fails the rewrite, with the target unchanged.
    std::string backup;
    // Runs once every line of the target has been handed to the rewriter,
    // before the tail and before anything is replaced; it may raise to refuse.
    std::function<void(LineFile& target)> whenRead;
    // What a message says when the target has been replaced but a later step
    // failed ("APP/PHOTO1.ZAP now holds "Studio""); by default that the
    // target was replaced.
    std::string outcome;
};

void rewriteFile(const std::string& target, const std::string& temporary,
                 const LineRewriter& perLine, const TailWriter& atEnd = {},
                 FileServices& services = fileServices(), const RewriteOptions& options = {});

// Checks a finished copy, open for reading, before it replaces anything;
// raises to refuse it.
using CopyCheck = std::function<void(LineFile& copy)>;

// Replaces the target by a byte-for-byte copy of source, with the same lock,
// temporary file, atomic rename and failure guarantees as rewriteFile. Source
// is read as it stands (no line rule applies to it) and must be a regular
// file of this user's, not a symbolic link. When the target does not exist, the copy is put
// in its place, the user's own with source's permission bits (never a
// set-user-ID, set-group-ID or sticky bit), but never over a file that
// appears meanwhile. A backup staged by an interrupted rewrite that kept
// `backup` is settled first, as the next rewrite would.
void replaceWithCopy(const std::string& target, const std::string& temporary,
                     const std::string& source, const CopyCheck& check, const std::string& backup,
                     FileServices& services = fileServices());

} // namespace quillora
