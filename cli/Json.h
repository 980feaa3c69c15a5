// The JSON documents of --json: UTF-8 text, with the tool's 8-bit names and
// remarks decoded from Windows-1252 and also given as their bytes in hex.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillora::cli {

// UTF-8 text as a JSON string, quoted and escaped.
std::string jsonString(std::string_view text);

// The bytes in upper-case hex, two digits each.
std::string hexBytes(std::string_view bytes);

// A JSON object written member by member, in order.
class JsonObject {
public:
    // "key": a value that is already JSON.
    JsonObject& raw(std::string_view key, std::string_view json);
    JsonObject& text(std::string_view key, std::string_view utf8);
    // "key": the Windows-1252 bytes decoded, and "keyHex": the bytes in hex.
    JsonObject& bytes(std::string_view key, std::string_view bytes);
    JsonObject& boolean(std::string_view key, bool value);
    JsonObject& texts(std::string_view key, const std::vector<std::string>& utf8);
    std::string str() const { return json_ + '}'; }

private:
    std::string json_ = "{";
};

} // namespace quillora::cli
