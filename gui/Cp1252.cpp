/*
 * Converts between Windows-1252 bytes and QString, and keeps text without such bytes out of input
 * fields. One table serves both directions for 0x80 to 0x9F; all other bytes equal their Unicode
 * values. Every byte decodes, but not every character encodes, so only the way to bytes can fail.
 */
#include "Cp1252.h"

#include <array>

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

char16_t decode(unsigned char byte)
{
    if (byte >= kFirstSpecial && byte < kFirstLatin1)
        return kSpecials[byte - kFirstSpecial];
    return byte;
}

// The byte of a character, or -1 when it has none.
int encode(char16_t character)
{
    // U+0080 to U+009F must go through the table: U+0081 is found at index 1 and gives 0x81, while
    // U+0080 is not there and gives -1.
    if (character < kFirstSpecial || (character >= kFirstLatin1 && character <= 0xFF))
        return character;
    for (unsigned i = 0; i < kSpecials.size(); ++i) {
        if (kSpecials[i] == character)
            return static_cast<int>(kFirstSpecial + i);
    }
    return -1;
}

} // namespace

QString fromBytes(std::string_view bytes)
{
    QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    QChar* out = text.data();
    // Without the cast, a signed char such as 0xE9 would turn negative before decoding.
    for (char byte : bytes)
        *out++ = QChar(decode(static_cast<unsigned char>(byte)));
    return text;
}

// On false, `out` holds just the characters before the one that failed.
bool toBytes(const QString& text, std::string& out)
{
    out.clear();
    out.reserve(static_cast<std::size_t>(text.size()));
    for (QChar character : text) {
        const int byte = encode(character.unicode());
        if (byte < 0)
            return false;
        out.push_back(static_cast<char>(byte));
    }
    return true;
}

bool isEncodable(const QString& text)
{
    for (QChar character : text) {
        if (encode(character.unicode()) < 0)
            return false;
    }
    return true;
}

// Invalid, not Intermediate, makes a Qt input field reject the edit at once.
QValidator::State Cp1252Validator::validate(QString& input, int&) const
{
    return isEncodable(input) ? Acceptable : Invalid;
}

} // namespace quillora
