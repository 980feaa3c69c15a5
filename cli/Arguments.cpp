#include "Arguments.h"

#include "capabilities/Capabilities.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace quillora::cli {

namespace {

// How many arguments that are not options a command takes.
enum class Operands { None, Name, Names, File, Command };

// One command of the command line, as --help, the shells' completions and the
// parser know it.
struct CommandEntry {
    std::string_view name;
    Command command;
    Operands operands;
    // Its options, space-separated; "--option=KIND" for one that takes a
    // value: aperture or speed (a caption), flags, text, dir (a directory).
    std::string_view options;
};

// Every command, in the order --help lists them.
constexpr CommandEntry kCommands[] = {
    {"list", Command::List, Operands::None, "--json"},
    {"show", Command::Show, Operands::Name, "--json"},
    {"save", Command::Save, Operands::Name,
     "--ticks=flags --aperture=aperture --speed=speed --remark=text --dry-run --json"},
    {"delete", Command::Delete, Operands::Name, "--json"},
    {"apply", Command::Apply, Operands::Name, "--dry-run --json"},
    {"status", Command::Status, Operands::None, "--json"},
    {"restore", Command::Restore, Operands::None, ""},
    {"export", Command::Export, Operands::Names, ""},
    {"import", Command::Import, Operands::File, "--exclusive --dry-run --json"},
    {"init", Command::Init, Operands::None, "--demo=dir --json"},
    {"help", Command::Help, Operands::Command, ""},
};

constexpr std::string_view kEndOfOptions = "--";

bool isHelp(std::string_view argument)
{
    return argument == "--help" || argument == "-h";
}

bool isOption(std::string_view argument)
{
    return argument.size() > 1 && argument[0] == '-';
}

const CommandEntry* findCommand(std::string_view name)
{
    for (const CommandEntry& entry : kCommands)
        if (entry.name == name)
            return &entry;
    return nullptr;
}

// Whether the command's entry lists this option that takes no value.
bool takesSwitch(Command command, std::string_view option)
{
    for (const CommandEntry& entry : kCommands) {
        if (entry.command != command)
            continue;
        std::string_view options = entry.options;
        while (!options.empty()) {
            const std::size_t space = options.find(' ');
            if (options.substr(0, space) == option)
                return true;
            options.remove_prefix(space == std::string_view::npos ? options.size() : space + 1);
        }
    }
    return false;
}

// The captions that an index lookup knows, in order: "1,4 2 2,8 ...".
std::string captionsOf(std::size_t (*indexOf)(std::string_view))
{
    std::string captions;
    for (std::size_t n = 1; n <= kCapabilityCount; ++n) {
        const std::string_view caption = capabilityCaption(n);
        if (indexOf(caption) == n)
            captions += (captions.empty() ? "" : " ") + std::string(caption);
    }
    return captions;
}

// The options of one command, read left to right.
class OptionReader {
public:
    OptionReader(Invocation& invocation, std::vector<std::string_view> arguments)
        : invocation_(invocation), arguments_(std::move(arguments))
    {}

    // Reads every argument; gives back those that are not options.
    std::vector<std::string_view> read()
    {
        std::vector<std::string_view> names;
        bool options = true;
        for (next_ = 0; next_ < arguments_.size();) {
            const std::string_view argument = arguments_[next_++];
            if (options && argument == kEndOfOptions)
                options = false;
            else if (options && isOption(argument))
                readOption(argument);
            else
                names.push_back(argument);
        }
        // --aperture and --speed tick on top of --ticks, whatever their order.
        for (std::size_t i = 0; i < kCapabilityCount; ++i)
            invocation_.ticks[i] = invocation_.ticks[i] || added_[i];
        return names;
    }

private:
    [[noreturn]] void fail(const std::string& what) const
    {
        throw UsageError(invocation_.command, what);
    }

