#include "Terminal.h"

#include "platform/Errors.h"
#include "platform/Windows1252.h"

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <langinfo.h>
#include <string_view>

namespace quillora::cli {

namespace {

// A character set by its name, as nl_langinfo or a locale's name gives it
// ("UTF-8", "utf8", "ISO-8859-15", "ANSI_X3.4-1968").
Charset charsetNamed(std::string_view name)
{
    std::string plain;
    for (const char c : name)
        if (c != '-' && c != '_')
            plain += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (plain == "utf8")
        return Charset::Utf8;
    if (plain == "iso88591" || plain == "iso885915" || plain == "cp1252" || plain == "windows1252")
        return Charset::Latin1;
    return Charset::Other;
}

} // namespace

Charset terminalCharset()
{
    if (std::setlocale(LC_CTYPE, "") != nullptr)
        return charsetNamed(nl_langinfo(CODESET));
    // A locale that is named but not installed here (as SSH passes on a
    // desktop's): the terminal still shows what its name says.
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value == nullptr || *value == '\0')
            continue;
        const std::string_view locale = value;
        const std::size_t dot = locale.find('.');
        if (dot == std::string_view::npos)
            return Charset::Other;
        return charsetNamed(locale.substr(dot + 1, locale.find('@', dot) - dot - 1));
    }
    return Charset::Other;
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
