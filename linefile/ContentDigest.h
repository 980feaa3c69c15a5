// What a file holds, as the backup's record names it: its size and a 64-bit
// hash of its bytes. Every mount of a share, and every mount of a stick after
// it is plugged in again, agrees on it, where device and inode numbers are
// each mount's own. The hash is fast enough to run over every byte that a
// rewrite reads or writes anyway; it guards against accidents, not against
// someone who makes two files collide on purpose (and who could as well write
// the host file).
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

// Hashes bytes handed to it piece by piece, as they are read or written; the
// digest does not depend on how the bytes were cut into pieces.
class ContentHasher {
public:
    ContentHasher() { reset(); }
    void reset();
    void add(const char* bytes, std::size_t size);
    ContentDigest digest() const;

private:
    std::uint64_t lanes_[4]{};
    std::uint64_t size_ = 0;
    unsigned char pending_[32]{}; // the start of a stripe not yet whole
    std::size_t pendingSize_ = 0;
};

ContentDigest digestOf(std::string_view bytes);

} // namespace quillora
