#include "Encodings.h"

#include <algorithm>
#include <array>
#include <vector>

namespace quillora {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr std::size_t kNameCodeSymbols = kNameCodeLength / 2;
constexpr int kSpaceCode = 0x24;
// Apertures have one mask byte each; every shutter speed after them also has a
// second byte, kSecondByteOffset bytes further on (those of the five fastest
// speeds are 00 in the template).
constexpr std::size_t kSecondByteOffset = 15;

static_assert(nameAlphabet.size() == 64);
static_assert(maskTemplate.size() == kMaskLength);

// The symbol code of every byte, with small letters folded onto capitals.
constexpr std::array<std::uint8_t, 256> makeSymbolCodes()
{
    std::array<std::uint8_t, 256> codes{};
    codes.fill(kSpaceCode);
    for (std::size_t i = 0; i < nameAlphabet.size(); ++i)
        codes[static_cast<unsigned char>(nameAlphabet[i])] = static_cast<std::uint8_t>(i);
    for (int c = 'a'; c <= 'z'; ++c)
        codes[c] = codes[c - 'a' + 'A'];
    return codes;
}

constexpr std::array<std::uint8_t, 256> kSymbolCodes = makeSymbolCodes();

// One step of the CRC for each possible low byte of the running value.
constexpr std::array<std::uint16_t, 256> makeCrcTable()
{
    constexpr std::uint16_t kReflectedPolynomial = 0xA001;
    std::array<std::uint16_t, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        unsigned crc = byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) != 0 ? (crc >> 1) ^ kReflectedPolynomial : crc >> 1;
        table[byte] = static_cast<std::uint16_t>(crc);
    }
    return table;
}

constexpr std::array<std::uint16_t, 256> kCrcTable = makeCrcTable();

void clearByte(std::string& mask, std::size_t byte)
{
    mask[2 * byte] = '0';
    mask[2 * byte + 1] = '0';
}

constexpr std::size_t kMaskBytes = kMaskLength / 2;

using ByteNumbers = std::vector<std::size_t>;

// For each capability, the mask bytes that unticking it clears: those of its
// bytes that are not 00 in the template. Taken from capabilityMask itself, so
// that the byte layout has one owner.
const std::array<ByteNumbers, kCapabilityCount>& capabilityBytes()
{
    static const auto bytes = [] {
        std::array<ByteNumbers, kCapabilityCount> result;
        Ticks all;
        all.fill(true);
        const std::string full = capabilityMask(all);
        for (std::size_t i = 0; i < kCapabilityCount; ++i) {
            Ticks without = all;
            without[i] = false;
            const std::string cleared = capabilityMask(without);
            for (std::size_t b = 0; b < kMaskBytes; ++b)
                if (full.compare(2 * b, 2, cleared, 2 * b, 2) != 0)
                    result[i].push_back(b);
        }
        return result;
    }();
    return bytes;
}

int upperHexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::string nameCode(std::string_view name)
{
    std::string code;
    code.reserve(kNameCodeLength);
    for (std::size_t k = 0; k < kNameCodeSymbols; ++k) {
        const int symbol =
            k < name.size() ? kSymbolCodes[static_cast<unsigned char>(name[k])] : kSpaceCode;
        code += kHexDigits[symbol >> 4];
        code += kHexDigits[symbol & 0xF];
    }
    return code;
}

std::string capabilityMask(const Ticks& ticks)
{
    std::string mask(maskTemplate);
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        if (ticks[i])
            continue;
        clearByte(mask, i);
        if (i >= kApertureCount)
            clearByte(mask, i + kSecondByteOffset);
    }
    return mask;
}

void RecordChecksum::feed(std::string_view bytes)
{
    unsigned crc = value_;
    for (const char c : bytes)
        crc = (crc >> 8) ^ kCrcTable[(crc ^ static_cast<unsigned char>(c)) & 0xFF];
    value_ = static_cast<std::uint16_t>(crc);
}

std::uint16_t recordChecksum(std::string_view bytes)
{
    RecordChecksum checksum;
    checksum.feed(bytes);
    return checksum.value();
}

std::optional<Ticks> ticksFromMask(std::string_view mask)
{
    if (mask.size() != kMaskLength)
        return std::nullopt;
    Ticks ticks{};
    for (std::size_t i = 0; i < kCapabilityCount; ++i) {
        const ByteNumbers& bytes = capabilityBytes()[i];
        ticks[i] = std::all_of(bytes.begin(), bytes.end(), [&](std::size_t b) {
            return mask.substr(2 * b, 2) == maskTemplate.substr(2 * b, 2);
        });
    }
    // Any other byte, and a capability with only some of its bytes, fails here.
    if (capabilityMask(ticks) != mask)
        return std::nullopt;
    return ticks;
}

std::optional<std::string> decodeNameCode(std::string_view code)
{
    if (code.size() != kNameCodeLength)
        return std::nullopt;
    std::string name;
    for (std::size_t k = 0; k < kNameCodeLength; k += 2) {
        const int high = upperHexDigit(code[k]);
        const int low = upperHexDigit(code[k + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        const auto symbol = static_cast<std::size_t>(high * 16 + low);
        if (symbol >= nameAlphabet.size())
            return std::nullopt;
        name += nameAlphabet[symbol];
    }
    return name;
}

} // namespace quillora
