// The one place where the tool makes a configuration store: an empty
// "quillora.txt", for a directory that has none yet.
#pragma once

#include "platform/FileServices.h"

#include <string>

namespace quillora {

// Creates the store empty in the working directory and flushes it and the
// directory to disk. Never replaces anything: where a store stands already,
// under any letter case ("QUILLORA.TXT"), it raises RefusalError naming it;
// whatever else appears at the name meanwhile makes the creation fail with
// code 80, and nothing is written. Gives back the name it was created under.
std::string createStore(FileServices& services = fileServices());

} // namespace quillora
