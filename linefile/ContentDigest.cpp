// The XXH64 function (Yann Collet's public algorithm): four lanes take 32-byte
// stripes, so a pass over a large file runs at several gigabytes a second.
#include "ContentDigest.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>

namespace quillora {

namespace {

constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ULL;
constexpr std::uint64_t kPrime4 = 0x85EBCA77C2B2AE63ULL;
constexpr std::uint64_t kPrime5 = 0x27D4EB2F165667C5ULL;
constexpr std::size_t kStripe = 32;

std::uint64_t read64(const unsigned char* at)
{
    std::uint64_t value = 0;
    std::memcpy(&value, at, sizeof value);
    if constexpr (std::endian::native == std::endian::big)
        value = __builtin_bswap64(value);
    return value;
}

std::uint32_t read32(const unsigned char* at)
{
    std::uint32_t value = 0;
    std::memcpy(&value, at, sizeof value);
    if constexpr (std::endian::native == std::endian::big)
        value = __builtin_bswap32(value);
    return value;
}

std::uint64_t round(std::uint64_t lane, std::uint64_t input)
{
    return std::rotl(lane + input * kPrime2, 31) * kPrime1;
}

std::uint64_t merge(std::uint64_t hash, std::uint64_t lane)
{
    return (hash ^ round(0, lane)) * kPrime1 + kPrime4;
}

void takeStripe(std::uint64_t (&lanes)[4], const unsigned char* stripe)
{
    for (int i = 0; i < 4; ++i)
        lanes[i] = round(lanes[i], read64(stripe + 8 * i));
}

} // namespace

void ContentHasher::reset()
{
    lanes_[0] = kPrime1 + kPrime2;
    lanes_[1] = kPrime2;
    lanes_[2] = 0;
    lanes_[3] = 0 - kPrime1;
    size_ = 0;
    pendingSize_ = 0;
}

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
        if (pendingSize_ < kStripe)
            return;
        takeStripe(lanes_, pending_);
        pendingSize_ = 0;
    }
    for (; size >= kStripe; in += kStripe, size -= kStripe)
        takeStripe(lanes_, in);
    std::memcpy(pending_, in, size);
    pendingSize_ = size;
}

ContentDigest ContentHasher::digest() const
{
    std::uint64_t hash = kPrime5;
    if (size_ >= kStripe) {
        hash = std::rotl(lanes_[0], 1) + std::rotl(lanes_[1], 7) + std::rotl(lanes_[2], 12) +
               std::rotl(lanes_[3], 18);
        for (const std::uint64_t lane : lanes_)
            hash = merge(hash, lane);
    }
    hash += size_;
    const unsigned char* at = pending_;
    std::size_t left = pendingSize_;
    for (; left >= 8; at += 8, left -= 8)
        hash = std::rotl(hash ^ round(0, read64(at)), 27) * kPrime1 + kPrime4;
    if (left >= 4) {
        hash = std::rotl(hash ^ (read32(at) * kPrime1), 23) * kPrime2 + kPrime3;
        at += 4;
        left -= 4;
    }
    for (; left > 0; ++at, --left)
        hash = std::rotl(hash ^ (*at * kPrime5), 11) * kPrime1;
    hash ^= hash >> 33;
    hash *= kPrime2;
    hash ^= hash >> 29;
    hash *= kPrime3;
    hash ^= hash >> 32;
    return {size_, hash};
}

ContentDigest digestOf(std::string_view bytes)
{
    ContentHasher hasher;
    hasher.add(bytes.data(), bytes.size());
    return hasher.digest();
}

std::string ContentDigest::text() const
{
    char hex[17];
    const auto end = std::to_chars(hex, hex + 16, hash, 16).ptr;
    const std::string digits(hex, end);
    return std::to_string(size) + ' ' + std::string(16 - digits.size(), '0') + digits;
}

std::optional<ContentDigest> ContentDigest::parse(std::string_view text)
{
    ContentDigest digest;
    const char* end = text.data() + text.size();
    const auto sized = std::from_chars(text.data(), end, digest.size);
    if (sized.ec != std::errc() || sized.ptr == end || *sized.ptr != ' ' || end - sized.ptr != 17)
        return std::nullopt;
    const auto hashed = std::from_chars(sized.ptr + 1, end, digest.hash, 16);
    if (hashed.ec != std::errc() || hashed.ptr != end)
        return std::nullopt;
    return digest;
}

} // namespace quillora
