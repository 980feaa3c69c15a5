// The 34 capabilities that a configuration ticks, as the window, the store and
// the command-line program know them: tick states by index, their captions,
// and the 34 flags that a stored value holds. How the host file codes them is
// host/Encodings.h; the rest of a stored value is store/ConfigurationValue.h.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace quillora {

constexpr std::size_t kCapabilityCount = 34;
constexpr std::size_t kApertureCount = 14; // indexes 1 to 14; 15 to 34 are shutter speeds

// Tick states by capability index: element n - 1 is check box n (1 to 34).
using Ticks = std::array<bool, kCapabilityCount>;

// The caption of capability index 1 to 34: the apertures "1", "1,4" ... "91",
// then the shutter speeds "8000" ... "2" (fractions of a second, by their
// denominator) and "1s" ... "60s" (whole seconds).
std::string_view capabilityCaption(std::size_t index);

inline bool isAperture(std::size_t index)
{
    return index >= 1 && index <= kApertureCount;
}
inline bool isShutterSpeed(std::size_t index)
{
    return index > kApertureCount && index <= kCapabilityCount;
}

// The index of the aperture, or of the shutter speed, with this caption; 0
// when there is none. The group must be known: "2", "4" and "8" are captions
// of an aperture and of a speed.
std::size_t apertureIndex(std::string_view caption);
std::size_t shutterSpeedIndex(std::string_view caption);

inline constexpr char kTickedFlag = 'X';
inline constexpr char kUntickedFlag = '.';

// The 34 capability flags, "X" for a ticked capability and "." for another.
std::string capabilityFlags(const Ticks& ticks);

// Flag n is character n: only "X" is ticked; a flag missing from a shorter
// text is unticked, and characters after the 34th take no part.
Ticks ticksFromFlags(std::string_view flags);

// Whether flags are the 34 capability flags, each "X" or ".", as a value
// is built; a store read takes shorter ones too (ticksFromFlags).
bool areCapabilityFlags(std::string_view flags);

} // namespace quillora
