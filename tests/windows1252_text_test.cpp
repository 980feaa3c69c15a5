// The Windows-1252 edge between the tool's bytes and the window's text.
#include "gui/Windows1252Text.h"

#include <gtest/gtest.h>

using namespace quillora;

TEST(Windows1252Text, everyByteDecodesToOneCharacterAndEncodesBackToItself)
{
    std::string all;
    for (int byte = 0; byte < 256; ++byte)
        all.push_back(static_cast<char>(byte));
    const QString text = fromBytes(all);
    // One UTF-16 unit for each byte. The zero byte is among them, so the text must not end there.
    ASSERT_EQ(text.size(), 256);
    std::string back;
    // The encoded bytes are compared only if the call reports success.
    ASSERT_TRUE(toBytes(text, back));
    EXPECT_EQ(back, all);
}

TEST(Windows1252Text, decodesTheSpecialRangeAndKeepsTheUndefinedBytes)
{
    const struct {
        unsigned char byte;
        char16_t character;
    } cases[] = {
        {0x41, u'A'},      {0x80, u'\u20AC'}, {0x81, u'\u0081'}, {0x8A, u'\u0160'},
        {0x8D, u'\u008D'}, {0x8F, u'\u008F'}, {0x90, u'\u0090'}, {0x92, u'\u2019'},
        {0x9D, u'\u009D'}, {0x9F, u'\u0178'}, {0xA0, u'\u00A0'}, {0xAC, u'\u00AC'},
        {0xE9, u'\u00E9'}, {0xFF, u'\u00FF'}, {0x00, u'\0'},
    };
    for (const auto& c : cases) {
        // Built with a length of 1, so that the byte 0x00 gives a string of one character and not
        // an empty one.
        const std::string byte(1, static_cast<char>(c.byte));
        EXPECT_EQ(fromBytes(byte), QString(QChar(c.character))) << int(c.byte);
    }
}

TEST(Windows1252Text, refusesCharactersWithoutAByte)
{
    // The last text begins with letters that can be stored: one character without a byte is enough
    // to refuse the whole.
    const QString refused[] = {
        QString(QChar(u'\u0080')), // a C1 code point whose byte stands for the euro sign
        QString(QChar(u'\u03A9')), // Greek capital omega
        QString::fromUtf8("caf\xC3\xA9 \xF0\x9F\x93\xB7"), // a camera emoji beyond the BMP
    };
    for (const QString& text : refused) {
        std::string bytes;
        EXPECT_FALSE(toBytes(text, bytes)) << text.toStdString();
        // isEncodable() has to give the same answer as toBytes(), without producing bytes.
        EXPECT_FALSE(isEncodable(text));
    }
    std::string bytes;
    EXPECT_TRUE(toBytes(QString::fromUtf8("\xE2\x82\xAC caf\xC3\xA9"), bytes));
    // Nine bytes of UTF-8 become six: the euro sign shrinks from three bytes to one and the
    // accented letter from two to one.
    EXPECT_EQ(bytes, "\x80 caf\xE9");
}
