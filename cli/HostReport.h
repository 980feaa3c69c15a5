// The two reports on the host file: what an apply would change, and what the
// file holds now. Both read records 8, 9 and 11 as the apply takes them and
// refuse the same files.
#pragma once

#include "Output.h"

#include "host/Encodings.h"

#include <string>

namespace quillora::cli {

// Records 8, 9 and 11 as they are and as an apply of `name` with `ticks`
// would leave them: name code, mask, checksum and name, "now -> after".
void reportApply(const std::string& name, const Ticks& ticks, Output& out);

// The name of record 11, the name code and mask of record 8 read back into
// characters and ticks, whether record 9 is the checksum of record 8, and
// whether the ticks are the stored ones of that name. After the report,
// raises RefusalError when the records are not as an apply leaves them.
// With json, the same facts as one JSON document.
void reportStatus(bool json, Output& out);

} // namespace quillora::cli
