// What a file holds, as the backup's record names it: its size and a 64-bit
// digest of its bytes. Every mount of a share, and every mount of a stick after
// it is plugged in again, agrees on it, where device and inode numbers are
// each mount's own. The digest runs over every byte that an apply writes
// anyway, at the speed of the processor's CRC-32C instruction; it guards
// against accidents, not against someone who makes two files collide on
// purpose (and who could as well write the host file).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillora {

struct ContentDigest {
    std::uint64_t size = 0;
    std::uint64_t hash = 0;
    bool operator==(const ContentDigest&) const = default;
    // "SIZE HASH", the hash in 16 hexadecimal digits.
    std::string text() const;
    static std::optional<ContentDigest> parse(std::string_view text);
};

// Digests bytes handed to it piece by piece, as they are written; the digest
// does not depend on how the bytes were cut into pieces, nor on the machine:
// Engine::Portable computes what the processor's instruction does.
class ContentHasher {
public:
    enum class Engine { Fastest, Portable };
    explicit ContentHasher(Engine engine = Engine::Fastest);
    void reset();
    void add(const char* bytes, std::size_t size);
    ContentDigest digest() const;

private:
    void takeStripes(const unsigned char* bytes, std::size_t stripes);

    bool hardware_;
    std::uint32_t lanes_[4]{};
    std::uint64_t size_ = 0;
    unsigned char pending_[32]{}; // the start of a stripe not yet whole
    std::size_t pendingSize_ = 0;
};

ContentDigest digestOf(std::string_view bytes);

// The CRC-32C (Castagnoli) of some bytes, as iSCSI and ext4 compute it.
std::uint32_t crc32c(std::string_view bytes);

} // namespace quillora
