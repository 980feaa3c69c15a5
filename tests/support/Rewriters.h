// Line rewriters that tests hand to rewriteFile.
#pragma once

#include "linefile/LineFile.h"

#include <cctype>
#include <string>
#include <string_view>

namespace quillora::test {

inline void copyLines(std::string_view line, LineFile& out)
{
    out.writeLine(line);
}

inline void upperCase(std::string_view line, LineFile& out)
{
    std::string upper(line);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    out.writeLine(upper);
}

} // namespace quillora::test
