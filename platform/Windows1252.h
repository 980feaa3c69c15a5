// Windows-1252, the 8-bit text of the tool's files, names and messages, and
// its Unicode characters: one table for the window's edge and for the
// command-line program's terminal text.
//
// Every byte decodes to one character and encodes back to itself: the five
// bytes that Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D)
// stand for the C1 code points of the same value.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillora {

char16_t decodeWindows1252(unsigned char byte);

// The byte of a character, or -1 when it has none.
int encodeWindows1252(char32_t character);

// The bytes as UTF-8 text.
std::string windows1252ToUtf8(std::string_view bytes);

// UTF-8 text as bytes. Nothing, and the reason in why, when the text is not
// well-formed UTF-8 or holds a character that has no byte.
std::optional<std::string> utf8ToWindows1252(std::string_view text, std::string* why = nullptr);

} // namespace quillora
