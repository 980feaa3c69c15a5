// The JSON report of each command (Reports.h).
#include "Reports.h"

#include "Json.h"

#include "capabilities/Capabilities.h"
#include "platform/Windows1252.h"

namespace quillora::cli {

namespace {

std::string array(const std::vector<std::string>& members)
{
    std::string json = "[";
    for (const std::string& member : members)
        json += (json.size() > 1 ? "," : "") + member;
    return json + ']';
}

// "flags", "apertures" and "speeds"; null each when there are no ticks.
JsonObject& addTicks(JsonObject& object, const std::optional<Ticks>& ticks)
{
    if (!ticks)
        return object.raw("flags", "null").raw("apertures", "null").raw("speeds", "null");
    return object.text("flags", capabilityFlags(*ticks))
        .texts("apertures", tickedCaptions(*ticks, true))
        .texts("speeds", tickedCaptions(*ticks, false));
}

// The ticks and the remark of a stored configuration.
JsonObject setObject(const StoredSet& set)
{
    JsonObject object;
    addTicks(object, set.ticks);
    return object.bytes("remark", set.remark);
}

std::string recordsObject(const HostRecordFacts& records)
{
    JsonObject object;
    object.bytes("name", records.name)
        .text("nameCode", windows1252ToUtf8(records.nameCode))
        .text("mask", windows1252ToUtf8(records.mask))
        .text("checksum", windows1252ToUtf8(records.checksum));
    return addTicks(object, records.ticks).str();
}

struct JsonReport {
    const Result& result;
    std::string_view listed; // the members of a list's array

    std::string operator()(const ListResult&) const
    {
        return JsonObject().raw("configurations", '[' + std::string(listed) + ']').str();
    }

    std::string operator()(const ShowResult& show) const
    {
        JsonObject object;
        object.bytes("name", show.set.name);
        addTicks(object, show.set.ticks);
        return object.bytes("remark", show.set.remark).str();
    }

    std::string operator()(const SaveResult& save) const
    {
        JsonObject object = changeObject(save.dryRun);
        object.text("step", stepName(save.step)).bytes("name", save.after.name);
        object.raw("before", save.before ? setObject(*save.before).str() : "null");
        return object.raw("after", setObject(save.after).str()).str();
    }

    std::string operator()(const DeleteResult& remove) const
    {
        JsonObject object = changeObject(false);
        object.bytes("name", remove.before.name);
        return object.raw("before", setObject(remove.before).str()).str();
    }

    std::string operator()(const ApplyResult& apply) const
    {
        JsonObject object = changeObject(apply.dryRun);
        object.bytes("name", apply.name).boolean("backupReplaced", apply.backupReplaced);
        return object.raw("before", recordsObject(apply.before))
            .raw("after", recordsObject(apply.after))
            .str();
    }

    std::string operator()(const StatusResult& status) const
    {
        const HostRecordFacts& records = status.records;
        JsonObject object;
        object.bytes("name", records.name).text("nameCode", windows1252ToUtf8(records.nameCode));
        object.raw("nameCodeCharacters",
                   status.nameCodeCharacters
                       ? jsonString(windows1252ToUtf8(*status.nameCodeCharacters))
                       : "null");
        object.text("expectedNameCode", status.expectedNameCode)
            .text("mask", windows1252ToUtf8(records.mask));
        addTicks(object, records.ticks)
            .text("checksum", windows1252ToUtf8(records.checksum))
            .text("expectedChecksum", status.expectedChecksum);
        const StoreComparison& stored = status.stored;
        constexpr std::string_view kStates[] = {"same", "other", "none", "not compared"};
        JsonObject storedSet;
        storedSet.text("state", kStates[static_cast<int>(stored.kind)]);
        if (stored.kind == StoreComparison::Kind::Same ||
            stored.kind == StoreComparison::Kind::Other)
            storedSet.text("flags", capabilityFlags(stored.stored));
        if (stored.kind == StoreComparison::Kind::NotCompared)
            storedSet.text("reason", windows1252ToUtf8(stored.why));
        std::vector<std::string> faults;
        for (const std::string& fault : status.faults)
            faults.push_back(windows1252ToUtf8(fault));
        return object.raw("storedSet", storedSet.str()).texts("faults", faults).str();
    }

    std::string operator()(const ImportResult& import) const
    {
        std::vector<std::string> steps;
        for (const auto& [name, step] : import.plan)
            steps.push_back(JsonObject().bytes("name", name).text("step", stepName(step)).str());
        JsonObject object = changeObject(import.dryRun);
        return object.raw("configurations", array(steps)).str();
    }

    std::string operator()(const InitResult& init) const
    {
        JsonObject object = changeObject(false);
        object.bytes("directory", init.directory).texts("created", init.created);
        return object.boolean("hostFound", init.hostFound).boolean("demo", init.demo).str();
    }

    // Restore and export have no JSON form: their arguments refuse --json.
    std::string operator()(const RestoreResult&) const { return "{}"; }
    std::string operator()(const ExportResult&) const { return "{}"; }

    // "changed": whether a file changed (with a dry run: would change), and
    // "dryRun".
    JsonObject changeObject(bool dryRun) const
    {
        JsonObject object;
        object.boolean("changed", changedAFile(result)).boolean("dryRun", dryRun);
        return object;
    }
};

} // namespace

std::string jsonName(std::string_view name)
{
    return JsonObject().bytes("name", name).str();
}

void printJson(const Result& result, Output& out, std::string_view listed)
{
    out.byteForByte();
    out << std::visit(JsonReport{result, listed}, result) << '\n';
}

} // namespace quillora::cli
