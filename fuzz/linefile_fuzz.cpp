// Arbitrary bytes as a text file: reading must match a small independent model
// of the line rules, and a rewrite must write exactly those lines back.
#include "FuzzSupport.h"
#include "linefile/Rewrite.h"

#include <cstdint>
#include <vector>

using namespace quillora;

namespace {

// The line rules, written plainly: the first 0x1A ends the file, a CR ends a
// line and takes a directly following LF with it; a last line without an end
// still counts, an empty one does not.
std::vector<std::string> modelLines(std::string bytes)
{
    bytes = bytes.substr(0, bytes.find('\x1A'));
    std::vector<std::string> lines;
    std::string current;
    bool pending = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r') {
            lines.push_back(current);
            current.clear();
            pending = false;
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
        } else {
            current += bytes[i];
            pending = true;
        }
    }
    if (pending)
        lines.push_back(current);
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::enterScratchDirectory();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    fuzz::writeBytes("f.txt", bytes);
    const std::vector<std::string> expected = modelLines(bytes);

    std::vector<std::string> lines;
    LineFile file;
    file.openRead("f.txt");
    while (!file.atEnd())
        lines.push_back(file.readLine());
    file.close();
    if (lines != expected)
        __builtin_trap();

    rewriteFile("f.txt", "f.tmp",
                [](std::string_view line, LineFile& out) { out.writeLine(line); });
    std::string written;
    for (const auto& line : expected)
        written += line + "\r\n";
    if (fuzz::readBytes("f.txt") != written)
        __builtin_trap();
    return 0;
}
