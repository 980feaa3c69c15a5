/*
 * Checks how a row of ticks and a remark become one stored string and are recovered from it. A
 * table of values runs through the split, each row naming the ticks and remark it must yield, and
 * the helpers in the unnamed namespace build those expected ticks. Short or irregular values must
 * split too, with no error.
 */
#include "store/ConfigurationValue.h"

#include "capabilities/Capabilities.h"

#include <gtest/gtest.h>

using namespace quillora;

namespace {

// Indexes count from 1, so {1, 2} sets ticks[0] and ticks[1]; a 0 would wrap round to a huge
// index.
Ticks ticksOf(std::initializer_list<std::size_t> indexes)
{
    Ticks ticks{};
    for (const std::size_t index : indexes)
        ticks[index - 1] = true;
    return ticks;
}

Ticks allTicked()
{
    Ticks ticks;
    ticks.fill(true);
    return ticks;
}

} // namespace

TEST(ConfigurationValue, configurationValuesAreBuiltAndTakenApartAsTheWindowDoes)
{
    Ticks config1{};
    // Gives 14 ticks, 6 blanks (n from 15 to 20) and 14 ticks again: the 34 flags of the string
    // below.
    for (std::size_t n = 1; n <= kCapabilityCount; ++n)
        config1[n - 1] = n <= 14 || n >= 21;
    const std::string stored = "XXXXXXXXXXXXXX......XXXXXXXXXXXXXX;tripod only";
    EXPECT_EQ(buildConfigurationValue(config1, "tripod only"), stored);
    EXPECT_EQ(buildConfigurationValue(Ticks{}, ""), std::string(34, '.') + ";");

    struct Case {
        std::string value;
        Ticks ticks;
        std::string remark;
    };
    const Case cases[] = {
        {stored, config1, "tripod only"},
        {"XX" + std::string(32, '.') + ";a;b", ticksOf({1, 2}), "a;b"},
        {"XXX", ticksOf({1, 2, 3}), ""},              // no ";": no remark
        {"", Ticks{}, ""},                            //
        {"xX.X", ticksOf({2, 4}), ""},                // only a capital X ticks
        {"X;XX", ticksOf({1, 3, 4}), "XX"},           // flags count over the whole value
        {std::string(34, '.') + "X;r", Ticks{}, "r"}, // a 35th character takes no part
        {std::string(34, 'X') + ";\xE9\xAC", allTicked(), "\xE9\xAC"},
    };
    for (const auto& c : cases) {
        const ConfigurationParts parts = splitConfigurationValue(c.value);
        EXPECT_EQ(parts.ticks, c.ticks) << c.value;
        EXPECT_EQ(parts.remark, c.remark) << c.value;
    }
    EXPECT_EQ(capabilityFlags(ticksFromFlags("X.X")), "X.X" + std::string(31, '.'));
}
