/*
 * A recursive descent parser turns JSON text into a tree of Json values, a path lookup walks that
 * tree, and a writer turns it back into compact text. Reader holds one position that moves forward
 * over a view of the text: value() picks the kind by the next token and calls itself through
 * members() and items() for nested values. The first mismatch throws, so no partial tree gets out.
 * The lookup and the writer both rely on an object's keys and items having the same length and
 * order.
 */
#include "JsonReader.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace quillora::test {

namespace {

constexpr std::string_view kSpace = " \t\r\n";

// Splits a code point into a lead byte and six-bit continuation bytes: 0xE9 gives 0xC3 (0xC0 | 3)
// and 0xA9 (0x80 | 0x29). Surrogates must be paired before they come here, as codePoint() does;
// this function does not check for them.
void appendUtf8(std::string& text, char32_t c)
{
    const auto byte = [&text](char32_t bits) { text += static_cast<char>(bits); };
    if (c < 0x80) {
        byte(c);
    } else if (c < 0x800) {
        byte(0xC0 | c >> 6);
        byte(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        byte(0xE0 | c >> 12);
        byte(0x80 | (c >> 6 & 0x3F));
        byte(0x80 | (c & 0x3F));
    } else {
        byte(0xF0 | c >> 18);
        byte(0x80 | (c >> 12 & 0x3F));
        byte(0x80 | (c >> 6 & 0x3F));
        byte(0x80 | (c & 0x3F));
    }
}

// How many bytes follow a UTF-8 lead byte; -1 for a byte that leads nothing.
int followers(unsigned char lead)
{
    // 0x80 to 0xC1 fall through to -1: continuation bytes cannot lead, and 0xC0 and 0xC1 could
    // only start overlong forms. Above 0xF4 the code point would pass 0x10FFFF.
    if (lead < 0x80)
        return 0;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 1;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 2;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 3;
    return -1;
}

// Keeps at_ at or below text_.size(), so that substr(at_, n) never throws and is merely short or
// empty at the end. The text is viewed, not copied, and must outlive the reader.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    Json document()
    {
        Json json = value();
        // White space may follow the value, but anything else is an error; this also catches a
        // literal that runs on, such as "truex".
        skipSpace();
        if (at_ != text_.size())
            fail("text after the document");
        return json;
    }

private:
    [[noreturn]] void fail(const std::string& what) const
    {
        throw std::runtime_error("not JSON at offset " + std::to_string(at_) + ": " + what);
    }

    void skipSpace()
    {
        while (at_ < text_.size() && kSpace.find(text_[at_]) != std::string_view::npos)
            ++at_;
    }

    // Takes `word` where it stands next, white space before it skipped.
    bool take(std::string_view word)
    {
        // The skipped space stays skipped even when the word does not match. value() depends on
        // this: after its failed attempts, at_ stands on the first character of a number.
        skipSpace();
        if (text_.substr(at_, word.size()) != word)
            return false;
        at_ += word.size();
        return true;
    }

    void expect(std::string_view word)
    {
        if (!take(word))
            fail("\"" + std::string(word) + "\" expected");
    }

    Json value()
    {
        Json json;
        if (take("{")) {
            json.kind = Json::Kind::Object;
            members(json);
        } else if (take("[")) {
            json.kind = Json::Kind::Array;
            items(json);
        } else if (take("\"")) {
            json.kind = Json::Kind::String;
            json.string = string();
        } else if (take("true")) {
            json.kind = Json::Kind::Boolean;
            json.boolean = true;
        } else if (take("false")) {
            json.kind = Json::Kind::Boolean;
        } else if (!take("null")) {
            // Whatever matched no other token is tried as a number, so an unknown word or a
            // missing value fails in digits() with "a value expected".
            json.kind = Json::Kind::Number;
            json.number = number();
        }
        return json;
    }

    void members(Json& object)
    {
        if (take("}"))
            return;
        do {
            // A key is required after each comma too, so {"a":1,} is refused here.
            expect("\"");
            std::string key = string();
            if (std::find(object.keys.begin(), object.keys.end(), key) != object.keys.end())
                fail("the key \"" + key + "\" given twice");
            expect(":");
            // Key and value are pushed one after the other, which keeps keys[i] the key of
            // items[i].
            object.keys.push_back(std::move(key));
            object.items.push_back(value());
        } while (take(","));
        expect("}");
    }

    void items(Json& array)
    {
        if (take("]"))
            return;
        // A trailing comma, as in [1,], makes value() look for another item at the bracket and
        // fail.
        do
            array.items.push_back(value());
        while (take(","));
        expect("]");
    }

    // Takes one or more digits; an empty run is an error, which refuses "-", "1." and "1e".
    void digits()
    {
        const std::size_t first = at_;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9')
            ++at_;
        if (at_ == first)
            fail("a value expected");
    }

    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
    double number()
    {
        const std::size_t start = at_;
        if (text_.substr(at_, 1) == "-")
            ++at_;
        const std::size_t integer = at_;
        digits();
        // "0" and "0.5" pass since the integer part is one digit long; "01" has two and fails.
        if (text_[integer] == '0' && at_ - integer > 1)
            fail("a number with a leading zero");
        if (text_.substr(at_, 1) == ".") {
            ++at_;
            digits();
        }
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            ++at_;
            if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-'))
                ++at_;
            digits();
        }
        double number = 0;
        // The grammar is checked by hand first because from_chars also accepts forms that JSON
        // lacks, such as "inf" and "nan".
        std::from_chars(text_.data() + start, text_.data() + at_, number);
        return number;
    }

