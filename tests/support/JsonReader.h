// JSON documents read back into values, for tests that check what a program printed field by
// field.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::test {

// One JSON value. An object keeps its members in document order.
struct Json {
    enum class Kind { Null, Boolean, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    std::string string;            // UTF-8, its escapes resolved
    std::vector<Json> items;       // of an array; of an object, the values
    std::vector<std::string> keys; // of an object, the key of each item

    // The value at a path of object keys and array indexes joined by "."
    // ("before.flags", "configurations.1.step"); null when there is none.
    const Json* at(std::string_view path) const;

    bool operator==(const Json&) const = default;
};

// Reads one JSON document, white space around it allowed; raises
// std::runtime_error naming the offset where the text stops being JSON, also
// for an object that gives a key twice.
Json readJson(std::string_view text);

// The value as compact JSON, members in their order.
std::string toJson(const Json& value);

// How GoogleTest prints a value.
void PrintTo(const Json& value, std::ostream* out);

} // namespace quillora::test
