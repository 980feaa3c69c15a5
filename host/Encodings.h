// The three values that an apply writes into the host file: the name code and
// the capability mask of record 8, and the record checksum of record 9; and the
// way back from the name code and the mask to what they stand for. The host
// application reads them to the digit, so every table here is fixed.
#pragma once

#include "capabilities/Capabilities.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillora {

// The host's 64-symbol code: a character's symbol code is its position here.
// Small letters are looked up as capitals; any other byte that is missing
// (control bytes, ';', '[', ']', '`', '{', '}', 0x80 to 0xFF) codes as a space.
inline constexpr std::string_view nameAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                 " !\"#$%&'()*+,-./"
                                                 ":\\|=@?_^<>\x7F~";

// The 49 bytes of every capability, in hex; an unticked capability's bytes are 00.
inline constexpr std::string_view maskTemplate =
    "010E021C0438080B1016202D405B5028140A0502010000000000000000000000000032193C1E0F080402818284888F"
    "9EBC";

constexpr std::size_t kNameCodeLength = 16; // 8 symbols, 2 hex digits each
constexpr std::size_t kMaskLength = 98;     // 49 bytes, 2 hex digits each

// The symbol codes of the first 8 characters, a missing character coding as a space.
std::string nameCode(std::string_view name);

// The template with the bytes of every unticked capability set to 00.
std::string capabilityMask(const Ticks& ticks);

// CRC-16/ARC (polynomial 0x8005 reflected, initial value 0, no final XOR), fed
// in pieces; value() may be read at any time.
class RecordChecksum {
public:
    void feed(std::string_view bytes);
    std::uint16_t value() const { return value_; }

private:
    std::uint16_t value_ = 0;
};

// The checksum of one run of bytes.
std::uint16_t recordChecksum(std::string_view bytes);

// The ticks that capabilityMask turns into this mask, or none when no ticks
// give it (a byte neither 00 nor its template value, a capability with only
// one of its two bytes, small hex digits). Capability n counts as ticked when
// its bytes that are not 00 in the template hold their template value; every
// capability has at least one such byte, so each of the 34 can be told.
std::optional<Ticks> ticksFromMask(std::string_view mask);

// The 8 characters that a name code stands for, or none when it is not 16
// upper-case hex digits of symbols 00 to 3F. Small letters come back as
// capitals, and a space stands for a space, a missing character and every
// character that has no symbol of its own.
std::optional<std::string> decodeNameCode(std::string_view code);

} // namespace quillora
