/*
 * Reads the host file's records and reports on them, either as the changes an apply would make or
 * as the present state with its checks. Both reports take one reading of the records and compute
 * the expected codes and checksums from it, so the values they compare belong together. The status
 * report also compares the ticks with the store, then prints as text or JSON, and raises its
 * faults only after printing.
 */
#include "HostReport.h"

#include "Commands.h"
#include "Json.h"

#include "host/Capabilities.h"
#include "host/HostFile.h"
#include "platform/Windows1252.h"
#include "store/ConfigurationValue.h"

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
struct StoreComparison {
    // The order is tied to the array in kindName, which uses the value as an index: NotCompared is
    // 3 and gives "not compared".
    enum class Kind { Same, Other, NoneStored, NotCompared } kind = Kind::NotCompared;
    Ticks stored{};
    std::string why; // NotCompared: the reason

    std::string_view kindName() const
    {
        constexpr std::string_view names[] = {"same", "other", "none", "not compared"};
        return names[static_cast<int>(kind)];
    }

    std::string text(const std::optional<Ticks>& ticks) const
    {
        switch (kind) {
        case Kind::Same:
            return "the same ticks";
        case Kind::Other:
            // The ticks can be dereferenced here because comparedWithStore gives Other only after
            // it has found them present.
            return "other ticks: stored " + capabilityFlags(stored) + ", here " +
                   capabilityFlags(*ticks);
        case Kind::NoneStored:
            return "none of that name";
        case Kind::NotCompared:
            break;
        }
        return "not compared: " + why;
    }
};

// The store is asked before the mask is looked at, so a name that is not stored is reported as
// such even when the mask gives no ticks.
StoreComparison comparedWithStore(const std::string& name, const std::optional<Ticks>& ticks)
{
    using Kind = StoreComparison::Kind;
    std::string value;
    try {
        value = storedValue(name);
    } catch (const RefusalError&) {
        return {Kind::NoneStored, {}, {}};
    } catch (const EInOutError& e) {
        // A store that cannot be read becomes a reason in the report, so the host file is still
        // checked and printed.
        return {Kind::NotCompared, {}, errorBoxText(e.what())};
    }
    if (!ticks)
        return {Kind::NotCompared, {}, "the mask gives no ticks"};
    const Ticks stored = splitConfigurationValue(value).ticks;
    return {stored == *ticks ? Kind::Same : Kind::Other, stored, {}};
}

std::string joined(const std::vector<std::string>& parts)
{
    std::string text;
    // The separator goes in only once there is text: "a" and "b" give "a; b".
    for (const std::string& part : parts)
        text += (text.empty() ? "" : "; ") + part;
    return text;
}

} // namespace

// Works out the patched record 8 in memory and writes nothing to the host file. The new checksum
// is taken from that patched record, as the present one would not fit the new code and mask.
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

void reportStatus(bool json, Output& out)
{
    const HostRecords records = readHostRecords();
    const std::string name(withoutRecordMark(records.name));
    const Record8Fields fields = record8Fields(records.fields);
    const std::string expectedCode = nameCode(name);
    const std::optional<std::string> characters = decodeNameCode(fields.nameCode);
    const std::optional<Ticks> ticks = ticksFromMask(fields.mask);
    const std::string checksum(withoutRecordMark(records.checksum));
    const std::string expectedChecksum = std::to_string(record8Checksum(records.fields));
    const StoreComparison stored = comparedWithStore(name, ticks);

    // Gathered before any output, because the JSON lists them and the final refusal repeats them.
    // The store comparison adds none.
    std::vector<std::string> faults;
    // An unreadable code gives this fault alone; comparing it with the expected code as well would
    // report the same trouble twice.
    if (!characters)
        faults.push_back("record 8 holds no name code");
    else if (fields.nameCode != expectedCode)
        faults.push_back("the name code of record 8 is not that of the name in record 11");
    if (!ticks)
        faults.push_back("the capability mask of record 8 is not one that an apply writes");
    if (checksum != expectedChecksum)
        faults.push_back("record 9 holds " + checksum + ", not " + expectedChecksum +
                         ", the checksum of record 8");

    if (json) {
        JsonObject object;
        object.bytes("name", name).text("nameCode", windows1252ToUtf8(fields.nameCode));
        // Written raw so that a missing value becomes a JSON null and not the string "null".
        object.raw("nameCodeCharacters",
                   characters ? jsonString(windows1252ToUtf8(*characters)) : "null");
        object.text("expectedNameCode", expectedCode).text("mask", windows1252ToUtf8(fields.mask));
        // Both branches account for the tick keys, so a reader finds them whether or not the mask
        // can be turned back.
        if (ticks)
            addTicks(object.text("flags", capabilityFlags(*ticks)), *ticks);
        else
            object.raw("flags", "null").raw("apertures", "null").raw("speeds", "null");
        object.text("checksum", windows1252ToUtf8(checksum))
            .text("expectedChecksum", expectedChecksum);
        JsonObject storedSet;
        storedSet.text("state", stored.kindName());
        if (stored.kind == StoreComparison::Kind::Same ||
            stored.kind == StoreComparison::Kind::Other)
            storedSet.text("flags", capabilityFlags(stored.stored));
        if (stored.kind == StoreComparison::Kind::NotCompared)
            storedSet.text("reason", windows1252ToUtf8(stored.why));
        std::vector<std::string> faultTexts;
        for (const std::string& fault : faults)
            faultTexts.push_back(windows1252ToUtf8(fault));
        object.raw("storedSet", storedSet.str()).texts("faults", faultTexts);
        // Has to come before the document is written: its text is already UTF-8 and must not be
        // converted for the terminal's locale.
        out.byteForByte();
        out << object.str() << '\n';
    } else {
        out.label("record 11 name") << name << '\n';
        out.label("record 8 name code") << fields.nameCode;
        if (!characters)
            out << ", not a name code\n";
        else if (fields.nameCode == expectedCode)
            out << " \"" << *characters << "\", the code of that name\n";
        else
            out << " \"" << *characters << "\", not the code of that name (" << expectedCode
                << ")\n";
        out.label("record 8 mask") << fields.mask << '\n';
        if (ticks)
            printTicks(*ticks, out);
        else
            out.label("ticks") << "none: no apply writes this mask\n";
        out.label("record 9 checksum") << checksum;
        if (checksum == expectedChecksum)
            out << ", the checksum of record 8\n";
        else
            out << ", not the checksum of record 8 (" << expectedChecksum << ")\n";
        out.label("stored set") << stored.text(ticks) << '\n';
    }

    // Raised last, so the full report is out before the command fails; with two faults the message
    // holds both, parted by "; ".
    if (!faults.empty())
        throw RefusalError("The host file " + nativePath(kHostFile) +
                           " is not as an apply leaves it: " + joined(faults));
}

} // namespace quillora::cli
