// The 34 capabilities as the window and the command-line program show them:
// their captions, and the conversions between tick states and the texts that
// hold them: the capability flags and the configuration value of the store,
// and the name code and capability mask that an apply writes into record 8.
#pragma once

#include "host/Encodings.h"

#include <optional>
#include <string>
#include <string_view>

namespace quillora {

inline constexpr char kTickedFlag = 'X';
inline constexpr char kUntickedFlag = '.';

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

// The 34 capability flags, "X" for a ticked capability and "." for another.
std::string capabilityFlags(const Ticks& ticks);

// Flag n is character n: only "X" is ticked; a flag missing from a shorter
// text is unticked, and characters after the 34th take no part.
Ticks ticksFromFlags(std::string_view flags);

// A configuration value as the store keeps it: the flags, ";", the remark.
std::string buildConfigurationValue(const Ticks& ticks, std::string_view remark);

struct ConfigurationParts {
    Ticks ticks{};
    std::string remark;
};

// Takes a configuration value apart as the window shows it: the ticks from
// its first 34 characters, wherever its first ";" stands, and the remark from
// everything after that ";" (empty when it has none).
ConfigurationParts splitConfigurationValue(std::string_view value);

// The ticks that capabilityMask turns into this mask, or none when no ticks
// give it (a byte neither 00 nor its template value, a capability with only
// one of its two bytes, small hex digits). Capability n counts as ticked when
// its bytes that are not 00 in the template hold their template value; every
// capability has at least one such byte, so each of the 34 can be told.
std::optional<Ticks> ticksFromMask(std::string_view mask);

// The 8 characters that a name code stands for, or none when it is not 16
// upper-case hex digits of symbols 00 to 3F. Small letters come back as
// capitals, and a space stands for a space, a missing character and every
// character that has no symbol of its own.
std::optional<std::string> decodeNameCode(std::string_view code);

} // namespace quillora
