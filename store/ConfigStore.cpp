#include "ConfigStore.h"

#include "linefile/LineFile.h"
#include "linefile/Rewrite.h"

#include <algorithm>
#include <functional>
#include <set>
#include <unordered_map>

namespace quillora {

namespace {

// Bytes that would split, cut or shift a line when it is read back.
constexpr std::string_view kLineBreakingBytes("\r\n\x1A\0", 4);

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

// The step that each name of an import takes, learnt from the store's lines
// as they are read: added when no line has the name, replaced when a line of
// it does not hold the final value already, unchanged otherwise.
class ImportSteps {
public:
    // Refuses a configuration that cannot be stored; of a name given twice,
    // the later value wins.
    explicit ImportSteps(const Configurations& configurations)
    {
        for (const auto& [name, value] : configurations) {
            if (const auto reason = whyNotStorable(name, value))
                throw RefusalError(*reason);
            const auto [entry, added] = entries_.insert_or_assign(name, Entry{&value});
            if (added)
                order_.push_back(name);
        }
    }

    void see(std::string_view line)
    {
        const auto entry = entries_.find(nameField(line));
        if (entry == entries_.end())
            return;
        const std::string& value = *entry->second.value;
        entry->second.seen = true;
        entry->second.held = configurationValue(line);
        if (configurationValue(line) != value ||
            line.size() != entry->first.size() + 1 + value.size())
            entry->second.differs = true;
    }

    // The final value of a name of the import; null for any other name.
    const std::string* finalValue(std::string_view name) const
    {
        const auto entry = entries_.find(name);
        return entry == entries_.end() ? nullptr : entry->second.value;
    }

    // Every name in the order of its first appearance, with its step.
    ImportPlan plan() const
    {
        ImportPlan plan;
        for (const std::string_view name : order_)
            plan.emplace_back(name, step(entries_.at(name)));
        return plan;
    }

    bool changeNothing() const
    {
        return std::all_of(entries_.begin(), entries_.end(), [](const auto& entry) {
            return step(entry.second) == ImportStep::Unchanged;
        });
    }

    // What the store holds for a name of the import, as far as it has been read.
    LastRead held(std::string_view name) const
    {
        const Entry& entry = entries_.at(name);
        return entry.seen ? LastRead(entry.held) : std::nullopt;
    }

    // What the store held for the names seen.
    void tellHeld(HeldValues* held) const
    {
        if (held == nullptr)
            return;
        for (const auto& [name, entry] : entries_)
            if (entry.seen)
                held->insert_or_assign(std::string(name), entry.held);
    }

private:
    struct Entry {
        const std::string* value;
        bool seen = false;
        bool differs = false;
        std::string held{}; // the value of its last line seen
    };

    static ImportStep step(const Entry& entry)
    {
        if (!entry.seen)
            return ImportStep::Add;
        return entry.differs ? ImportStep::Replace : ImportStep::Unchanged;
    }

    std::unordered_map<std::string_view, Entry> entries_;
    std::vector<std::string_view> order_;
};

// The steps of an exclusive import, learnt from every line of the store in
// its order: what ImportSteps takes, and whether each final line already
// stands in its place.
class ExclusiveSteps {
public:
    explicit ExclusiveSteps(const Configurations& configurations) : steps_(configurations)
    {
        for (const auto& [name, step] : steps_.plan())
            final_.push_back(std::string(name) + kFieldSeparator + *steps_.finalValue(name));
    }

    void see(std::string_view line)
    {
        const std::string_view name = nameField(line);
        const std::size_t place = lines_++;
        steps_.see(line);
        ++count_[std::string(name)];
        if (steps_.finalValue(name) == nullptr) {
            if (std::find(gone_.begin(), gone_.end(), name) == gone_.end())
                gone_.emplace_back(name);
        } else if (place >= final_.size() || final_[place] != line) {
            moved_.emplace(name);
        }
    }

    // The final lines, in order.
    const std::vector<std::string>& lines() const { return final_; }

    ImportPlan plan() const
    {
        ImportPlan plan;
        for (const auto& [name, step] : steps_.plan()) {
            const bool inPlace = !moved_.contains(name) && count_.contains(std::string(name)) &&
                                 count_.at(std::string(name)) == 1;
            plan.emplace_back(name, step == ImportStep::Add ? step
                                    : inPlace               ? ImportStep::Unchanged
                                                            : ImportStep::Replace);
        }
        for (const std::string& name : gone_)
            plan.emplace_back(name, ImportStep::Delete);
        return plan;
    }

    void tellHeld(HeldValues* held) const { steps_.tellHeld(held); }

