/*
 * Keeps listed lines packed in one buffer with their end offsets, and later single readings in a
 * map that look-ups try first.
 */
#include "LastReads.h"

namespace quillora {

void LastReads::clear()
{
    bytes_.clear();
    ends_.clear();
    shown_.clear();
}

void LastReads::listed(std::string_view name, std::string_view value)
{
    // Listing "a" with "12", then "b" with an empty value, gives bytes "a12b" and ends 1, 3, 4, 4.
    bytes_.append(name);
    ends_.push_back(bytes_.size());
    bytes_.append(value);
    ends_.push_back(bytes_.size());
}

void LastReads::shown(const std::string& name, std::string value)
{
    shown_.insert_or_assign(name, std::move(value));
}

std::optional<std::string> LastReads::of(std::string_view name) const
{
    if (const auto found = shown_.find(std::string(name)); found != shown_.end())
        return found->second;
    const std::string_view bytes(bytes_);
    // From the last line back: of a name listed twice, the later line holds its value.
    for (std::size_t line = ends_.size() / 2; line-- > 0;) {
        const std::size_t start = line == 0 ? 0 : ends_[2 * line - 1];
        const std::size_t nameEnd = ends_[2 * line];
        if (bytes.substr(start, nameEnd - start) == name)
            return std::string(bytes.substr(nameEnd, ends_[2 * line + 1] - nameEnd));
    }
    return std::nullopt;
}

} // namespace quillora
