/*
 * Checks against a table of messages that the text for an error box gains a period by the code of
 * its last character alone.
 */
#include "platform/Errors.h"

#include <gtest/gtest.h>

using namespace quillora;

TEST(ErrorBoxText, appendsAPeriodOnlyAfterACharacterAboveThePeriod)
{
    struct Case {
        std::string message;
        std::string shown;
    };
    // '?' (0x3F) and ':' (0x3A) lie above the period (0x2E) and get one; '!' (0x21) and ')' (0x29)
    // lie below.
    const Case cases[] = {
        {"Fichier introuvable", "Fichier introuvable."},
        {"Erreur E/S 32", "Erreur E/S 32."},
        {"Saved.", "Saved."},
        {"Why?", "Why?."},
        {"list:", "list:."},
        {"(done)", "(done)"},
        {"stop!", "stop!"},
        {"a, b,", "a, b,"},
        {"dash-", "dash-"},
        {"quote\"", "quote\""},
        {"space ", "space "},
        {"slash/", "slash/."},   // 0x2F, the first code above the period
        {"Caf\xE9", "Caf\xE9."}, // compared as unsigned: 0xE9 is above 0x2E
        {"mark\xAC", "mark\xAC."},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorBoxText(c.message), c.shown) << c.message;
}
