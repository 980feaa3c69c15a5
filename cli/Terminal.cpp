#include "Terminal.h"

#include "platform/Errors.h"
#include "platform/Windows1252.h"

#include <clocale>
#include <langinfo.h>
#include <string_view>

namespace quillora::cli {

bool terminalIsUtf8()
{
    if (std::setlocale(LC_CTYPE, "") == nullptr)
        return false;
    return std::string_view(nl_langinfo(CODESET)) == "UTF-8";
}

std::string argumentBytes(const std::string& argument, bool utf8, const std::string& what)
{
    if (!utf8)
        return argument;
    std::string why;
    std::optional<std::string> bytes = utf8ToWindows1252(argument, &why);
    if (!bytes)
        throw RefusalError(what + " " + why);
    return *std::move(bytes);
}

std::string pathForMessages(const std::string& path, bool utf8)
{
    if (!utf8)
        return path;
    if (std::optional<std::string> bytes = utf8ToWindows1252(path))
        return *std::move(bytes);
    std::string shown = path;
    for (char& c : shown)
        if (static_cast<unsigned char>(c) >= 0x80)
            c = '?';
    return shown;
}

std::string escapedControls(std::string_view text, bool utf8)
{
    const auto isControl = [utf8](unsigned char c) {
        if (c == '\n' || c == '\t')
            return false;
        if (c < 0x20 || c == 0x7F)
            return true;
        if (c < 0x80 || c > 0x9F)
            return false;
        // As UTF-8, the range is Windows-1252's printable characters (the euro
        // sign, quotes ...), but for the five bytes it leaves undefined.
        return !utf8 || c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D;
    };
    std::string escaped;
    escaped.reserve(text.size());
    for (const char byte : text) {
        const auto c = static_cast<unsigned char>(byte);
        if (!isControl(c)) {
            escaped += byte;
        } else if (c == 0x1B) {
            escaped += "\\e";
        } else {
            constexpr char kHex[] = "0123456789abcdef";
            escaped += "\\x";
            escaped += kHex[c >> 4];
            escaped += kHex[c & 0xF];
        }
    }
    return escaped;
}

} // namespace quillora::cli
