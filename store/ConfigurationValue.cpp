/*
 * Joins capability flags and a remark into one string, checks such a string and takes it apart
 * again; the flags hold no ";", so the first one is the boundary and a remark such as "a;b"
 * survives.
 */
#include "ConfigurationValue.h"

namespace quillora {

namespace {

constexpr char kValueSeparator = ';';

} // namespace

std::optional<std::string> whyNotAConfigurationValue(std::string_view value)
{
    const std::size_t separator = value.find(kValueSeparator);
    if (separator != std::string_view::npos && areCapabilityFlags(value.substr(0, separator)))
        return std::nullopt;
    // Without a ";" the separator is npos, and substr then quotes the whole value.
    return "A configuration value is the 34 capability flags, each \"X\" or \".\", then \";\" "
           "and the remark, as save writes it; not \"" +
           std::string(value.substr(0, separator)) + "\".";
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
    // Takes the whole value, since the ticks do not depend on where its ";" stands.
    parts.ticks = ticksFromFlags(value);
    const std::size_t separator = value.find(kValueSeparator);
    if (separator != std::string_view::npos)
        parts.remark = value.substr(separator + 1);
    return parts;
}

} // namespace quillora
