// The commands of quillora-cli, each a thin layer over the store and
// host-file operations that the window calls.
#pragma once

#include "Arguments.h"
#include "Results.h"

#include <string>
#include <vector>

namespace quillora::cli {

// What in the store reads otherwise than its editor meant (storeWarnings).
using Warnings = std::vector<std::string>;

// Runs the command and gives back what it read or changed (Results.h), which
// the reports print. Failures and refusals are raised (EInOutError,
// RefusalError) with the message to show. The commands that read the store
// to report on it (list, show, status) also gather into warnings what in it
// reads otherwise than its editor meant. List and export hand what they read
// to pieces as they read it.
Result runCommand(const Invocation& invocation, Warnings& warnings, Pieces& pieces);

// Raises RefusalError when the result, once reported, still fails the
// command: a status that found the host file not as an apply leaves it.
void refuseWhatWasFound(const Result& result);

} // namespace quillora::cli
