// The Windows-1252 table and its UTF-8 text, shared by the window and the
// command-line program.
#include "platform/Windows1252.h"

#include <gtest/gtest.h>

using namespace quillora;

// Sends all 256 byte values through both directions at once. A byte that had no character, or
// shared one with another byte, would not come back as itself.
TEST(Windows1252Table, everyByteIsOneUtf8CharacterThatEncodesBackToIt)
{
    std::string all;
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // not end.
    for (int byte = 0; byte < 256; ++byte)
        all.push_back(static_cast<char>(byte));
    EXPECT_EQ(utf8ToWindows1252(windows1252ToUtf8(all)), all);
    const struct {
        std::string byte;
        std::string utf8;
    } cases[] = {
        {"A", "A"},           {"\x80", "\u20AC"},   {"\x81", "\xC2\x81"}, {"\x8D", "\xC2\x8D"},
        {"\x8F", "\xC2\x8F"}, {"\x90", "\xC2\x90"}, {"\x9D", "\xC2\x9D"}, {"\x9F", "\u0178"},
        {"\xA0", "\u00A0"},   {"\xE9", "\u00E9"},   {"\xFF", "\u00FF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(windows1252ToUtf8(c.byte), c.utf8) << c.utf8;
}

TEST(Windows1252Table, refusesInvalidUtf8AndCharactersWithoutAByte)
{
    // Each text comes with the exact message expected for it. Positions count from 1: in "caf\xC3"
    // the lead byte without its continuation is byte 4.
    const struct {
        std::string text;
        std::string why;
    } cases[] = {
        {"\u03A9", "holds the character U+03A9, which Windows-1252 cannot store"},
        {"a\xC2\x80", "holds the character U+0080, which Windows-1252 cannot store"},
        {"\xF0\x9F\x93\xB7", "holds the character U+1F4F7, which Windows-1252 cannot store"},
        {"caf\xC3", "is not valid UTF-8 text at byte 4"},
        {"\xE9", "is not valid UTF-8 text at byte 1"},
        {"\xC0\x80", "is not valid UTF-8 text at byte 1"},     // overlong
        {"\xED\xA0\x80", "is not valid UTF-8 text at byte 1"}, // a surrogate
        {"\xF4\x90\x80\x80", "is not valid UTF-8 text at byte 1"},
    };
    for (const auto& c : cases) {
        std::string why;
        // A refusal gives no partial result, even when the text begins with characters that could
        // be stored, such as the "a" before U+0080.
        EXPECT_EQ(utf8ToWindows1252(c.text, &why), std::nullopt) << c.why;
        EXPECT_EQ(why, c.why);
    }
}
