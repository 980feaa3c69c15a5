/*
 * Converts text between Windows-1252 bytes and UTF-8 one character at a time, with a Unicode code
 * point as the step between. Towards UTF-8, a byte is decoded by the table or by its own value,
 * then appended as one to three bytes. The other way, a sequence is read and checked, then matched
 * against the same table, and the first character that is malformed or has no byte ends the
 * conversion. Both directions share that one constant table, so a change to it alters both.
 */
#include "Windows1252.h"

#include <array>
#include <cstdio>

namespace quillora {

namespace {

constexpr unsigned kFirstSpecial = 0x80;
constexpr unsigned kFirstLatin1 = 0xA0;

// Bytes 0x80 to 0x9F. The undefined ones keep their own value.
constexpr std::array<char16_t, kFirstLatin1 - kFirstSpecial> kSpecials = {
    u'\u20AC', u'\u0081', u'\u201A', u'\u0192', u'\u201E', u'\u2026', u'\u2020', u'\u2021',
    u'\u02C6', u'\u2030', u'\u0160', u'\u2039', u'\u0152', u'\u008D', u'\u017D', u'\u008F',
    u'\u0090', u'\u2018', u'\u2019', u'\u201C', u'\u201D', u'\u2022', u'\u2013', u'\u2014',
    u'\u02DC', u'\u2122', u'\u0161', u'\u203A', u'\u0153', u'\u009D', u'\u017E', u'\u0178',
};

// Has no four-byte form: its caller passes only what decodeWindows1252 gives, at most U+2122.
// U+20AC becomes E2 82 AC.
void appendUtf8(char32_t c, std::string& out)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The next character of UTF-8 text at `at`, which moves past it; nothing
// for a sequence that is not well-formed (overlong, surrogate, beyond U+10FFFF).
std::optional<char32_t> nextUtf8(std::string_view text, std::size_t& at)
{
    // The lead byte is read unchecked, so at must be below text.size().
    const auto lead = static_cast<unsigned char>(text[at++]);
    if (lead < 0x80)
        return lead;
    std::size_t length = 0;
    char32_t c = 0;
    // The smallest value that needs this length: C0 80 gives 0, below 0x80, and is refused as
    // overlong.
    char32_t least = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 1;
        c = lead & 0x1F;
        least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 2;
        c = lead & 0x0F;
        least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 3;
        c = lead & 0x07;
        least = 0x10000;
    } else {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < length; ++i, ++at) {
        if (at == text.size())
            return std::nullopt;
        const auto next = static_cast<unsigned char>(text[at]);
        if ((next & 0xC0) != 0x80)
            return std::nullopt;
        c = (c << 6) | (next & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return std::nullopt;
    return c;
}

} // namespace

char16_t decodeWindows1252(unsigned char byte)
{
    if (byte >= kFirstSpecial && byte < kFirstLatin1)
        return kSpecials[byte - kFirstSpecial];
    return byte;
}

int encodeWindows1252(char32_t character)
{
    if (character < kFirstSpecial || (character >= kFirstLatin1 && character <= 0xFF))
        return static_cast<int>(character);
    // U+0080 to U+009F are searched too, not passed through: U+0081 is entry 1 and gives 0x81,
    // while U+0085 has no entry and gives -1.
    for (unsigned i = 0; i < kSpecials.size(); ++i) {
        if (kSpecials[i] == character)
            return static_cast<int>(kFirstSpecial + i);
    }
    return -1;
}

std::string windows1252ToUtf8(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (char byte : bytes)
        appendUtf8(decodeWindows1252(static_cast<unsigned char>(byte)), text);
    return text;
}

std::optional<std::string> utf8ToWindows1252(std::string_view text, std::string* why)
{
    std::string bytes;
    // Enough for the whole result, as a character takes at least one byte of UTF-8.
    bytes.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        // nextUtf8 moves at even when it fails, so the message needs the start, counted from 1.
        const std::size_t start = at;
        const std::optional<char32_t> c = nextUtf8(text, at);
        if (!c) {
            if (why != nullptr)
                *why = "is not valid UTF-8 text at byte " + std::to_string(start + 1);
            return std::nullopt;
        }
        const int byte = encodeWindows1252(*c);
        if (byte < 0) {
            if (why != nullptr) {
                char code[16];
                std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(*c));
                *why = std::string("holds the character ") + code +
                       ", which Windows-1252 cannot store";
            }
            return std::nullopt;
        }
        bytes += static_cast<char>(byte);
    }
    return bytes;
}

} // namespace quillora
