// Four CRC-32C lanes: the 8-byte words of each 32-byte stripe go to lanes 0 to
// 3 in turn, so that four independent instructions run at once; the bytes after
// the last whole stripe go to lane 0 one by one. The lanes and the size are
// then mixed into 64 bits (XXH64's final avalanche).
#include "ContentDigest.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>

namespace quillora {

namespace {

constexpr std::size_t kStripe = 32;
// Each lane starts from its own value, so the same word counts differently in different lanes. The
// digests kept in backup records depend on these seeds: with others, a record already on disk
// would no longer match its file.
constexpr std::uint32_t kSeeds[4] = {0xFFFFFFFFU, 0x9E3779B9U, 0x85EBCA6BU, 0xC2B2AE35U};

// The reflected Castagnoli polynomial, a byte at a time.
constexpr std::array<std::uint32_t, 256> kTable = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
        std::uint32_t crc = byte;
        // The subtraction makes a mask of all ones where the low bit is set, else zero, so the
        // polynomial goes in without a branch. Byte 0x80 reaches 1 after seven shifts, and the
        // eighth leaves 0x82F63B78.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0x82F63B78U & (0U - (crc & 1U)));
        table[byte] = crc;
    }
    return table;
}();

// Takes and returns the raw register; the inversion that a standard CRC ends with is left to
// crc32c().
std::uint32_t portableByte(std::uint32_t crc, unsigned char byte)
{
    return kTable[(crc ^ byte) & 0xFFU] ^ (crc >> 8);
}

// A little-endian word, as the instruction reads it on every machine.
std::uint64_t readWord(const unsigned char* at)
{
    std::uint64_t value = 0;
    // Copied rather than read through a cast pointer, since a caller's piece may start at any
    // alignment.
    std::memcpy(&value, at, sizeof value);
    if constexpr (std::endian::native == std::endian::big)
        value = __builtin_bswap64(value);
    return value;
}

void portableStripes(std::uint32_t (&lanes)[4], const unsigned char* bytes, std::size_t stripes)
{
    for (; stripes > 0; --stripes, bytes += kStripe)
        for (int lane = 0; lane < 4; ++lane)
            for (int i = 0; i < 8; ++i)
                lanes[lane] = portableByte(lanes[lane], bytes[8 * lane + i]);
}

#if defined(__x86_64__)
// The attribute allows the instruction in this function alone, so it may be called only where
// hasHardware() said yes.
__attribute__((target("sse4.2"))) void
hardwareStripes(std::uint32_t (&lanes)[4], const unsigned char* bytes, std::size_t stripes)
{
    // The instruction works on 64-bit registers but leaves the upper half zero, so narrowing the
    // lanes at the end loses nothing.
    unsigned long long a = lanes[0], b = lanes[1], c = lanes[2], d = lanes[3];
    for (; stripes > 0; --stripes, bytes += kStripe) {
        a = __builtin_ia32_crc32di(a, readWord(bytes));
        b = __builtin_ia32_crc32di(b, readWord(bytes + 8));
        c = __builtin_ia32_crc32di(c, readWord(bytes + 16));
        d = __builtin_ia32_crc32di(d, readWord(bytes + 24));
    }
    lanes[0] = static_cast<std::uint32_t>(a);
    lanes[1] = static_cast<std::uint32_t>(b);
    lanes[2] = static_cast<std::uint32_t>(c);
    lanes[3] = static_cast<std::uint32_t>(d);
}

bool hasHardware()
{
    return __builtin_cpu_supports("sse4.2");
}
#else
void hardwareStripes(std::uint32_t (&lanes)[4], const unsigned char* bytes, std::size_t stripes)
{
    portableStripes(lanes, bytes, stripes);
}

bool hasHardware()
{
    return false;
}
#endif

// Each step can be reversed, so two different inputs never become equal here.
std::uint64_t avalanche(std::uint64_t hash)
{
    hash ^= hash >> 33;
    hash *= 0xC2B2AE3D27D4EB4FULL;
    hash ^= hash >> 29;
    hash *= 0x165667B19E3779F9ULL;
    hash ^= hash >> 32;
    return hash;
}

} // namespace