    void readOption(std::string_view argument)
    {
        const std::size_t equals = argument.find('=');
        const std::string_view key = argument.substr(0, equals);
        if (equals != std::string_view::npos)
            inlineValue_ = argument.substr(equals + 1);
        else
            inlineValue_.reset();

        const Command command = invocation_.command;
        if (command == Command::Save && key == "--ticks")
            readFlags(once(ticksGiven_, key));
        else if (command == Command::Save && key == "--aperture")
            tick(value(key), apertureIndex, "aperture");
        else if (command == Command::Save && key == "--speed")
            tick(value(key), shutterSpeedIndex, "shutter speed");
        else if (command == Command::Save && key == "--remark")
            invocation_.remark = once(remarkGiven_, key);
        else if (command == Command::Init && key == "--demo")
            invocation_.demo = once(demoGiven_, key);
        else if (key == "--dry-run" && !inlineValue_ && takesSwitch(command, key))
            invocation_.dryRun = true;
        else if (key == "--exclusive" && !inlineValue_ && takesSwitch(command, key))
            invocation_.exclusive = true;
        else if (key == "--json" && !inlineValue_ && takesSwitch(command, key))
            invocation_.json = true;
        else if (key == "-C" && !inlineValue_)
            invocation_.directories.emplace_back(value(key));
        else
            fail(std::string(commandName(command)) + " has no option " + std::string(argument));
    }

    // The option's value: after "=", or the next argument.
    std::string_view value(std::string_view key)
    {
        if (inlineValue_)
            return *inlineValue_;
        if (next_ == arguments_.size())
            fail(std::string(key) + " needs a value");
        return arguments_[next_++];
    }

    std::string_view once(bool& given, std::string_view key)
    {
        if (given)
            fail(std::string(key) + " is given twice");
        given = true;
        return value(key);
    }

    void readFlags(std::string_view flags)
    {
        if (!areCapabilityFlags(flags))
            fail("--ticks takes the 34 capability flags, each \"X\" or \".\", not \"" +
                 std::string(flags) + "\"");
        invocation_.ticks = ticksFromFlags(flags);
    }

    void tick(std::string_view caption, std::size_t (*indexOf)(std::string_view),
              std::string_view group)
    {
        const std::size_t index = indexOf(caption);
        if (index == 0)
            fail("no " + std::string(group) + " has the caption \"" + std::string(caption) +
                 "\"; the " + std::string(group) + "s are " + captionsOf(indexOf));
        added_[index - 1] = true;
    }

