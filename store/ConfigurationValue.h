// A configuration value as the store keeps it: the 34 capability flags, ";",
// the remark. The one place that builds a value and takes one apart; the store
// itself (ConfigStore.h) keeps values as they are given.
#pragma once

#include "host/Encodings.h"

#include <optional>
#include <string>
#include <string_view>

namespace quillora {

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

// A configuration value as the store keeps it: the flags, ";", the remark.
std::string buildConfigurationValue(const Ticks& ticks, std::string_view remark);

// Why a value is not one that buildConfigurationValue builds (34 capability
// flags, ";", the remark), or nothing when it is.
std::optional<std::string> whyNotAConfigurationValue(std::string_view value);

struct ConfigurationParts {
    Ticks ticks{};
    std::string remark;
};

// Takes a configuration value apart as the window shows it: the ticks from
// its first 34 characters, wherever its first ";" stands, and the remark from
// everything after that ";" (empty when it has none).
ConfigurationParts splitConfigurationValue(std::string_view value);

} // namespace quillora
