// The text of the terminal: what the locale's character set makes of the
// tool's Windows-1252 bytes.
#pragma once

#include <string>
#include <string_view>

namespace quillora::cli {

// The character set of the terminal: UTF-8, where arguments are UTF-8 text
// and everything printed is turned into UTF-8; one that shows the accented
// letters of Windows-1252 bytes as they are (ISO-8859-1, ISO-8859-15,
// CP1252); or another (C, POSIX: ASCII). Outside UTF-8, bytes pass through
// unchanged.
enum class Charset { Utf8, Latin1, Other };

// Takes the locale from the environment (LC_ALL, LC_CTYPE, LANG), also where
// it is named but not installed: its name then says the character set.
Charset terminalCharset();

// The bytes of an argument given as terminal text; raises RefusalError, with
// `what` ("The name") in the message, when it is not valid UTF-8 or holds a
// character that Windows-1252 cannot store.
std::string argumentBytes(const std::string& argument, bool utf8, const std::string& what);

// A path given on the command line, as the tool's messages show it: its
// Windows-1252 bytes where it has them, else with "?" for each byte beyond ASCII.
std::string pathForMessages(const std::string& path, bool utf8);

// Text with its control characters escaped for a terminal: C0 controls but
// line feed and tab, DEL, and the bytes 0x80 to 0x9F that are controls where
// they reach the terminal (all of them as raw bytes; as UTF-8, those that
// Windows-1252 leaves undefined).
std::string escapedControls(std::string_view text, bool utf8);

} // namespace quillora::cli
