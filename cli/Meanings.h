// The plain meaning of the window's French file messages, for a user at a
// terminal: "Erreur E/S 112" becomes "Erreur E/S 112 (no space left on the
// device)". The window shows the messages as they are; quillora-cli adds the
// meaning, in French where the locale's language is French, else in English.
#pragma once

#include <string>
#include <string_view>

namespace quillora::cli {

enum class Language { English, French };

// The language of messages from the environment: LC_ALL, else LC_MESSAGES,
// else LANG (the first one set and not empty); French for "fr" and "fr_*".
Language messageLanguage();

// `message` (Windows-1252) with the meaning of each French file message in it
// added in parentheses after it, before any period that ends it. A French
// text gets none in French: it says what it means already.
std::string withMeanings(std::string_view message, Language language);

} // namespace quillora::cli
