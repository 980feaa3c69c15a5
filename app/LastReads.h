// What the window last read of each name of the store, so that SAVE and
// DELETE can tell the store what they expect to replace.
//
// The list read gathers it for every line, so it is kept as cheaply as that
// read: the bytes of all lines in one buffer, no allocation per name. A name
// is looked for only when it is saved or deleted.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quillora {

class LastReads {
public:
    // Forgets everything, as a new list read begins.
    void clear();
    // One line of the list read, in store order.
    void listed(std::string_view name, std::string_view value);
    // The value read as a set was shown; it counts over what the list read found.
    void shown(const std::string& name, std::string value);

    // The value of the name read last: as shown, else of its last line in the
    // list read; nothing where the list read found no line of the name.
    std::optional<std::string> of(std::string_view name) const;

private:
    // Each listed line's name, then its value.
    std::string bytes_;
    // Two per listed line: where its name ends in bytes_, where its value ends.
    std::vector<std::size_t> ends_;
    std::unordered_map<std::string, std::string> shown_;
};

} // namespace quillora
