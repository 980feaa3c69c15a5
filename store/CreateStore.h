// The one place where the tool makes a configuration store: an empty
// "quillora.txt", for a directory that has none yet, or the demo's, with the
// working directory around it.
#pragma once

#include "platform/FileServices.h"

#include <string>
#include <vector>

namespace quillora {

// Creates the store empty in the working directory and flushes it and the
// directory to disk. Never replaces anything: where a store stands already,
// under any letter case ("QUILLORA.TXT"), it raises RefusalError naming it;
// whatever else appears at the name meanwhile makes the creation fail with
// code 80, and nothing is written. Gives back the name it was created under.
std::string createStore(FileServices& services = fileServices());

// Copies every entry of the demo working directory `demo` (its store, APP
// and the help file) into `directory`, made where it does not exist, so that
// each name there is absent or whole at every moment, and the store comes
// last. Never replaces anything: where `directory` holds one of those names
// already, in any letter case, it raises RefusalError naming it, and nothing
// is copied. Gives back the names copied, in the order they came.
std::vector<std::string> createDemo(const Place& demo, const Place& directory,
                                    FileServices& services = fileServices());

} // namespace quillora
