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

// What in the store reads otherwise than its editor meant (storeWarnings).
using Warnings = std::vector<std::string>;

// Runs the command; its report goes to out. Failures and refusals are raised
// (EInOutError, RefusalError) with the message to show. The commands that
// print what they read of the store (list, show, status) also tell on err
// what in it reads otherwise than its editor meant.
void runCommand(const Invocation& invocation, Output& out, Output& err);

// The configuration value of the last store line named `name`; RefusalError
// when no line has that name. Given `warnings`, the same read gathers them.
std::string storedValue(const std::string& name, Warnings* warnings = nullptr);

// The captions of the ticked apertures, or of the ticked speeds.
std::vector<std::string> tickedCaptions(const Ticks& ticks, bool apertures);

// "apertures" and "speeds": the ticked captions.
void addTicks(JsonObject& object, const Ticks& ticks);

// The ticked captions, apertures and speeds each on a labelled line.
void printTicks(const Ticks& ticks, Output& out);

} // namespace quillora::cli
