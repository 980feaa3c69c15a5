/*
 * Translates between captions and 1-based indexes through one constant table, and between tick
 * arrays and flag text by 0-based position.
 */
#include "Capabilities.h"

namespace quillora {

namespace {

// Order matters: index n is element n - 1, and the first kApertureCount entries must be the
// apertures, since both lookups split the table there.
constexpr std::array<std::string_view, kCapabilityCount> kCaptions = {
    "1",  "1,4", "2",    "2,8",  "4",    "5,6",  "8",   "11",  "16",  "22",  "32", "45",
    "64", "91",  "8000", "4000", "2000", "1000", "500", "250", "125", "60",  "30", "15",
    "8",  "4",   "2",    "1s",   "2s",   "4s",   "8s",  "15s", "30s", "60s",
};

std::size_t indexIn(std::size_t first, std::size_t last, std::string_view caption)
{
    // Both bounds are inclusive: "8" gives 7 when searched from 1 to 14, but 25 from 15 to 34.
    for (std::size_t index = first; index <= last; ++index)
        if (kCaptions[index - 1] == caption)
            return index;
    return 0;
}

} // namespace

std::string_view capabilityCaption(std::size_t index)
{
    // Index 0 wraps round to the largest size_t, so at() throws std::out_of_range for it just as
    // for 35.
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

std::string capabilityFlags(const Ticks& ticks)
{
    std::string flags(kCapabilityCount, kUntickedFlag);
    for (std::size_t i = 0; i < kCapabilityCount; ++i)
        if (ticks[i])
            flags[i] = kTickedFlag;
    return flags;
}

Ticks ticksFromFlags(std::string_view flags)
{
    Ticks ticks{};
    for (std::size_t i = 0; i < kCapabilityCount && i < flags.size(); ++i)
        ticks[i] = flags[i] == kTickedFlag;
    return ticks;
}

bool areCapabilityFlags(std::string_view flags)
{
    return flags.size() == kCapabilityCount &&
           flags.find_first_not_of(std::string{kTickedFlag, kUntickedFlag}) ==
               std::string_view::npos;
}

} // namespace quillora
