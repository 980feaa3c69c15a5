// The two ways quillora-cli prints what a command read or changed: the text
// report, in labelled lines as the window shows things, and one JSON document
// (Json.h) for scripts.
#pragma once

#include "Output.h"
#include "Results.h"

namespace quillora::cli {

void printText(const Result& result, Output& out);
void printJson(const Result& result, Output& out);

} // namespace quillora::cli
