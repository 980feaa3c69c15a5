#include "HostReport.h"

#include "Commands.h"

#include "host/Capabilities.h"
#include "host/HostFile.h"

#include <optional>
#include <vector>

namespace quillora::cli {

namespace {

void change(Output& out, std::string_view label, std::string_view now, std::string_view after)
{
    out.label(label) << now << " -> " << after << '\n';
}

// How the ticks of record 8 compare with the stored configuration of the
// name; only reported, as the store may have changed since the apply.
std::string comparedWithStore(const std::string& name, const std::optional<Ticks>& ticks)
{
    std::string value;
    try {
        value = storedValue(name);
    } catch (const RefusalError&) {
        return "none of that name";
    } catch (const EInOutError& e) {
        return "not compared: " + errorBoxText(e.what());
    }
    if (!ticks)
        return "not compared: the mask gives no ticks";
    const Ticks stored = splitConfigurationValue(value).ticks;
    if (stored == *ticks)
        return "the same ticks";
    return "other ticks: stored " + capabilityFlags(stored) + ", here " + capabilityFlags(*ticks);
}

std::string joined(const std::vector<std::string>& parts)
{
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : "; ") + part;
    return text;
}

} // namespace

void reportApply(const std::string& name, const Ticks& ticks, Output& out)
{
    const HostRecords now = readHostRecords();
    const std::string after = patchedRecord8(now.fields, name, ticks);
    const Record8Fields fieldsNow = record8Fields(now.fields);
    const Record8Fields fieldsAfter = record8Fields(after);
    change(out, "record 8 name code", fieldsNow.nameCode, fieldsAfter.nameCode);
    change(out, "record 8 mask", fieldsNow.mask, fieldsAfter.mask);
    change(out, "record 9 checksum", withoutRecordMark(now.checksum),
           std::to_string(record8Checksum(after)));
    change(out, "record 11 name", withoutRecordMark(now.name), name);
}

void reportStatus(Output& out)
{
    const HostRecords records = readHostRecords();
    const std::string name(withoutRecordMark(records.name));
    const Record8Fields fields = record8Fields(records.fields);
    std::vector<std::string> faults;

    out.label("record 11 name") << name << '\n';

    out.label("record 8 name code") << fields.nameCode;
    const std::string expectedCode = nameCode(name);
    if (const std::optional<std::string> characters = decodeNameCode(fields.nameCode)) {
        out << " \"" << *characters << '"';
        if (fields.nameCode == expectedCode) {
            out << ", the code of that name\n";
        } else {
            out << ", not the code of that name (" << expectedCode << ")\n";
            faults.push_back("the name code of record 8 is not that of the name in record 11");
        }
    } else {
        out << ", not a name code\n";
        faults.push_back("record 8 holds no name code");
    }

    out.label("record 8 mask") << fields.mask << '\n';
    const std::optional<Ticks> ticks = ticksFromMask(fields.mask);
    if (ticks) {
        printTicks(*ticks, out);
    } else {
        out.label("ticks") << "none: no apply writes this mask\n";
        faults.push_back("the capability mask of record 8 is not one that an apply writes");
    }

    const std::string_view checksum = withoutRecordMark(records.checksum);
    const std::string expectedChecksum = std::to_string(record8Checksum(records.fields));
    out.label("record 9 checksum") << checksum;
    if (checksum == expectedChecksum) {
        out << ", the checksum of record 8\n";
    } else {
        out << ", not the checksum of record 8 (" << expectedChecksum << ")\n";
        faults.push_back("record 9 holds " + std::string(checksum) + ", not " + expectedChecksum +
                         ", the checksum of record 8");
    }

    out.label("stored set") << comparedWithStore(name, ticks) << '\n';

    if (!faults.empty())
        throw RefusalError("The host file " + nativePath(kHostFile) +
                           " is not as an apply leaves it: " + joined(faults));
}

} // namespace quillora::cli
