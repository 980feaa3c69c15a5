// The one way in which Quillora changes a file: a rewrite through a temporary file.
//
// The target is read line by line under an exclusive lock; for each line the
// caller writes zero or more lines to the temporary file, and may add lines at
// the end. The temporary file is flushed to disk and renamed over the target
// in one step, so at every moment the target's path names either the old or
// the new file, complete. Any failure raises, leaves the target as it was
// (unless the rename itself already happened) and removes the temporary file.
//
// A rewrite may keep the target's previous content as a backup: one
// generation, made before the target is replaced and itself replaced in one
// step, so the backup's path always names a whole file.
#pragma once

#include "store/LineFile.h"

#include <functional>
#include <string>

namespace quillora {

using LineRewriter = std::function<void(std::string_view line, LineFile& out)>;
using TailWriter = std::function<void(LineFile& out)>;

struct RewriteOptions {
    // When not empty, the target's content before the rewrite is kept under
    // this name: a hard link to the old file (a copy where no link can be made,
    // e.g. on another filesystem), staged as backup + kBackupStagingSuffix and
    // renamed over the previous backup before the target is replaced. Failing
    // to keep it fails the rewrite, with the target unchanged.
    std::string backup;
};

inline constexpr const char* kBackupStagingSuffix = ".tmp";

// The temporary name is relative to the working directory; when that lies on
// another filesystem than the target, the temporary file is made beside the
// target instead, so that the rename stays atomic.
void rewriteFile(const std::string& target, const std::string& temporary,
                 const LineRewriter& perLine, const TailWriter& atEnd = {},
                 FileServices& services = fileServices(), const RewriteOptions& options = {});

// Replaces the target by a byte-for-byte copy of source, with the same lock,
// temporary file, atomic rename and failure guarantees as rewriteFile. Source
// is read as it stands: no line rule applies to it.
void replaceWithCopy(const std::string& target, const std::string& temporary,
                     const std::string& source, FileServices& services = fileServices());

} // namespace quillora
