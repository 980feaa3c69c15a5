// A descriptor that the file services opened, never leaked, and what is read
// through one: a file up to a limit, or a small file of ours whole.
#pragma once

#include <cstddef>
#include <string>

namespace quillora {

class FileServices;

// An open descriptor that is released, reporting nothing, unless closed first.
class Descriptor {
public:
    explicit Descriptor(FileServices& services) : services_(services) {}
    ~Descriptor();
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    void close(const std::string& shown);
    int fd = -1;

private:
    FileServices& services_;
};

// Appends to `bytes` what the file open at fd holds from its read position,
// up to its end or until `most` bytes are read; gives the error of a failing
// read (what was read before it stays appended).
int readUpTo(FileServices& services, int fd, std::size_t most, std::string& bytes);

// The first bytes of a small file of ours (a lock file, a record), at most
// `most`; empty when it cannot be read.
std::string readSmallFile(FileServices& services, int fd, std::size_t most);

} // namespace quillora
