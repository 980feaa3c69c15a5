// A configuration value as the store keeps it: the 34 capability flags
// (capabilities/Capabilities.h), ";", the remark. The one place that builds a
// value and takes one apart; the store itself (ConfigStore.h) keeps values as
// they are given.
#pragma once

#include "capabilities/Capabilities.h"

#include <optional>
#include <string>
#include <string_view>

namespace quillora {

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
