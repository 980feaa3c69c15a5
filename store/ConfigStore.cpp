#include "ConfigStore.h"

#include "linefile/LineFile.h"
#include "linefile/Rewrite.h"

#include <functional>

#include <unordered_map>

namespace quillora {

namespace {

// Bytes that would split, cut or shift a line when it is read back.
constexpr std::string_view kLineBreakingBytes("\r\n\x1A\0", 4);

// Thrown from inside a rewrite that finds nothing to remove: the rewrite then
// discards its temporary file and leaves the store untouched.
struct NothingToRemove {};

constexpr std::string_view kByteOrderMark("\xEF\xBB\xBF");

// What in a store the line rules read otherwise than its editor meant, so
// that a rewrite would lose or change it: a UTF-8 byte-order mark (read as
// part of the first name), a line feed without a CR (Unix line ends: the
// file is one line), bytes after an end-of-file mark (never read). Such a
// store is listed as the rules read it, but not rewritten.
class StoreCheck {
public:
    enum class Mode { Refuse, Gather };
    explicit StoreCheck(Mode mode = Mode::Refuse) : mode_(mode) {}

    void operator()(std::string_view line)
    {
        if (++number_ == 1 && line.starts_with(kByteOrderMark))
            found("it starts with a UTF-8 byte-order mark (EF BB BF), as some editors save "
                  "text, which Quillora reads as the start of the first name",
                  "Save it as Windows-1252 text without the mark");
        if (!lineFeedSeen_ && line.find('\n') != std::string_view::npos) {
            lineFeedSeen_ = true;
            found("its line " + std::to_string(number_) +
                      " holds a line feed (LF) without a CR before it, as editors that write "
                      "Unix line ends leave them. Quillora reads such a file as one line, so a "
                      "change would lose the configurations after it",
                  std::string("Convert its line ends to CR LF (for example: unix2dos ") +
                      kStoreFileName + ")");
        }
    }

    // Once the whole store has been read.
    void atEnd(LineFile& store)
    {
        const std::optional<EndOfFileMark> mark = store.endOfFileMark();
        if (!mark || mark->bytesAfter == 0)
            return; // a last 0x1A, as old DOS tools end a file, loses nothing
        found("an end-of-file mark (0x1A) at offset " + std::to_string(mark->offset) +
                  ", after its line " + std::to_string(number_) +
                  ", ends it for Quillora, and the " + std::to_string(mark->bytesAfter) +
                  " bytes after it are not read, so a change would lose them",
              "Remove the mark");
    }

    const std::vector<std::string>& findings() const { return findings_; }

private:
    void found(const std::string& what, const std::string& fix)
    {
        if (mode_ == Mode::Refuse)
            throw RefusalError(std::string(kStoreFileName) + " was left unchanged: " + what + ". " +
                               fix + " and try again");
        findings_.push_back(std::string(kStoreFileName) + ": " + what + ". " + fix + ".");
    }

