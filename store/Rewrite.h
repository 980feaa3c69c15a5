// The one way in which Quillora changes a file: a rewrite through a temporary file.
//
// The target is read line by line under an exclusive lock; for each line the
// caller writes zero or more lines to the temporary file, and may add lines at
// the end. The temporary file is flushed to disk and renamed over the target
// in one step, so at every moment the target's path names either the old or
// the new file, complete. Any failure raises, leaves the target as it was
// (unless the rename itself already happened) and removes the temporary file.
#pragma once

#include "store/LineFile.h"

#include <functional>
#include <string>

namespace quillora {

using LineRewriter = std::function<void(std::string_view line, LineFile& out)>;
using TailWriter = std::function<void(LineFile& out)>;

// The temporary name is relative to the working directory; when that lies on
// another filesystem than the target, the temporary file is made beside the
// target instead, so that the rename stays atomic.
void rewriteFile(const std::string& target, const std::string& temporary,
                 const LineRewriter& perLine, const TailWriter& atEnd = {},
                 FileServices& services = fileServices());

} // namespace quillora
