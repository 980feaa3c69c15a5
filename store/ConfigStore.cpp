#include "ConfigStore.h"

#include "linefile/LineFile.h"
#include "linefile/Rewrite.h"

#include <unordered_map>

namespace quillora {

namespace {

// Bytes that would split, cut or shift a line when it is read back.
constexpr std::string_view kLineBreakingBytes("\r\n\x1A\0", 4);

// Thrown from inside a rewrite that finds nothing to remove: the rewrite then
// discards its temporary file and leaves the store untouched.
struct NothingToRemove {};

// A store whose lines end with LF alone is one line to the line rules: a
// rewrite would keep its first name only. Such a store is not rewritten.
class LineEndCheck {
public:
    void operator()(std::string_view line)
    {
        ++number_;
        if (line.find('\n') == std::string_view::npos)
            return;
        throw RefusalError(std::string(kStoreFileName) + " was left unchanged: its line " +
                           std::to_string(number_) +
                           " holds a line feed (LF) without a CR before it, as editors that "
                           "write Unix line ends leave them. Quillora reads such a file as one "
                           "line, so a change would lose the configurations after it. Convert its "
                           "line ends to CR LF (for example: unix2dos " +
                           kStoreFileName + ") and try again");
    }

private:
    std::size_t number_ = 0;
};

// Reads every line of the store, handing each to visit.
template <typename Visit> void forEachLine(FileServices& services, Visit visit)
{
    LineFile store(services);
    store.openRead(kStoreFileName);
    while (!store.atEnd())
        visit(store.readLineView());
    store.close();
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
                      FileServices& services)
{
    std::string value;
    forEachLine(services, [&](std::string_view line) {
        const std::string_view name = nameField(line);
        onName(name);
        if (lookUpName != nullptr && name == *lookUpName)
            value = configurationValue(line);
    });
    return value;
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
    LineEndCheck check;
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
        services);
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
        forEachLine(services, LineEndCheck());
        return;
    }
    const std::string_view separator(&kFieldSeparator, 1);
    LineEndCheck check;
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
        services);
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
    LineEndCheck check;
    forEachLine(services, [&](std::string_view line) {
        check(line);
        const auto value = values.find(nameField(line));
        if (value == values.end())
            return;
        const bool same = configurationValue(line) == *value->second &&
                          line.size() == value->first.size() + 1 + value->second->size();
        const auto [step, added] = steps.try_emplace(value->first, ImportStep::Unchanged);
        if (!same)
            step->second = ImportStep::Replace;
    });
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
    LineEndCheck check;
    try {
        rewriteFile(
            kStoreFileName, kStoreTemporaryName,
            [&](std::string_view line, LineFile& out) {
                check(line);
                if (nameField(line) == name)
                    removed = true;
                else
                    out.writeLine(line);
            },
            [&](LineFile&) {
                if (!removed)
                    throw NothingToRemove();
            },
            services);
    } catch (const NothingToRemove&) {
        return false;
    }
    return true;
}

} // namespace quillora
