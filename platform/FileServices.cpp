/*
 * Supplies the default answers to the calls that touch no file; a subclass inherits each one it
 * does not override.
 */
#include "FileServices.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <sys/random.h>
#include <thread>

namespace quillora {

const ProcessMark& FileServices::self()
{
    return thisProcess();
}

bool FileServices::stillRuns(const ProcessMark& mark)
{
    // The qualified name reaches the free function; unqualified, this method would call itself.
    return quillora::stillRuns(mark);
}

std::string FileServices::newToken()
{
    unsigned char random[8] = {};
    std::size_t got = 0;
    // getrandom may be interrupted or give fewer bytes, so the loop resumes at got.
    while (got < sizeof random) {
        const ssize_t n = ::getrandom(random + got, sizeof random - got, 0);
        if (n > 0)
            got += static_cast<std::size_t>(n);
        else if (errno != EINTR)
            std::abort(); // the kernel always has random bytes once booted
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    for (const unsigned char byte : random) {
        // High half first: 0x3F becomes "3f", and eight bytes make 16 digits.
        token += kHex[byte >> 4];
        token += kHex[byte & 0xF];
    }
    return token;
}

void FileServices::pause()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

} // namespace quillora
