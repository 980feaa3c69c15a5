#include "capabilities/Capabilities.h"
#include "host/Encodings.h"

#include <gtest/gtest.h>
#include <random>

using namespace quillora;

namespace {

Ticks allTicked()
{
    Ticks ticks;
    ticks.fill(true);
    return ticks;
}

int templateByte(std::size_t byte)
{
    return std::stoi(std::string(maskTemplate.substr(2 * byte, 2)), nullptr, 16);
}

} // namespace

// The template holds each capability's value, worked out from its caption, so
// this shows every caption standing at the index of its mask bytes.
TEST(Capabilities, captionsAgreeWithTheValuesInTheMaskTemplate)
{
    constexpr std::size_t kSecondByte = 14; // byte n + 14 for index n
    for (std::size_t n = 1; n <= kCapabilityCount; ++n) {
        SCOPED_TRACE(n);
        const std::string_view caption = capabilityCaption(n);
        EXPECT_NE(isAperture(n), isShutterSpeed(n));
        EXPECT_EQ(isAperture(n) ? apertureIndex(caption) : shutterSpeedIndex(caption), n);
        std::string number(caption);
        if (isAperture(n)) {
            std::erase(number, ',');
            EXPECT_EQ(templateByte(n - 1), std::stoi(number));
        } else if (caption.ends_with('s')) {
            EXPECT_EQ(templateByte(n - 1), 0);
            EXPECT_EQ(templateByte(n + kSecondByte), 0x80 + std::stoi(number));
        } else {
            const int speed = std::stoi(number);
            EXPECT_EQ(templateByte(n - 1), speed / 100);
            if (speed < 500) {
                EXPECT_EQ(templateByte(n + kSecondByte), speed % 100);
            }
        }
    }
    EXPECT_FALSE(isAperture(0) || isShutterSpeed(0) || isShutterSpeed(35));
    EXPECT_EQ(apertureIndex("1,4"), 2u);
    EXPECT_EQ(apertureIndex("2"), 3u); // "2", "4" and "8" name an aperture and a speed
    EXPECT_EQ(shutterSpeedIndex("2"), 27u);
    EXPECT_EQ(apertureIndex("8000"), 0u);
    EXPECT_EQ(shutterSpeedIndex("91"), 0u);
    for (const char* unknown : {"3", "1.4", "14", "", "91 ", "1/60"})
        EXPECT_EQ(apertureIndex(unknown) + shutterSpeedIndex(unknown), 0u) << unknown;
}

TEST(Capabilities, everyMaskThatAnApplyWritesReadsBackAsItsTicks)
{
    // Each capability alone changes the mask: none has only 00 bytes in the template.
    for (std::size_t i = 0; i < kCapabilityCount; ++i) {
        Ticks one{};
        one[i] = true;
        EXPECT_EQ(ticksFromMask(capabilityMask(one)), one) << i + 1;
        Ticks allButOne = allTicked();
        allButOne[i] = false;
        EXPECT_EQ(ticksFromMask(capabilityMask(allButOne)), allButOne) << i + 1;
    }
    EXPECT_EQ(ticksFromMask(maskTemplate), allTicked());
    EXPECT_EQ(ticksFromMask(std::string(98, '0')), Ticks{});
    std::mt19937 random(34);
    for (int round = 0; round < 1000; ++round) {
        Ticks ticks;
        for (bool& tick : ticks)
            tick = (random() & 1) != 0;
        ASSERT_EQ(ticksFromMask(capabilityMask(ticks)), ticks);
    }
}

TEST(Capabilities, aMaskThatNoTicksGiveIsNotDecoded)
{
    const std::string full(maskTemplate);
    const auto with = [&](std::size_t digit, std::string_view digits) {
        std::string mask = full;
        mask.replace(digit - 1, digits.size(), digits);
        return mask;
    };
    const std::string cases[] = {
        full.substr(1), // 97 digits
        full + "00",    // 100 digits
        with(3, "0e"),  // a small hex digit
        with(1, "FF"),  // neither 00 nor the template's 01
        with(39, "00"), // "250" with its first byte cleared only
        with(69, "00"), // ... or its second byte only
        with(59, "01"), // byte 29, always 00
        with(1, "0G"),  // not hex
    };
    for (const auto& mask : cases)
        EXPECT_EQ(ticksFromMask(mask), std::nullopt) << mask;
}

TEST(Capabilities, nameCodesDecodeToTheCharactersTheyStandFor)
{
    struct Case {
        std::string code;
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {nameCode("Config1"), "CONFIG1 "},
        {nameCode("abc"), "ABC     "},
        {nameCode(""), "        "},
        {nameCode("Portrait2005"), "PORTRAIT"},
        {nameCode("x;\xE9\x7F~<>"), "X  \x7F~<> "},
        {nameCode("\\|=@?_^:"), "\\|=@?_^:"},
        {"4000000000000000", std::nullopt}, // symbol 0x40: past the alphabet
        {"0a0b0c2424242424", std::nullopt}, // small hex digits
        {"0A0B0C242424242", std::nullopt},  // 15 digits
        {"0A0B0C24242424 4", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodeNameCode(c.code), c.name) << c.code;
}
