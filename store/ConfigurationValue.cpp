#include "ConfigurationValue.h"

namespace quillora {

namespace {

constexpr char kValueSeparator = ';';

} // namespace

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

std::string buildConfigurationValue(const Ticks& ticks, std::string_view remark)
{
    std::string value = capabilityFlags(ticks);
    value += kValueSeparator;
    value += remark;
    return value;
}

ConfigurationParts splitConfigurationValue(std::string_view value)
{
    ConfigurationParts parts;
    parts.ticks = ticksFromFlags(value);
    const std::size_t separator = value.find(kValueSeparator);
    if (separator != std::string_view::npos)
        parts.remark = value.substr(separator + 1);
    return parts;
}

} // namespace quillora
