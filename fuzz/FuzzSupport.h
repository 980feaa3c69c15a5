// What every fuzz target shares: a private working directory on a RAM disk,
// and whole-file bytes in and out.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "linefile/LineFile.h"

namespace quillora::fuzz {

// Makes a fresh directory the working directory, once per process: below
// $QUILLORA_FUZZ_SCRATCH when it is set (scripts/robustness removes that
// afterwards), otherwise on the RAM disk.
inline void enterScratchDirectory()
{
    static const bool entered = [] {
        const char* chosen = std::getenv("QUILLORA_FUZZ_SCRATCH");
        const char* base = chosen != nullptr && *chosen != '\0'  ? chosen
                           : std::filesystem::exists("/dev/shm") ? "/dev/shm"
                                                                 : "/tmp";
        std::string pattern = std::string(base) + "/quillora-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        std::filesystem::current_path(pattern);
        return true;
    }();
    (void)entered;
}

inline void writeBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every line of a file, by the tool's own line rules.
inline std::vector<std::string> linesOf(const std::string& path)
{
    LineFile file;
    file.openRead(path);
    std::vector<std::string> lines;
    while (!file.atEnd())
        lines.push_back(file.readLine());
    file.close();
    return lines;
}

// A broken expectation is a finding: stop here with the input in hand.
inline void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace quillora::fuzz
