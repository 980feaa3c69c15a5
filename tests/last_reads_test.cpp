// What the window remembers of each name between a read of the store and a
// SAVE or DELETE.
#include "app/LastReads.h"

#include <gtest/gtest.h>

using namespace quillora;

TEST(LastReads, aNameGivesTheValueReadLast)
{
    LastReads reads;
    reads.listed("A", "1");
    reads.listed("", "empty");
    reads.listed("AB", "");
    reads.listed("B", "2");
    reads.listed("A", "3");
    const struct {
        const char* name;
        std::optional<std::string> value;
    } listed[] = {
        {"A", "3"}, {"B", "2"},          {"", "empty"},
        {"AB", ""}, {"a", std::nullopt}, {"A;", std::nullopt},
    };
    for (const auto& c : listed)
        EXPECT_EQ(reads.of(c.name), c.value) << c.name;

    reads.shown("B", "shown");
    EXPECT_EQ(reads.of("B"), "shown");
    EXPECT_EQ(reads.of("A"), "3");
    reads.clear();
    EXPECT_EQ(reads.of("B"), std::nullopt);
    EXPECT_EQ(reads.of("A"), std::nullopt);
}
