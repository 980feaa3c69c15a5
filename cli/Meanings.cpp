#include "Meanings.h"

#include "platform/Errors.h"

#include <cstdlib>
#include <optional>

namespace quillora::cli {

namespace {

// Every code the tool gives a file failure, with its meaning. The messages
// of codes 2 to 5 and 100, 101, 106 are French texts of their own; the others
// read "Erreur E/S CODE".
struct Meaning {
    int code;
    std::string_view english;
    std::string_view french; // Windows-1252
};

constexpr Meaning kMeanings[] = {
    {2, "file not found", "fichier introuvable"},
    {3, "path not found: a directory on the way is missing", "chemin introuvable"},
    {4, "too many open files", "trop de fichiers ouverts"},
    {5, "access denied", "acc\xE8s refus\xE9"},
    {6, "invalid file handle", "descripteur de fichier incorrect"},
    {8, "not enough memory", "m\xE9moire insuffisante"},
    {17, "not the same device", "pas le m\xEAme p\xE9riph\xE9rique"},
    {31, "the system call failed",
     "l'appel syst\xE8me a \xE9"
     "chou\xE9"},
    {32, "the file is in use by another program or another Quillora",
     "fichier utilis\xE9 par un autre programme ou un autre Quillora"},
    {80, "the file exists", "le fichier existe d\xE9j\xE0"},
    {87, "invalid parameter", "param\xE8tre incorrect"},
    {100, "read past the end of the file", "lecture au-del\xE0 de la fin du fichier"},
    {101, "the disk is full", "disque plein"},
    {103, "file not open", "fichier non ouvert"},
    {104, "file not open for reading", "fichier non ouvert en lecture"},
    {105, "file not open for writing",
     "fichier non ouvert en \xE9"
     "criture"},
    {106, "invalid number", "nombre incorrect"},
    {112, "no space left on the device", "plus de place sur le p\xE9riph\xE9rique"},
    {145, "the directory is not empty", "r\xE9pertoire non vide"},
    {170, "the resource is busy",
     "ressource occup\xE9"
     "e"},
    {206, "the file name is too long", "nom de fichier trop long"},
    {223, "the file is too large", "fichier trop grand"},
    {1117, "input/output error on the device",
     "erreur d'entr\xE9"
     "e/sortie du p\xE9riph\xE9rique"},
    {1921, "the name cannot be resolved: too many symbolic links",
     "nom insoluble : trop de liens symboliques"},
};

constexpr std::string_view kCodePrefix = "Erreur E/S ";

// The meaning of an error code ("no space left on the device"), in
// Windows-1252; empty for a code that the table does not hold.
std::string_view codeMeaning(int code, Language language)
{
    for (const Meaning& entry : kMeanings)
        if (entry.code == code)
            return language == Language::French ? entry.french : entry.english;
    return {};
}

// The French text at `at` in `message` (one of the messages with a text of
// their own), and its code; nothing when none starts there.
std::optional<std::pair<int, std::size_t>> frenchTextAt(std::string_view message, std::size_t at)
{
    for (const Meaning& entry : kMeanings) {
        const std::string text = inOutMessage(entry.code);
        if (text.compare(0, kCodePrefix.size(), kCodePrefix) == 0)
            continue;
        if (message.substr(at, text.size()) == text)
            return std::make_pair(entry.code, text.size());
    }
    return std::nullopt;
}

} // namespace

std::string asciiLetters(std::string_view text)
{
    // The letters of 0xC0 to 0xFF without their accents; "?" for the signs.
    constexpr std::string_view kBase = "AAAAAAACEEEEIIIIDNOOOOO?OUUUUYTs"
                                       "aaaaaaaceeeeiiiidnooooo?ouuuuyty";
    std::string ascii(text);
    for (char& c : ascii) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0xC0)
            c = kBase[byte - 0xC0];
        else if (byte >= 0x80)
            c = '?';
    }
    return ascii;
}

Language messageLanguage()
{
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value == nullptr || *value == '\0')
            continue;
        const std::string_view locale = value;
        const bool french =
            locale.substr(0, 2) == "fr" &&
            (locale.size() == 2 || locale[2] == '_' || locale[2] == '.' || locale[2] == '@');
        return french ? Language::French : Language::English;
    }
    return Language::English;
}

std::string withMeanings(std::string_view message, Language language, Letters letters)
{
    const auto own = [letters](std::string_view text) {
        return letters == Letters::Ascii ? asciiLetters(text) : std::string(text);
    };
    std::string result;
    std::size_t at = 0;
    while (at < message.size()) {
        std::size_t end = at;
        std::string_view added;
        if (message.substr(at, kCodePrefix.size()) == kCodePrefix) {
            end = at + kCodePrefix.size();
            int code = 0;
            while (end < message.size() && message[end] >= '0' && message[end] <= '9' &&
                   end - at < kCodePrefix.size() + 6)
                code = code * 10 + (message[end++] - '0');
            if (end > at + kCodePrefix.size())
                added = codeMeaning(code, language);
        } else if (const auto text = frenchTextAt(message, at)) {
            end = at + text->second;
            if (language != Language::French)
                added = codeMeaning(text->first, language);
        }
        if (end == at) {
            result += message[at++];
            continue;
        }
        result += own(message.substr(at, end - at));
        if (!added.empty()) {
            result += " (";
            result += own(added);
            result += ')';
        }
        at = end;
    }
    return result;
}

} // namespace quillora::cli
