// Arbitrary store bytes and one operation taken from the input: no crash; a
// look-up gives the last matching line's value; a save is read back; lines of
// other names keep their content and order through every change; a refused
// save or delete (a store with Unix line ends) changes nothing.
#include "FuzzSupport.h"
#include "linefile/LineFile.h"
#include "store/ConfigStore.h"

#include <cstdint>
#include <filesystem>
#include <vector>

using namespace quillora;

namespace {

std::vector<std::string> linesNotNamed(const std::vector<std::string>& lines,
                                       const std::string& name)
{
    std::vector<std::string> others;
    for (const auto& line : lines)
        if (nameField(line) != name)
            others.push_back(line);
    return others;
}

} // namespace

// Input: operation, name length, value length, the name, the value, the store.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    fuzz::enterScratchDirectory();
    const auto* bytes = reinterpret_cast<const char*>(data);
    std::size_t at = 3;
    const std::size_t nameLength = std::min<std::size_t>(data[1], size - at);
    const std::string name(bytes + at, nameLength);
    at += nameLength;
    const std::size_t valueLength = std::min<std::size_t>(data[2], size - at);
    const std::string value(bytes + at, valueLength);
    at += valueLength;
    const std::string store(bytes + at, size - at);

    fuzz::writeBytes(kStoreFileName, store);
    const std::vector<std::string> before = fuzz::linesOf(kStoreFileName);
    std::string expected;
    for (const auto& line : before)
        if (nameField(line) == name)
            expected = std::string(configurationValue(line));

    switch (data[0] % 3) {
    case 0:
        fuzz::check(lookUpValue(name) == expected);
        fuzz::check(fuzz::readBytes(kStoreFileName) == store);
        return 0;
    case 1:
        try {
            saveConfiguration(name, value);
        } catch (const RefusalError&) {
            fuzz::check(fuzz::readBytes(kStoreFileName) == store);
            fuzz::check(!std::filesystem::exists(kStoreTemporaryName));
            return 0;
        }
        fuzz::check(lookUpValue(name) == value);
        break;
    case 2: {
        bool removed = false;
        try {
            removed = removeConfiguration(name);
        } catch (const RefusalError&) { // a store that a change would lose bytes of
        }
        if (!removed) {
            fuzz::check(fuzz::readBytes(kStoreFileName) == store);
            fuzz::check(!std::filesystem::exists(kStoreTemporaryName));
            return 0;
        }
        for (const auto& line : fuzz::linesOf(kStoreFileName))
            fuzz::check(nameField(line) != name);
        break;
    }
    }
    fuzz::check(linesNotNamed(fuzz::linesOf(kStoreFileName), name) == linesNotNamed(before, name));
    fuzz::check(!std::filesystem::exists(kStoreTemporaryName));
    return 0;
}
