// The 34 capabilities as the window and the command-line program show them:
// their captions, and the conversions between tick states and what record 8
// holds: the name code and capability mask that an apply writes. The store's
// texts of ticks (flags and configuration values) are store/ConfigurationValue.h.
#pragma once

#include "host/Encodings.h"

#include <optional>
#include <string>
#include <string_view>

namespace quillora {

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
