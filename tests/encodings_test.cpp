/*
 * Checks the text codings that go into the host file's records against fixed tables and an
 * independent CRC. A name's first eight characters become sixteen hex digits, the ticks become a
 * mask of 49 bytes in hex, and a record's bytes become a CRC-16. The mask tests start from a full
 * set of ticks and clear one, so that a difference points to a single capability.
 */
#include "host/Encodings.h"

#include <boost/crc.hpp>
#include <gtest/gtest.h>
#include <random>

using namespace quillora;

namespace {

constexpr Ticks allTicked()
{
    Ticks ticks{};
    ticks.fill(true);
    return ticks;
}

Ticks allTickedBut(int index)
{
    Ticks ticks = allTicked();
    // Capability indexes count from 1 and the array from 0: index 20 clears ticks[19], and index 0
    // would fall outside.
    ticks[index - 1] = false;
    return ticks;
}

} // namespace

TEST(NameCode, codesTheFirstEightCharactersOfTheHostAlphabet)
{
    struct Case {
        std::string name;
        std::string code;
    };
    // Digits code as 00 to 09, letters of either case as 0A to 23, and a space as 24, which also
    // pads short names. "Portrait2005" stops after "Portrait": P is 10 + 15 = 25, hex 19.
    const Case cases[] = {
        {"Config1", "0C18170F12100124"},
        {"abc", "0A0B0C2424242424"},
        {"ABC", "0A0B0C2424242424"},
        {"", "2424242424242424"},
        {"Portrait2005", "19181B1D1B0A121D"},
        {"x;y", "2124222424242424"},
        {"\xE9t\xE9", "241D242424242424"},
        {"\x7F", "3E24242424242424"},
        {"09AZaz", "00090A230A232424"},
        {" !\"#$%&'", "2425262728292A2B"},
        {"()*+,-./", "2C2D2E2F30313233"},
        {":\\|=@?_^", "3435363738393A3B"},
        {"<>\x7F~", "3C3D3E3F24242424"},
        // Bytes without a symbol of their own code as a space.
        {std::string("[]`{}\x00\x1F\xFF", 8), "2424242424242424"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nameCode(c.name), c.code) << c.name;
}

TEST(CapabilityMask, clearsTheBytesOfUntickedCapabilities)
{
    struct Case {
        const char* what;
        Ticks ticks;
        std::string mask;
    };
    const Case cases[] = {
        {"all ticked", allTicked(),
         "010E021C0438080B1016202D405B5028140A0502010000000000000000000000"
         "000032193C1E0F080402818284888F9EBC"},
        {"none ticked", Ticks{}, std::string(98, '0')},
        {"index 20 (250)", allTickedBut(20),
         "010E021C0438080B1016202D405B5028140A0500010000000000000000000000000000193C1E0F0804028182"
         "84888F9EBC"},
        {"index 15 (8000)", allTickedBut(15),
         "010E021C0438080B1016202D405B0028140A0502010000000000000000000000000032193C1E0F0804028182"
         "84888F9EBC"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(capabilityMask(c.ticks), c.mask) << c.what;
}

// Each capability owns one byte (apertures, indexes 1 to 14) or two bytes
// fifteen apart (shutter speeds, 15 to 34), and no other.
TEST(CapabilityMask, eachCapabilityOwnsExactlyItsBytes)
{
    for (int index = 1; index <= 34; ++index) {
        const std::string mask = capabilityMask(allTickedBut(index));
        for (int byte = 0; byte < 49; ++byte) {
            // Index 20 owns bytes 19 and 34; index 34 owns bytes 33 and 48, the last. Bytes 29 to
            // 33 are reached from two indexes, but they are 00 in the full mask too.
            const bool owned = byte == index - 1 || (index > 14 && byte == index + 14);
            const std::string expected =
                owned ? "00" : std::string(maskTemplate.substr(2 * byte, 2));
            EXPECT_EQ(mask.substr(2 * byte, 2), expected) << "index " << index << " byte " << byte;
        }
    }
}

TEST(RecordChecksum, isCrc16Arc)
{
    EXPECT_EQ(recordChecksum(""), 0);
    EXPECT_EQ(recordChecksum("123456789"), 47933);

    // The fixed seed makes a failing round repeatable.
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> length(0, 600);
    // Drawn as int because the standard does not define this distribution for char.
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 2000; ++round) {
        std::string bytes(static_cast<std::size_t>(length(random)), '\0');
        for (char& c : bytes)
            c = static_cast<char>(byte(random));
        boost::crc_16_type oracle;
        oracle.process_bytes(bytes.data(), bytes.size());
        ASSERT_EQ(recordChecksum(bytes), oracle.checksum()) << "round " << round;

        // Fed in two pieces, the running checksum gives the same value.
        const std::size_t cut = bytes.size() / 3;
        // Lengths 0 to 2 put the cut at 0, so an empty first piece must leave the running value as
        // it was.
        RecordChecksum running;
        running.feed(std::string_view(bytes).substr(0, cut));
        running.feed(std::string_view(bytes).substr(cut));
        ASSERT_EQ(running.value(), oracle.checksum()) << "round " << round;
    }
}