    Invocation& invocation_;
    std::vector<std::string_view> arguments_;
    std::size_t next_ = 0;
    std::optional<std::string_view> inlineValue_;
    Ticks added_{};
    bool ticksGiven_ = false;
    bool remarkGiven_ = false;
    bool demoGiven_ = false;
};

// Edit distance: insertions, deletions, substitutions and swaps of two
// neighbours ("lsit" is one edit from "list").
std::size_t editDistance(std::string_view a, std::string_view b)
{
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                                d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// "there is no command "lst"; did you mean 'list'?"
[[noreturn]] void unknownCommand(std::string_view typed)
{
    std::string what = "there is no command \"" + std::string(typed) + "\"";
    const std::string_view nearest = nearestCommand(typed);
    if (!nearest.empty())
        what += "; did you mean '" + std::string(nearest) + "'?";
    throw UsageError(Command::None, what);
}

// 'help' and 'help COMMAND': the help of the program or of that command.
Invocation parseHelp(int argc, const char* const* argv)
{
    Invocation invocation;
    invocation.help = true;
    if (argc > 3)
        throw UsageError(Command::None, "help takes one COMMAND at most");
    if (argc == 3 && !isHelp(argv[2])) {
        const CommandEntry* entry = findCommand(argv[2]);
        if (entry == nullptr)
            unknownCommand(argv[2]);
        invocation.command = entry->command == Command::Help ? Command::None : entry->command;
    }
    return invocation;
}

} // namespace

std::string_view nearestOf(std::string_view typed, const std::vector<std::string_view>& known)
{
    // Near enough: one edit in a short word, two in a longer one.
    const std::size_t allowed = typed.size() <= 4 ? 1 : 2;
    std::string_view nearest;
    std::size_t best = allowed + 1;
    for (const std::string_view candidate : known) {
        const std::size_t distance = editDistance(typed, candidate);
        if (distance < best && distance > 0) {
            best = distance;
            nearest = candidate;
        }
    }
    return nearest;
}

std::string_view nearestCommand(std::string_view typed)
{
    std::vector<std::string_view> names;
    for (const CommandEntry& entry : kCommands)
        names.push_back(entry.name);
    return nearestOf(typed, names);
}

std::string completionTable()
{
    static constexpr std::string_view kOperands[] = {"none", "name", "names", "file", "command"};
    std::string table;
    for (const CommandEntry& entry : kCommands) {
        table += "command ";
        table += entry.name;
        table += ' ';
        table += kOperands[static_cast<std::size_t>(entry.operands)];
        if (!entry.options.empty())
            table += ' ';
        table += entry.options;
        table += '\n';
    }
    const auto values = [&](std::string_view kind, std::size_t first, std::size_t count) {
        table += "values ";
        table += kind;
        for (std::size_t index = first; index < first + count; ++index)
            table += ' ' + std::string(capabilityCaption(index));
        table += '\n';
    };
    values("aperture", 1, kApertureCount);
    values("speed", kApertureCount + 1, kCapabilityCount - kApertureCount);
    return table;
}

std::string_view commandName(Command command)
{
    for (const CommandEntry& entry : kCommands)
        if (entry.command == command)
            return entry.name;
    return "quillora-cli";
}

Invocation parseArguments(int argc, const char* const* argv)
{
    Invocation invocation;
    // "-C DIR" before the command, as many as given: each DIR from the one
    // before, as with git -C; and the switches that commands take, which the
    // command's own options then read as if given after it.
    std::vector<std::string_view> before;
    for (;;) {
        const std::string_view argument = argc >= 2 ? argv[1] : "";
        if (argument == "-C" && argc > 2) {
            invocation.directories.emplace_back(argv[2]);
            argc -= 2;
            argv += 2;
        } else if (argument == "--json" || argument == "--dry-run" || argument == "--exclusive") {
            before.push_back(argument);
            --argc;
            ++argv;
        } else {
            break;
        }
    }
    if (argc >= 2 && std::string_view(argv[1]) == "-C")
        throw UsageError(Command::None, "-C needs a DIR");
    if (argc < 2)
        throw UsageError(Command::None, "no command given");
    const std::string_view first = argv[1];
    if (isHelp(first)) {
        invocation.help = true;
        return invocation;
    }
    if (first == "help")
        return parseHelp(argc, argv);
    if (first == "--completion-table") {
        invocation.completionTable = true;
        return invocation;
    }
    if (first == "--version" || first == "-V" || first == "-v") {
        if (argc > 2)
            throw UsageError(Command::None, "--version takes no arguments");
        invocation.version = true;
        return invocation;
    }
    const CommandEntry* entry = findCommand(first);
    if (entry == nullptr)
        unknownCommand(first);
    invocation.command = entry->command;

    std::vector<std::string_view> arguments = before;
    arguments.insert(arguments.end(), argv + 2, argv + argc);
    // --help before "--" wins over whatever else the line holds.
    for (const std::string_view argument : arguments) {
        if (argument == kEndOfOptions)
            break;
        if (isHelp(argument)) {
            invocation.help = true;
            return invocation;
        }
    }
    const std::vector<std::string_view> names = OptionReader(invocation, arguments).read();
    const std::string command(entry->name);
    switch (entry->operands) {
    case Operands::None:
        if (!names.empty())
            throw UsageError(entry->command,
                             command + " takes no NAME, but got \"" + std::string(names[0]) + "\"");
        break;
    case Operands::Name:
    case Operands::File: {
        const std::string what = entry->operands == Operands::File ? "FILE" : "NAME";
        if (names.size() != 1)
            throw UsageError(entry->command, names.empty()
                                                 ? command + " needs a " + what
                                                 : command + " takes one " + what + ", but got " +
                                                       std::to_string(names.size()));
        invocation.name = names[0];
        break;
    }
    case Operands::Names:
        invocation.names.assign(names.begin(), names.end());
        break;
    case Operands::Command: // 'help', parsed above
        break;
    }
    return invocation;
}

} // namespace quillora::cli
