#include "Json.h"

#include "platform/Windows1252.h"

namespace quillora::cli {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

} // namespace

std::string jsonString(std::string_view text)
{
    std::string json = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (c == '\n') {
            json += "\\n";
        } else if (c == '\r') {
            json += "\\r";
        } else if (c == '\t') {
            json += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            json += "\\u00";
            json += kHexDigits[byte >> 4];
            json += kHexDigits[byte & 0xF];
        } else {
            json += c;
        }
    }
    return json + '"';
}

std::string hexBytes(std::string_view bytes)
{
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        hex += kHexDigits[byte >> 4];
        hex += kHexDigits[byte & 0xF];
    }
    return hex;
}

JsonObject& JsonObject::raw(std::string_view key, std::string_view json)
{
    if (json_.size() > 1)
        json_ += ',';
    json_ += jsonString(key);
    json_ += ':';
    json_ += json;
    return *this;
}

JsonObject& JsonObject::text(std::string_view key, std::string_view utf8)
{
    return raw(key, jsonString(utf8));
}

JsonObject& JsonObject::bytes(std::string_view key, std::string_view bytes)
{
    text(key, windows1252ToUtf8(bytes));
    return text(std::string(key) + "Hex", hexBytes(bytes));
}

JsonObject& JsonObject::boolean(std::string_view key, bool value)
{
    return raw(key, value ? "true" : "false");
}

JsonObject& JsonObject::texts(std::string_view key, const std::vector<std::string>& utf8)
{
    std::string array = "[";
    for (const std::string& text : utf8)
        array += (array.size() > 1 ? "," : "") + jsonString(text);
    return raw(key, array + ']');
}

} // namespace quillora::cli
