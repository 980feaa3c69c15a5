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

} // namespace quillora::cli
