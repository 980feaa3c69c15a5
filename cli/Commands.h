// The commands of quillora-cli, each a thin layer over the same store and
// host-file operations that the window calls.
#pragma once

#include "Arguments.h"
#include "Json.h"
#include "Output.h"

#include "host/Encodings.h"

#include <string>
#include <vector>

namespace quillora::cli {

// Runs the command; its report goes to out. Failures and refusals are raised
// (EInOutError, RefusalError) with the message to show.
// For the commands that read the store and print what they read (list,
// show, status): what in the store reads otherwise than its editor meant, on
// standard error. A store that cannot be read is left to the command.
void warnAboutTheStore(const Invocation& invocation, Output& err);

void runCommand(const Invocation& invocation, Output& out);

// The configuration value of the last store line named `name`; RefusalError
// when no line has that name.
std::string storedValue(const std::string& name);

// The captions of the ticked apertures, or of the ticked speeds.
std::vector<std::string> tickedCaptions(const Ticks& ticks, bool apertures);

// "apertures" and "speeds": the ticked captions.
void addTicks(JsonObject& object, const Ticks& ticks);

// The ticked captions, apertures and speeds each on a labelled line.
void printTicks(const Ticks& ticks, Output& out);

} // namespace quillora::cli
