// Arbitrary host-file bytes, with a name and 34 ticks taken from the input:
// applyToHost either refuses and leaves the file as it was, or finds that the
// file already holds what it would write and leaves it as it was, or writes a
// file of as many lines in which only records 8, 9 and 11 differ, and from
// which readAppliedNames gives the name back.
#include "FuzzSupport.h"
#include "host/HostFile.h"
#include "linefile/LineFile.h"

#include <cstdint>
#include <filesystem>
#include <vector>

using namespace quillora;

// Input: 5 bytes of ticks, 1 byte of name length, the name, then the host file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 6)
        return 0;
    fuzz::enterScratchDirectory();
    Ticks ticks;
    for (std::size_t i = 0; i < ticks.size(); ++i)
        ticks[i] = (data[i / 8] >> (i % 8)) & 1;
    const std::size_t nameLength = std::min<std::size_t>(data[5], size - 6);
    const std::string name(reinterpret_cast<const char*>(data) + 6, nameLength);
    const std::string host(reinterpret_cast<const char*>(data) + 6 + nameLength,
                           size - 6 - nameLength);

    std::filesystem::create_directory("APP");
    fuzz::writeBytes("APP/PHOTO1.ZAP", host);
    const std::vector<std::string> before = fuzz::linesOf("APP/PHOTO1.ZAP");
    bool replaced = false;
    try {
        replaced = applyToHost(name, ticks).replaced;
    } catch (const RefusalError&) {
        fuzz::check(fuzz::readBytes("APP/PHOTO1.ZAP") == host);
        fuzz::check(!std::filesystem::exists("photo1.tmp"));
        return 0;
    }
    if (!replaced)
        fuzz::check(fuzz::readBytes("APP/PHOTO1.ZAP") == host);
    const std::vector<std::string> after = fuzz::linesOf("APP/PHOTO1.ZAP");
    fuzz::check(after.size() == before.size());
    int record = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (record != kFieldsRecord && record != kChecksumRecord && record != kNameRecord)
            fuzz::check(after[i] == before[i]);
        if (endsRecord(before[i]))
            ++record;
    }
    fuzz::check(readAppliedNames() == std::vector<std::string>{name});
    return 0;
}
