// The two reports of what a command read or changed: labelled lines as the
// window shows things, and one JSON document (Json.h) for scripts.
#pragma once

#include "Output.h"
#include "Results.h"

#include <string>
#include <string_view>

namespace quillora::cli {

// The report of one command, in text or JSON.
class Report : public Pieces {
public:
    Report(Output& out, bool json) : out_(out), json_(json) {}

    // Text is written at once; JSON gathers the names into the document's
    // array.
    void listed(std::string_view name) override;
    // Byte for byte, ended by CR LF.
    void exported(std::string_view line) override;

    // What the command read or changed, once it is done.
    void print(const Result& result);

private:
    Output& out_;
    bool json_;
    std::string listedJson_;
};

void printText(const Result& result, Output& out);
// listed: the members of a list's array, as listed() gathered them.
void printJson(const Result& result, Output& out, std::string_view listed = {});
// {"name": ..., "nameHex": ...}
std::string jsonName(std::string_view name);

} // namespace quillora::cli
