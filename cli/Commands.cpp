#include "Commands.h"

#include "Arguments.h"
#include "Init.h"
#include "Terminal.h"

#include "capabilities/Capabilities.h"
#include "host/Encodings.h"
#include "host/HostFile.h"
#include "platform/Descriptor.h"
#include "platform/Paths.h"
#include "store/ConfigStore.h"
#include "store/ConfigurationValue.h"

#include <set>
#include <unistd.h>

namespace quillora::cli {

namespace {

// The most that one import reads: some hundred thousand configurations.
constexpr std::size_t kLargestImport = 64 * 1024 * 1024;

RefusalError notStored(const std::string& name, std::string_view consequence = {})
{
    std::string message = "There is no configuration named \"" + name + "\" in " + kStoreFileName;
    // A slip of the keyboard: the stored name nearest to it.
    std::vector<std::string> stored;
    try {
        readStore([&stored](std::string_view field) { stored.emplace_back(field); });
    } catch (const std::exception&) {
        stored.clear(); // the store's own failure shows in the next command
    }
    const std::vector<std::string_view> known(stored.begin(), stored.end());
    const std::string_view nearest = nearestOf(name, known);
    if (!nearest.empty())
        message += " (did you mean \"" + std::string(nearest) + "\"?)";
    return RefusalError(message + std::string(consequence));
}

// A stored value as the window shows it.
StoredSet storedSet(const std::string& name, std::string_view value)
{
    ConfigurationParts parts = splitConfigurationValue(value);
    return StoredSet{name, parts.ticks, std::move(parts.remark)};
}

// The last store line named `name`, as the window shows it; none when no
// line has that name. Given `warnings`, the same read gathers them.
std::optional<StoredSet> lookUp(const std::string& name, Warnings* warnings = nullptr)
{
    const std::optional<std::string> value = findValue(name, fileServices(), warnings);
    if (!value)
        return std::nullopt;
    return storedSet(name, *value);
}

StoredSet stored(const std::string& name, Warnings* warnings = nullptr)
{
    std::optional<StoredSet> set = lookUp(name, warnings);
    if (!set)
        throw notStored(name);
    return std::move(*set);
}

ListResult list(Warnings& warnings, Pieces& pieces)
{
    readStore([&pieces](std::string_view name) { pieces.listed(name); }, nullptr, fileServices(),
              &warnings);
    return {};
}

// The configuration as the save found it under its lock; with a dry run, as
// the store holds it now.
SaveResult save(const Invocation& invocation)
{
    SaveResult result{.dryRun = invocation.dryRun,
                      .before = std::nullopt,
                      .after = {invocation.name, invocation.ticks, invocation.remark}};
    const std::string value = buildConfigurationValue(invocation.ticks, invocation.remark);
    if (invocation.dryRun) {
        // Only --json reports it: a second read of the store.
        if (invocation.json)
            result.before = lookUp(invocation.name);
        result.step = planImport({{invocation.name, value}}).front().second;
        return result;
    }
    std::optional<std::string> held;
    result.step = saveConfiguration(invocation.name, value, fileServices(), &held);
    if (held)
        result.before = storedSet(invocation.name, *held);
    return result;
}

// The configuration as the delete removed it, under its lock.
DeleteResult remove(const std::string& name)
{
    std::optional<std::string> removed;
    if (!removeConfiguration(name, fileServices(), &removed) || !removed)
        throw notStored(name, ": nothing was deleted");
    return {storedSet(name, *removed)};
}

HostRecordFacts facts(std::string_view record8, std::string_view checksum, std::string_view name)
{
    const Record8Fields fields = record8Fields(record8);
    return {std::string(fields.nameCode), std::string(fields.mask), std::string(checksum),
            std::string(name), ticksFromMask(fields.mask)};
}

HostRecordFacts facts(const HostRecords& records)
{
    return facts(records.fields, withoutRecordMark(records.checksum),
                 withoutRecordMark(records.name));
}

// The records before and after as the apply read and wrote them under its
// lock; with a dry run, as the same code plans them from the file as it stands.
ApplyResult apply(const Invocation& invocation)
{
    const std::string& name = invocation.name;
    // The window applies the boxes as the selection shows them: the stored ticks.
    const Ticks ticks = stored(name).ticks;
    const AppliedRecords records =
        invocation.dryRun ? planApply(name, ticks) : applyToHost(name, ticks);
    return {.name = name,
            .dryRun = invocation.dryRun,
            .changed = records.replaced,
            .backupReplaced = records.replaced && !invocation.dryRun,
            .before = facts(records.before),
            .after = facts(records.after)};
}

StoreComparison comparedWithStore(const std::string& name, const std::optional<Ticks>& ticks,
                                  Warnings& warnings)
{
    using Kind = StoreComparison::Kind;
    std::optional<StoredSet> set;
    try {
        set = lookUp(name, &warnings);
    } catch (const EInOutError& e) {
        return {Kind::NotCompared, {}, errorBoxText(e.what())};
    }
    if (!set)
        return {Kind::NoneStored, {}, {}};
    if (!ticks)
        return {Kind::NotCompared, {}, "the mask gives no ticks"};
    return {set->ticks == *ticks ? Kind::Same : Kind::Other, set->ticks, {}};
}

StatusResult status(Warnings& warnings)
{
    HostRecords records;
    try {
        records = readHostRecords();
    } catch (...) {
        // What the store holds amiss is told even where the host file fails.
        try {
            warnings = storeWarnings();
        } catch (const std::exception&) {
            // The host file's failure is the one told.
        }
        throw;
    }
    StatusResult result;
    result.records = facts(records);
    const HostRecordFacts& facts = result.records;
    result.nameCodeCharacters = decodeNameCode(facts.nameCode);
    result.expectedNameCode = nameCode(facts.name);
    result.expectedChecksum = std::to_string(record8Checksum(records.fields));
    result.stored = comparedWithStore(facts.name, facts.ticks, warnings);
    if (!result.nameCodeCharacters)
        result.faults.push_back("record 8 holds no name code");
    else if (facts.nameCode != result.expectedNameCode)
        result.faults.push_back("the name code of record 8 is not that of the name in record 11");
    if (!facts.ticks)
        result.faults.push_back("the capability mask of record 8 is not one that an apply writes");
    if (facts.checksum != result.expectedChecksum)
        result.faults.push_back("record 9 holds " + facts.checksum + ", not " +
                                result.expectedChecksum + ", the checksum of record 8");
    return result;
}

// Every line of the chosen names (of all names when none is given), as the
// store holds it, in store order.
ExportResult exportLines(const std::vector<std::string>& names, Pieces& pieces)
{
    const std::set<std::string, std::less<>> wanted(names.begin(), names.end());
    std::set<std::string, std::less<>> found;
    ExportResult result;
    readStoreLines([&](std::string_view line) {
        const std::string_view name = nameField(line);
        if (names.empty()) {
            pieces.exported(line);
        } else if (wanted.contains(name)) {
            found.emplace(name);
            result.lines.append(line).append("\r\n");
        }
    });
    for (const std::string& name : names)
        if (!found.contains(name))
            throw notStored(name, ": nothing was exported");
    return result;
}

// The whole import file, or standard input for "-", up to kLargestImport:
// an endless stream (/dev/zero, a pipe that never ends) is stopped there.
std::string readImportFile(const std::string& file, const std::string& shown)
{
    if (file.empty())
        throw RefusalError("import needs a FILE to read, or \"-\" for standard input: an "
                           "empty name names no file. Nothing was imported");
    const bool standardInput = file == "-";
    int fd = STDIN_FILENO;
    if (!standardInput)
        throwIfFailed(fileServices().open(file, OpenMode::ReadWaiting, fd), shown);
    std::string bytes;
    // One byte more than it takes tells a file that holds more.
    const int error = readUpTo(fileServices(), fd, kLargestImport + 1, bytes);
    if (!standardInput)
        fileServices().close(fd);
    throwIfFailed(error, shown);
    if (bytes.size() > kLargestImport)
        throw RefusalError(shown + " holds more than " +
                           std::to_string(kLargestImport / (1024 * 1024)) +
                           " MiB, more than quillora-cli imports at once. Nothing was imported");
    return bytes;
}

// The configurations of an import file: a line ends with CR LF or with LF
// alone, and the last one may end without either. Refuses the whole file,
// naming the line, when a line cannot be stored.
Configurations parseImport(std::string_view bytes, const std::string& shown)
{
    Configurations configurations;
    std::size_t number = 0;
    while (!bytes.empty()) {
        ++number;
        const std::size_t end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        if (end != std::string_view::npos && line.ends_with('\r'))
            line.remove_suffix(1);
        const std::size_t separator = line.find(kFieldSeparator);
        std::optional<std::string> reason;
        if (separator == std::string_view::npos) {
            reason = "A configuration line needs a \";\" after its name.";
        } else {
            configurations.emplace_back(line.substr(0, separator), line.substr(separator + 1));
            reason = whyNotStorable(configurations.back().first, configurations.back().second);
            if (!reason)
                reason = whyNotAConfigurationValue(configurations.back().second);
        }
        if (reason)
            throw RefusalError(shown + ", line " + std::to_string(number) + ": " + *reason +
                               " Nothing was imported");
    }
    return configurations;
}

ImportResult importFile(const Invocation& invocation)
{
    const std::string shown = invocation.name == "-"
                                  ? std::string("standard input")
                                  : pathForMessages(invocation.name, invocation.utf8);
    const Configurations configurations =
        parseImport(readImportFile(invocation.name, shown), shown);
    const Import how = invocation.exclusive ? Import::Exclusive : Import::Merge;
    return {invocation.dryRun ? planImport(configurations, fileServices(), how)
                              : importConfigurations(configurations, fileServices(), how),
            invocation.dryRun};
}

} // namespace

Result runCommand(const Invocation& invocation, Warnings& warnings, Pieces& pieces)
{
    switch (invocation.command) {
    case Command::List:
        return list(warnings, pieces);
    case Command::Show:
        return ShowResult{stored(invocation.name, &warnings)};
    case Command::Save:
        return save(invocation);
    case Command::Delete:
        return remove(invocation.name);
    case Command::Apply:
        return apply(invocation);
    case Command::Status:
        return status(warnings);
    case Command::Restore:
        restoreHost();
        return RestoreResult{};
    case Command::Export:
        return exportLines(invocation.names, pieces);
    case Command::Import:
        return importFile(invocation);
    case Command::Init:
        return invocation.demo ? initDemo(*invocation.demo, invocation.utf8)
                               : initStore(invocation.utf8);
    case Command::Help:
    case Command::None:
        break;
    }
    return RestoreResult{};
}

void refuseWhatWasFound(const Result& result)
{
    const auto* status = std::get_if<StatusResult>(&result);
    if (status == nullptr || status->faults.empty())
        return;
    std::string faults;
    for (const std::string& fault : status->faults)
        faults += (faults.empty() ? "" : "; ") + fault;
    throw RefusalError("The host file " + nativePath(kHostFile) +
                       " is not as an apply leaves it: " + faults);
}

} // namespace quillora::cli
