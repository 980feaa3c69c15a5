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
// mount of the directory). Nothing that another program saves meanwhile is
// lost (code 32 instead):
// - just before the rename, the target's name must still hold the very file
//   that was read (the same file, size and time of change); where the file
//   system can exchange two names in one step, the new file is exchanged with
//   the target and what came out is checked, and exchanged back when it is
//   not what was read: a program that saved by renaming its own file over the
//   target is never overwritten, and a rewrite killed between that exchange
//   and its check is undone by the next one that keeps the same backup
//   (BackupKeeper::Undo);
// - a program that holds the target open for writing, or opens it, is seen by
//   a read lease, which watches from the first read until the exchange has
//   been checked, where the system can tell. On a FUSE or network file system
//   the target is closed at once after reading: FUSE moves a file that is
//   still open aside rather than replace it in one step, and learns of a close
//   only a moment later; there only the compare guards;
// - where no lease watched it, a rewrite that keeps a backup compares after
//   the replace what it read with what the file read holds then, under the
//   backup's staging: a write in place since (sshfs shows times by the second
//   and keeps attributes it saw) puts that file back, refused with code 32.
// A replace that fails after the file system removed the target (a rename
// over an existing name that deletes it first) never drops the last copy: the
// staged file read goes back to the name, or the new file where nothing was
// staged; where that fails too, it is kept under a ".kept-" name and the
// message says so.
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
//
// What every rewrite keeps true, whatever runs beside it, and what
// tests/interleavings_test.cpp checks by these numbers:
// I1. the target's name always names a whole file (the store, the host file);
// I2. the backup's name always names a whole earlier file of the target;
// I3. one locked section of a target at a time, on any share;
// I4. a change that another writer completed after an operation read the file
//     is never overwritten: the operation is refused with code 32 or is
//     applied on top of it. Where the file system cannot exchange two names,
//     a change that lands between the last look and the rename is not seen:
//     the one gap, which no look can close there.
#pragma once

#include "linefile/LineFile.h"

#include <functional>
#include <string>

namespace quillora {

using LineRewriter = std::function<void(std::string_view line, LineFile& out)>;
using TailWriter = std::function<void(LineFile& out)>;

inline constexpr const char* kTemporarySuffix = ".quillora-tmp";

// Whether a rewrite replaced its target.
enum class Outcome { Replaced, NothingToChange };

struct RewriteOptions {
    // When not empty, the target's content before the rewrite is kept under
    // this name, which changes only once the target has been replaced.
    // Failing to stage it fails the rewrite, with the target unchanged.
    std::string backup;
    // Runs once every line of the target has been handed to the rewriter,
    // before the tail and before anything is replaced; it may raise to refuse,
    // or say that the target already holds what the rewrite would write: then
    // nothing is replaced, the backup neither.
    std::function<Outcome(LineFile& target)> whenRead;
    // What a message says when the target has been replaced but a later step
    // failed ("APP/PHOTO1.ZAP now holds "Studio""); by default that the
    // target was replaced.
    std::string outcome;
};

Outcome rewriteFile(const std::string& target, const std::string& temporary,
                    const LineRewriter& perLine, const TailWriter& atEnd = {},
                    FileServices& services = fileServices(), const RewriteOptions& options = {});

// Checks a finished copy, open for reading, before it replaces anything;
// raises to refuse it.
using CopyCheck = std::function<void(LineFile& copy)>;

// Replaces the target by a byte-for-byte copy of source, with the same lock,
// temporary file, atomic rename and failure guarantees as rewriteFile. Source
// is read as it stands (no line rule applies to it) and must be a regular
// file, not a symbolic link, whose owner the owner rule trusts (OwnerRule.h).
// When the target does not exist, the copy is put in its place, the user's
// own with source's permission bits (never a set-user-ID, set-group-ID or
// sticky bit), but never over a file that appears meanwhile. A backup staged
// by an interrupted rewrite that kept `backup` is settled first, as the next
// rewrite would, before source is looked for: a missing source then raises
// EInOutError (code 2) naming it.
void replaceWithCopy(const std::string& target, const std::string& temporary,
                     const std::string& source, const CopyCheck& check, const std::string& backup,
                     FileServices& services = fileServices());

} // namespace quillora
