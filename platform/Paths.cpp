/*
 * Splits, converts and compares paths purely as text, without asking the file system.
 */
#include "Paths.h"

#include <algorithm>

namespace quillora {

std::string nativePath(const std::string& path)
{
    std::string native = path;
    for (char& c : native) {
        if (c == '\\')
            c = '/';
    }
    return native;
}

std::string directoryOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // For "/a", substr would give an empty string instead of the root.
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string fileNameOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    // A trailing slash leaves an empty name: "APP/" gives "".
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool sameIgnoringCase(const std::string& a, const std::string& b)
{
    // Independent of the locale; bytes outside A to Z must match exactly.
    const auto lower = [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    // The size check comes first because std::equal reads as many characters from b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

} // namespace quillora