    Mode mode_;
    std::size_t number_ = 0;
    bool lineFeedSeen_ = false;
    std::vector<std::string> findings_;
};

// Reads every line of the store, handing each to visit, and the file at its
// end to check (a StoreCheck) when one is given.
template <typename Visit>
void forEachLine(FileServices& services, Visit visit, StoreCheck* check = nullptr)
{
    LineFile store(services);
    store.openRead(kStoreFileName);
    while (!store.atEnd())
        visit(store.readLineView());
    if (check != nullptr)
        check->atEnd(store);
    store.close();
}

// The rewrite options of a change: the check of what was read.
RewriteOptions checkedBy(StoreCheck& check)
{
    return {
        .backup = {}, .whenRead = [&check](LineFile& store) { check.atEnd(store); }, .outcome = {}};
}

} // namespace

std::optional<std::string> whyNotStorable(const std::string& name, const std::string& value)
{
    if (name.empty())
        return "A configuration needs a name.";
    if (name.find(kFieldSeparator) != std::string::npos)
        return "A configuration name cannot contain \";\".";
    if (name.find_first_of(kLineBreakingBytes) != std::string::npos)
        return "A configuration name cannot contain a line break, an end-of-file byte (0x1A) or "
               "a NUL byte.";
    if (value.find_first_of(kLineBreakingBytes) != std::string::npos)
        return "A remark cannot contain a line break, an end-of-file byte (0x1A) or a NUL byte.";
    return std::nullopt;
}

std::string_view nameField(std::string_view line)
{
    // A plain scan: names are short, and this runs once for every line read.
    std::size_t stop = 0;
    while (stop < line.size() && line[stop] != kFieldSeparator && line[stop] != '\0')
        ++stop;
    return line.substr(0, stop);
}

std::string_view configurationValue(std::string_view line)
{
    const std::size_t separator = line.find(kFieldSeparator);
    if (separator == std::string_view::npos)
        return {};
    return line.substr(separator + 1);
}

std::string readStore(const NameVisitor& onName, const std::string* lookUpName,
                      FileServices& services, std::vector<std::string>* warnings)
{
    std::string value;
    StoreCheck check(StoreCheck::Mode::Gather);
    forEachLine(
        services,
        [&](std::string_view line) {
            if (warnings != nullptr)
                check(line);
            const std::string_view name = nameField(line);
            onName(name);
            if (lookUpName != nullptr && name == *lookUpName)
                value = configurationValue(line);
        },
        warnings != nullptr ? &check : nullptr);
    if (warnings != nullptr)
        *warnings = check.findings();
    return value;
}

std::vector<std::string> storeWarnings(FileServices& services)
{
    std::vector<std::string> warnings;
    readStore([](std::string_view) {}, nullptr, services, &warnings);
    return warnings;
}

void readStoreLines(const std::function<void(std::string_view line)>& onLine,
                    FileServices& services)
{
    forEachLine(services, onLine);
}

std::string lookUpValue(const std::string& name, FileServices& services)
{
    std::string value;
    forEachLine(services, [&](std::string_view line) {
        if (nameField(line) == name)
            value = configurationValue(line);
    });
    return value;
}

void saveConfiguration(const std::string& name, const std::string& value, FileServices& services)
{
    if (const auto reason = whyNotStorable(name, value))
        throw RefusalError(*reason);
    const std::string_view separator(&kFieldSeparator, 1);
    bool stored = false;
    StoreCheck check;
    rewriteFile(
        kStoreFileName, kStoreTemporaryName,
        [&](std::string_view line, LineFile& out) {
            check(line);
            if (nameField(line) == name) {
                out.writeLine(name, separator, value);
                stored = true;
            } else {
                out.writeLine(line);
            }
        },
        [&](LineFile& out) {
            if (!stored)
                out.writeLine(name, separator, value);
        },
        services, checkedBy(check));
}

void importConfigurations(const Configurations& configurations, FileServices& services)
{
    // Each name's final value, and whether it is written yet.
    struct Entry {
        const std::string* value;
        bool written;
    };
    std::unordered_map<std::string_view, Entry> entries;
    for (const auto& [name, value] : configurations) {
        if (const auto reason = whyNotStorable(name, value))
            throw RefusalError(*reason);
        entries.insert_or_assign(name, Entry{&value, false});
    }
    if (entries.empty()) {
        // Nothing to write: the store is only read, so that it fails as any other change.
        StoreCheck check;
        forEachLine(services, std::ref(check), &check);
        return;
    }
    const std::string_view separator(&kFieldSeparator, 1);
    StoreCheck check;
    rewriteFile(
        kStoreFileName, kStoreTemporaryName,
        [&](std::string_view line, LineFile& out) {
            check(line);
            const auto entry = entries.find(nameField(line));
            if (entry == entries.end()) {
                out.writeLine(line);
                return;
            }
            out.writeLine(entry->first, separator, *entry->second.value);
            entry->second.written = true;
        },
        [&](LineFile& out) {
            for (const auto& configuration : configurations) {
                Entry& entry = entries.at(configuration.first);
                if (!entry.written)
                    out.writeLine(configuration.first, separator, *entry.value);
                entry.written = true;
            }
        },
        services, checkedBy(check));
}

std::vector<std::pair<std::string, ImportStep>> planImport(const Configurations& configurations,
                                                           FileServices& services)
{
    std::unordered_map<std::string_view, const std::string*> values;
    for (const auto& [name, value] : configurations) {
        if (const auto reason = whyNotStorable(name, value))
            throw RefusalError(*reason);
        values.insert_or_assign(name, &value);
    }
    std::unordered_map<std::string_view, ImportStep> steps;
    StoreCheck check;
    forEachLine(
        services,
        [&](std::string_view line) {
            check(line);
            const auto value = values.find(nameField(line));
            if (value == values.end())
                return;
            const bool same = configurationValue(line) == *value->second &&
                              line.size() == value->first.size() + 1 + value->second->size();
            const auto [step, added] = steps.try_emplace(value->first, ImportStep::Unchanged);
            if (!same)
                step->second = ImportStep::Replace;
        },
        &check);
    std::vector<std::pair<std::string, ImportStep>> plan;
    for (const auto& configuration : configurations) {
        const auto value = values.find(configuration.first);
        if (value->second == nullptr)
            continue; // already planned
        const auto step = steps.find(configuration.first);
        plan.emplace_back(configuration.first,
                          step == steps.end() ? ImportStep::Add : step->second);
        value->second = nullptr;
    }
    return plan;
}

bool removeConfiguration(const std::string& name, FileServices& services)
{
    bool removed = false;
    StoreCheck check;
    try {
        rewriteFile(kStoreFileName, kStoreTemporaryName,
                    [&](std::string_view line, LineFile& out) {
                        check(line);
                        if (nameField(line) == name)
                            removed = true;
                        else
                            out.writeLine(line);
                    },
                    {}, services,
                    // Nothing to remove rewrites nothing, so it loses nothing either.
                    {.backup = {},
                     .whenRead =
                         [&](LineFile& store) {
                             if (!removed)
                                 throw NothingToRemove();
                             check.atEnd(store);
                         },
                     .outcome = {}});
    } catch (const NothingToRemove&) {
        return false;
    }
    return true;
}

} // namespace quillora
