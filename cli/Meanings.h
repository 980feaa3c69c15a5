// The plain meaning of the window's French file messages, which quillora-cli
// adds to them for a user at a terminal.
#pragma once

#include <string>
#include <string_view>

namespace quillora::cli {

enum class Language { English, French };

// The language of messages from the environment: LC_ALL, else LC_MESSAGES,
// else LANG (the first one set and not empty); French for "fr" and "fr_*".
Language messageLanguage();

// How the tool's own French texts reach the terminal: as they are (turned
// into UTF-8 where the terminal is), or in ASCII, their accents dropped, for
// a terminal that is not UTF-8 and would show Windows-1252 bytes as garbage.
enum class Letters { AsTheyAre, Ascii };

// A Windows-1252 text in ASCII: each accented letter as its letter alone,
// "?" for any other byte beyond ASCII.
std::string asciiLetters(std::string_view text);

// `message` (Windows-1252) with the meaning of each French file message in it,
// in `language`, added in parentheses after it, before any period that ends
// it: "Erreur E/S 112" becomes "Erreur E/S 112 (no space left on the
// device)". The window shows the messages as they are. A French
// text gets none in French: it says what it means already. Only the tool's
// own texts take `letters`: a name in the message keeps its bytes.
std::string withMeanings(std::string_view message, Language language,
                         Letters letters = Letters::AsTheyAre);

} // namespace quillora::cli
