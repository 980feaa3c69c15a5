/*
 * Closes a descriptor at the latest on destruction, and reads through one in pieces of at most 64
 * KiB.
 */
#include "Descriptor.h"

#include "platform/Errors.h"
#include "platform/FileServices.h"

#include <algorithm>

namespace quillora {

Descriptor::~Descriptor()
{
    if (fd >= 0)
        services_.close(fd);
}

void Descriptor::close(const std::string& shown)
{
    const int open = fd;
    // Cleared before the close can raise, so that the destructor does not close the same number
    // again.
    fd = -1;
    throwIfFailed(services_.close(open), shown);
}

int readUpTo(FileServices& services, int fd, std::size_t most, std::string& bytes)
{
    char buffer[64 * 1024];
    for (std::size_t left = most; left > 0;) {
        std::size_t got = 0;
        if (const int error = services.read(fd, buffer, std::min(sizeof buffer, left), got))
            return error;
        // A short read goes round again; only zero bytes mean the end.
        if (got == 0)
            break;
        bytes.append(buffer, got);
        left -= got;
    }
    return 0;
}

std::string readSmallFile(FileServices& services, int fd, std::size_t most)
{
    std::string text;
    // Bytes read before the error are dropped, not returned as a truncated text.
    if (readUpTo(services, fd, most, text) != 0)
        return {};
    return text;
}

} // namespace quillora