ContentHasher::ContentHasher(Engine engine) : hardware_(engine == Engine::Fastest && hasHardware())
{
    reset();
}

void ContentHasher::reset()
{
    std::memcpy(lanes_, kSeeds, sizeof lanes_);
    size_ = 0;
    pendingSize_ = 0;
}

void ContentHasher::takeStripes(const unsigned char* bytes, std::size_t stripes)
{
    if (hardware_)
        hardwareStripes(lanes_, bytes, stripes);
    else
        portableStripes(lanes_, bytes, stripes);
}

// After 40 bytes, one stripe is taken and 8 bytes wait. A further 30 give 24 to complete that
// stripe, and the last 6 wait in turn.
void ContentHasher::add(const char* bytes, std::size_t size)
{
    const auto* in = reinterpret_cast<const unsigned char*>(bytes);
    size_ += size;
    if (pendingSize_ > 0) {
        const std::size_t taken = std::min(size, kStripe - pendingSize_);
        std::memcpy(pending_ + pendingSize_, in, taken);
        pendingSize_ += taken;
        in += taken;
        size -= taken;
        // The piece is used up here; going on would set pendingSize_ to 0 and lose the waiting
        // bytes.
        if (pendingSize_ < kStripe)
            return;
        takeStripes(pending_, 1);
        pendingSize_ = 0;
    }
    takeStripes(in, size / kStripe);
    std::memcpy(pending_, in + size / kStripe * kStripe, size % kStripe);
    pendingSize_ = size % kStripe;
}

ContentDigest ContentHasher::digest() const
{
    // The tail goes into a copy of the lanes, so more bytes can be added after a digest was taken.
    std::uint32_t lanes[4];
    std::memcpy(lanes, lanes_, sizeof lanes);
    for (std::size_t i = 0; i < pendingSize_; ++i)
        lanes[0] = portableByte(lanes[0], pending_[i]);
    const std::uint64_t high = (std::uint64_t{lanes[0]} << 32) | lanes[1];
    const std::uint64_t low = (std::uint64_t{lanes[2]} << 32) | lanes[3];
    // Without the rotation, the same change in lanes 0 and 2 would cancel out.
    return {size_, avalanche(high ^ std::rotl(low, 29) ^ (size_ * 0x9E3779B185EBCA87ULL))};
}

ContentDigest digestOf(std::string_view bytes)
{
    ContentHasher hasher;
    hasher.add(bytes.data(), bytes.size());
    return hasher.digest();
}

std::uint32_t crc32c(std::string_view bytes)
{
    // Starting from all ones and inverting at the end gives 0 for no bytes.
    std::uint32_t crc = 0xFFFFFFFFU;
    for (const char byte : bytes)
        crc = portableByte(crc, static_cast<unsigned char>(byte));
    return ~crc;
}

std::string ContentDigest::text() const
{
    char hex[17];
    // to_chars writes neither leading zeros nor a terminator, hence the padding: size 3 and hash
    // 0x1f give "3 000000000000001f".
    const auto end = std::to_chars(hex, hex + 16, hash, 16).ptr;
    const std::string digits(hex, end);
    return std::to_string(size) + ' ' + std::string(16 - digits.size(), '0') + digits;
}

std::optional<ContentDigest> ContentDigest::parse(std::string_view text)
{
    ContentDigest digest;
    const char* end = text.data() + text.size();
    const auto sized = std::from_chars(text.data(), end, digest.size);
    // The 17 are the space and exactly sixteen digits, so "3 1f" is refused. The test for the end
    // comes before the character there is read.
    if (sized.ec != std::errc() || sized.ptr == end || *sized.ptr != ' ' || end - sized.ptr != 17)
        return std::nullopt;
    const auto hashed = std::from_chars(sized.ptr + 1, end, digest.hash, 16);
    // Stopping before the end means that one of the sixteen characters is no hexadecimal digit.
    if (hashed.ec != std::errc() || hashed.ptr != end)
        return std::nullopt;
    return digest;
}

} // namespace quillora
