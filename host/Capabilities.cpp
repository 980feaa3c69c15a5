/*
 * Looks up captions by 1-based index and turns a stored mask or name code back into ticks or text.
 * The mask is decoded by running the encoder: capabilityMask shows which bytes each capability
 * owns, the ticks are worked out from those bytes, and encoding them again must reproduce the
 * input. Malformed input gives an empty optional, not an exception.
 */
#include "Capabilities.h"

#include <algorithm>
#include <vector>

namespace quillora {

namespace {

// The order is the numbering: capability n is entry n - 1 here and in Ticks. "2" stands twice, as
// aperture 3 and as shutter speed 27, which is why lookups search one group only.
constexpr std::array<std::string_view, kCapabilityCount> kCaptions = {
    "1",  "1,4", "2",    "2,8",  "4",    "5,6",  "8",   "11",  "16",  "22",  "32", "45",
    "64", "91",  "8000", "4000", "2000", "1000", "500", "250", "125", "60",  "30", "15",
    "8",  "4",   "2",    "1s",   "2s",   "4s",   "8s",  "15s", "30s", "60s",
};

constexpr std::size_t kMaskBytes = kMaskLength / 2;

// Both bounds are 1-based and inclusive, which leaves 0 free to mean that no caption matched.
std::size_t indexIn(std::size_t first, std::size_t last, std::string_view caption)
{
    for (std::size_t index = first; index <= last; ++index)
        if (kCaptions[index - 1] == caption)
            return index;
    return 0;
}

using ByteNumbers = std::vector<std::size_t>;

// For each capability, the mask bytes that unticking it clears: those of its
// bytes that are not 00 in the template. Taken from capabilityMask itself, so
// that the byte layout has one owner.
const std::array<ByteNumbers, kCapabilityCount>& capabilityBytes()
{
    // Built once, on the first call. Each capability is unticked alone and the result compared
    // with the full mask, two hex digits per byte; a byte that is 00 in the template shows no
    // difference and is not listed.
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

std::string_view capabilityCaption(std::size_t index)
{
    // Index 0 wraps round to a huge value, so at() throws std::out_of_range for it just as for an
    // index past the end.
    return kCaptions.at(index - 1);
}

std::size_t apertureIndex(std::string_view caption)
{
    return indexIn(1, kApertureCount, caption);
}

std::size_t shutterSpeedIndex(std::string_view caption)
{
    return indexIn(kApertureCount + 1, kCapabilityCount, caption);
}

std::optional<Ticks> ticksFromMask(std::string_view mask)
{
    // The length is checked first because substr below throws when its start lies past the end of
    // the text.
    if (mask.size() != kMaskLength)
        return std::nullopt;
    Ticks ticks{};
    for (std::size_t i = 0; i < kCapabilityCount; ++i) {
        const ByteNumbers& bytes = capabilityBytes()[i];
        // One differing byte is enough to leave the capability unticked.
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
        // Each digit is tested before the two are combined: "1g" would otherwise give 16 - 1 = 15,
        // a valid symbol.
        if (high < 0 || low < 0)
            return std::nullopt;
        const auto symbol = static_cast<std::size_t>(high * 16 + low);
        // Two hex digits reach 255 but the alphabet has 64 symbols: "3F" is 63, the last one, and
        // "40" is refused.
        if (symbol >= nameAlphabet.size())
            return std::nullopt;
        name += nameAlphabet[symbol];
    }
    return name;
}

} // namespace quillora