    // After the opening quote: the rest of the string, as UTF-8.
    std::string string()
    {
        std::string text;
        for (;;) {
            if (at_ == text_.size())
                fail("a string without its closing quote");
            const auto c = static_cast<unsigned char>(text_[at_]);
            if (c == '"') {
                ++at_;
                return text;
            }
            if (c < 0x20)
                fail("a control character in a string");
            if (c == '\\') {
                ++at_;
                escape(text);
                continue;
            }
            const int more = followers(c);
            // The length is tested before the bytes are looked at, so the range never runs past
            // the end: a lead byte with two followers needs at least three bytes left. Each
            // follower must have the form 10xxxxxx.
            if (more < 0 || text_.size() - at_ <= static_cast<std::size_t>(more) ||
                std::any_of(text_.begin() + static_cast<std::ptrdiff_t>(at_) + 1,
                            text_.begin() + static_cast<std::ptrdiff_t>(at_) + 1 + more,
                            [](char next) { return (next & 0xC0) != 0x80; }))
                fail("a string that is not UTF-8");
            text += text_.substr(at_, static_cast<std::size_t>(more) + 1);
            at_ += static_cast<std::size_t>(more) + 1;
        }
    }

    void escape(std::string& text)
    {
        // The two strings are parallel: the letter at an index of kEscaped stands for the
        // character at that index of kMeant.
        constexpr std::string_view kEscaped = "\"\\/bfnrt";
        constexpr std::string_view kMeant = "\"\\/\b\f\n\r\t";
        const std::size_t simple = kEscaped.find(text_.substr(at_, 1));
        // At the end of the text substr gives an empty view, which find reports at index 0, so the
        // position has to be tested as well.
        if (at_ < text_.size() && simple != std::string_view::npos) {
            text += kMeant[simple];
            ++at_;
        } else if (take("u")) {
            appendUtf8(text, codePoint());
        } else {
            fail("an escape that JSON does not have");
        }
    }

    // After "\u": the character of one escape, or of two for a surrogate pair.
    char32_t codePoint()
    {
        const char32_t unit = hexUnit();
        if (unit >= 0xDC00 && unit < 0xE000)
            fail("a low surrogate alone");
        if (unit < 0xD800 || unit >= 0xDC00)
            return unit;
        if (text_.substr(at_, 2) != "\\u")
            fail("a high surrogate alone");
        at_ += 2;
        const char32_t low = hexUnit();
        if (low < 0xDC00 || low >= 0xE000)
            fail("a high surrogate alone");
        // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }

    char32_t hexUnit()
    {
        unsigned unit = 0;
        const char* const start = text_.data() + at_;
        const auto [end, error] =
            std::from_chars(start, start + std::min<std::size_t>(4, text_.size() - at_), unit, 16);
        // from_chars stops at the first character that is no hex digit, so fewer than four digits
        // show as an early end.
        if (error != std::errc() || end != start + 4)
            fail("four hex digits expected");
        at_ += 4;
        return unit;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

// Takes one step of a path: a key in an object, an index in an array. Scalars have no members and
// give null.
const Json* member(const Json& json, std::string_view step)
{
    if (json.kind == Json::Kind::Object) {
        const auto key = std::find(json.keys.begin(), json.keys.end(), step);
        return key == json.keys.end()
                   ? nullptr
                   : &json.items[static_cast<std::size_t>(key - json.keys.begin())];
    }
    std::size_t index = 0;
    const auto [end, error] = std::from_chars(step.data(), step.data() + step.size(), index);
    // The whole step must be a number within the array: "1x" stops early, "-1" and an empty step
    // do not parse, and each gives null.
    if (json.kind != Json::Kind::Array || error != std::errc() ||
        end != step.data() + step.size() || index >= json.items.size())
        return nullptr;
    return &json.items[index];
}

void quote(std::string_view text, std::string& out)
{
    out += '"';
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            constexpr char kHex[] = "0123456789abcdef";
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += c;
        }
    }
    out += '"';
}

void write(const Json& json, std::string& out)
{
    switch (json.kind) {
    case Json::Kind::Null:
        out += "null";
        break;
    case Json::Kind::Boolean:
        out += json.boolean ? "true" : "false";
        break;
    case Json::Kind::Number: {
        char digits[32];
        // to_chars writes the shortest digits that read back as the same double, at most 24
        // characters, and no terminating null, hence the append up to its end pointer.
        out.append(digits, std::to_chars(digits, digits + sizeof digits, json.number).ptr);
        break;
    }
    case Json::Kind::String:
        quote(json.string, out);
        break;
    case Json::Kind::Array:
    case Json::Kind::Object:
        out += json.kind == Json::Kind::Array ? '[' : '{';
        for (std::size_t i = 0; i < json.items.size(); ++i) {
            if (i > 0)
                out += ',';
            if (json.kind == Json::Kind::Object) {
                quote(json.keys[i], out);
                out += ':';
            }
            write(json.items[i], out);
        }
        out += json.kind == Json::Kind::Array ? ']' : '}';
        break;
    }
}

} // namespace

const Json* Json::at(std::string_view path) const
{
    // An empty path gives the value itself. Since "." always separates steps, a key that contains
    // one cannot be reached.
    const Json* json = this;
    while (json != nullptr && !path.empty()) {
        const std::size_t dot = path.find('.');
        json = member(*json, path.substr(0, dot));
        path.remove_prefix(dot == std::string_view::npos ? path.size() : dot + 1);
    }
    return json;
}

Json readJson(std::string_view text)
{
    return Reader(text).document();
}

std::string toJson(const Json& value)
{
    std::string out;
    write(value, out);
    return out;
}

void PrintTo(const Json& value, std::ostream* out)
{
    *out << toJson(value);
}

} // namespace quillora::test