    bool changeNothing() const
    {
        const ImportPlan steps = plan();
        return std::all_of(steps.begin(), steps.end(),
                           [](const auto& entry) { return entry.second == ImportStep::Unchanged; });
    }

private:
    ImportSteps steps_;
    std::vector<std::string> final_;
    std::size_t lines_ = 0; // of the store, seen so far
    std::unordered_map<std::string, int> count_;
    std::set<std::string, std::less<>> moved_;
    std::vector<std::string> gone_;
};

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

std::optional<std::string> findValue(const std::string& name, FileServices& services,
                                     std::vector<std::string>* warnings)
{
    bool stored = false;
    std::string value = readStore([&](std::string_view field) { stored = stored || field == name; },
                                  &name, services, warnings);
    if (!stored)
        return std::nullopt;
    return value;
}

std::string lookUpValue(const std::string& name, FileServices& services)
{
    return findValue(name, services).value_or(std::string());
}

void readStoreEntries(const EntryVisitor& onEntry, FileServices& services)
{
    forEachLine(services,
                [&](std::string_view line) { onEntry(nameField(line), configurationValue(line)); });
}

namespace {

std::string changedMeanwhileMessage(const std::string& name, const LastRead& expected,
                                    const LastRead& held)
{
    const char* done = !expected ? "added" : !held ? "deleted" : "changed";
    return std::string(kStoreFileName) + " was left unchanged: another program " + done +
           " the configuration " + name + " since it was read";
}

// Refuses a change of `name` where the store, as read under the change's
// lock, no longer holds what its writer last read.
void refuseIfChangedMeanwhile(const std::string& name, const LastRead* expected,
                              const LastRead& held)
{
    if (expected != nullptr && held != *expected)
        throw ChangedMeanwhileError(name, *expected, held);
}

} // namespace

ChangedMeanwhileError::ChangedMeanwhileError(std::string name, LastRead expected, LastRead held)
    : RefusalError(changedMeanwhileMessage(name, expected, held)), name_(std::move(name)),
      held_(std::move(held))
{}

namespace {

// One rewrite of the store for an import: each line goes to `steps` (checked
// first), and `write` writes what the store is to hold, line by line and at
// the end; a store that already holds it is read and checked but not
// rewritten. `judge`, where given, may refuse once every line is read, before
// anything is replaced. Gives the plan, and to `held` what the store held.
template <typename Steps, typename Write, typename WriteAtEnd>
ImportPlan rewriteForImport(Steps& steps, FileServices& services, HeldValues* held,
                            const Write& write, const WriteAtEnd& writeAtEnd,
                            const std::function<void()>& judge = {})
{
    StoreCheck check;
    rewriteFile(kStoreFileName, kStoreTemporaryName,
                [&](std::string_view line, LineFile& out) {
                    check(line);
                    steps.see(line);
                    write(line, out);
                },
                writeAtEnd, services,
                {.backup = {},
                 .whenRead =
                     [&](LineFile& store) {
                         check.atEnd(store);
                         if (judge)
                             judge();
                         return steps.changeNothing() ? Outcome::NothingToChange
                                                      : Outcome::Replaced;
                     },
                 .outcome = {}});
    steps.tellHeld(held);
    return steps.plan();
}

// Lines of the names given are replaced in place, the others kept; names
// that no line has are added at the end. Given `expected`, refuses as
// saveConfiguration does for `expectedName`, one of the names given.
ImportPlan mergeConfigurations(const Configurations& configurations, FileServices& services,
                               HeldValues* held, const std::string* expectedName = nullptr,
                               const LastRead* expected = nullptr)
{
    ImportSteps steps(configurations);
    const std::string_view separator(&kFieldSeparator, 1);
    return rewriteForImport(
        steps, services, held,
        [&](std::string_view line, LineFile& out) {
            const std::string_view name = nameField(line);
            if (const std::string* value = steps.finalValue(name))
                out.writeLine(name, separator, *value);
            else
                out.writeLine(line);
        },
        [&](LineFile& out) {
            for (const auto& [name, step] : steps.plan())
                if (step == ImportStep::Add)
                    out.writeLine(name, separator, *steps.finalValue(name));
        },
        [&] {
            if (expected != nullptr)
                refuseIfChangedMeanwhile(*expectedName, expected, steps.held(*expectedName));
        });
}

} // namespace

ImportPlan importConfigurations(const Configurations& configurations, FileServices& services,
                                Import how, HeldValues* held)
{
    if (how == Import::Merge)
        return mergeConfigurations(configurations, services, held);
    // Every line of the store goes; the final lines follow in their order.
    ExclusiveSteps steps(configurations);
    return rewriteForImport(
        steps, services, held, [](std::string_view, LineFile&) {},
        [&](LineFile& out) {
            for (const std::string& line : steps.lines())
                out.writeLine(line);
        });
}

ImportStep saveConfiguration(const std::string& name, const std::string& value,
                             FileServices& services, std::optional<std::string>* held,
                             const LastRead* expected)
{
    HeldValues values;
    const ImportStep step =
        mergeConfigurations({{name, value}}, services, &values, &name, expected).front().second;
    if (held != nullptr) {
        const auto found = values.find(name);
        *held = found == values.end() ? std::nullopt : std::optional(found->second);
    }
    return step;
}

ImportPlan planImport(const Configurations& configurations, FileServices& services, Import how)
{
    const auto plan = [&](auto steps) {
        StoreCheck check;
        forEachLine(
            services,
            [&](std::string_view line) {
                check(line);
                steps.see(line);
            },
            &check);
        return steps.plan();
    };
    if (how == Import::Exclusive)
        return plan(ExclusiveSteps(configurations));
    return plan(ImportSteps(configurations));
}

bool removeConfiguration(const std::string& name, FileServices& services,
                         std::optional<std::string>* removedValue, const LastRead* expected)
{
    bool removed = false;
    LastRead held; // kept only to judge against `expected`
    StoreCheck check;
    return rewriteFile(kStoreFileName, kStoreTemporaryName,
                       [&](std::string_view line, LineFile& out) {
                           check(line);
                           if (nameField(line) != name) {
                               out.writeLine(line);
                               return;
                           }
                           removed = true;
                           if (removedValue != nullptr)
                               *removedValue = std::string(configurationValue(line));
                           if (expected != nullptr)
                               held = std::string(configurationValue(line));
                       },
                       {}, services,
                       // Nothing to remove rewrites nothing, so it loses nothing either.
                       {.backup = {},
                        .whenRead =
                            [&](LineFile& store) {
                                refuseIfChangedMeanwhile(name, expected, held);
                                if (!removed)
                                    return Outcome::NothingToChange;
                                check.atEnd(store);
                                return Outcome::Replaced;
                            },
                        .outcome = {}}) == Outcome::Replaced;
}

} // namespace quillora
