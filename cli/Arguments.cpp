#include "Arguments.h"

#include "capabilities/Capabilities.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <span>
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
};

// Every command, in the order --help lists them.
constexpr CommandEntry kCommands[] = {
    {"list", Command::List, Operands::None},
    {"show", Command::Show, Operands::Name},
    {"save", Command::Save, Operands::Name},
    {"delete", Command::Delete, Operands::Name},
    {"apply", Command::Apply, Operands::Name},
    {"status", Command::Status, Operands::None},
    {"restore", Command::Restore, Operands::None},
    {"export", Command::Export, Operands::Names},
    {"import", Command::Import, Operands::File},
    {"init", Command::Init, Operands::None},
    // 'help [COMMAND]': the program answers it itself (parseHelp)
    {"help", Command::Help, Operands::Command},
};

constexpr std::string_view kDirectoryOption = "-C";
constexpr std::string_view kEndOfOptions = "--";

// A set of commands, one bit each.
using Commands = unsigned;

template <typename... Each> constexpr Commands commandsOf(Each... commands)
{
    return ((1u << static_cast<unsigned>(commands)) | ...);
}

constexpr Commands kEveryCommand = ~0u;

// What the options of one command line have set so far.
struct Reading {
    Invocation& invocation;
    Ticks added{}; // by --aperture and --speed, on top of --ticks whatever their order
};

[[noreturn]] void refuse(const Reading& reading, const std::string& what)
{
    throw UsageError(reading.invocation.command, what);
}

void setTicks(Reading& reading, std::string_view flags)
{
    if (!areCapabilityFlags(flags))
        refuse(reading, "--ticks takes the 34 capability flags, each \"X\" or \".\", not \"" +
                            std::string(flags) + "\"");
    reading.invocation.ticks = ticksFromFlags(flags);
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

void tick(Reading& reading, std::string_view caption, std::size_t (*indexOf)(std::string_view),
          std::string_view group)
{
    const std::size_t index = indexOf(caption);
    if (index == 0)
        refuse(reading, "no " + std::string(group) + " has the caption \"" + std::string(caption) +
                            "\"; the " + std::string(group) + "s are " + captionsOf(indexOf));
    reading.added[index - 1] = true;
}

// One option: the commands that take it; the kind of its value, as the
// completion table names it, or none for a switch; whether it may be given
// again; and where its value lands.
struct OptionEntry {
    std::string_view name;
    Commands commands;
    std::string_view value;
    bool repeatable;
    void (*set)(Reading& reading, std::string_view value);
};

// Every option, each command's in the order the completion table lists them.
// An option of every command is the program's own (-C), not listed there.
constexpr OptionEntry kOptions[] = {
    {"--ticks", commandsOf(Command::Save), "flags", false, setTicks},
    {"--aperture", commandsOf(Command::Save), "aperture", true,
     [](Reading& reading, std::string_view caption) {
         tick(reading, caption, apertureIndex, "aperture");
     }},
    {"--speed", commandsOf(Command::Save), "speed", true,
     [](Reading& reading, std::string_view caption) {
         tick(reading, caption, shutterSpeedIndex, "shutter speed");
     }},
    {"--remark", commandsOf(Command::Save), "text", false,
     [](Reading& reading, std::string_view text) { reading.invocation.remark = text; }},
    {"--exclusive", commandsOf(Command::Import), "", true,
     [](Reading& reading, std::string_view) { reading.invocation.exclusive = true; }},
    {"--demo", commandsOf(Command::Init), "dir", false,
     [](Reading& reading, std::string_view directory) { reading.invocation.demo = directory; }},
    {"--dry-run", commandsOf(Command::Save, Command::Apply, Command::Import), "", true,
     [](Reading& reading, std::string_view) { reading.invocation.dryRun = true; }},
    {"--json",
     commandsOf(Command::List, Command::Show, Command::Save, Command::Delete, Command::Apply,
                Command::Status, Command::Import, Command::Init),
     "", true, [](Reading& reading, std::string_view) { reading.invocation.json = true; }},
    {kDirectoryOption, kEveryCommand, "dir", true,
     [](Reading& reading, std::string_view directory) {
         reading.invocation.directories.emplace_back(directory);
     }},
};

bool takes(Command command, const OptionEntry& option)
{
    return (option.commands & commandsOf(command)) != 0;
}

// Whether some command takes this switch: before the command, it is read as
// if given after it.
bool isSwitch(std::string_view argument)
{
    return std::any_of(std::begin(kOptions), std::end(kOptions), [&](const OptionEntry& option) {
        return option.name == argument && option.value.empty();
    });
}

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

// The options of one command, read left to right.
class OptionReader {
public:
    OptionReader(Invocation& invocation, std::vector<std::string_view> arguments)
        : reading_{invocation}, arguments_(std::move(arguments))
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
        Ticks& ticks = reading_.invocation.ticks;
        for (std::size_t i = 0; i < kCapabilityCount; ++i)
            ticks[i] = ticks[i] || reading_.added[i];
        return names;
    }

private:
    // "--option", "--option VALUE" or "--option=VALUE"; a short option takes
    // its value only as the next argument.
    void readOption(std::string_view argument)
    {
        const std::size_t equals = argument.find('=');
        const std::string_view key = argument.substr(0, equals);
        const Command command = reading_.invocation.command;
        const auto option =
            std::find_if(std::begin(kOptions), std::end(kOptions), [&](const OptionEntry& entry) {
                return entry.name == key && takes(command, entry);
            });
        const bool inlineValue = equals != std::string_view::npos;
        if (option == std::end(kOptions) ||
            (inlineValue && (option->value.empty() || !key.starts_with("--"))))
            refuse(reading_,
                   std::string(commandName(command)) + " has no option " + std::string(argument));
        bool& given = given_[static_cast<std::size_t>(option - std::begin(kOptions))];
        if (given && !option->repeatable)
            refuse(reading_, std::string(key) + " is given twice");
        given = true;
        if (option->value.empty())
            option->set(reading_, {});
        else
            option->set(reading_, inlineValue ? argument.substr(equals + 1) : nextValue(key));
    }

    std::string_view nextValue(std::string_view key)
    {
        if (next_ == arguments_.size())
            refuse(reading_, std::string(key) + " needs a value");
        return arguments_[next_++];
    }

    Reading reading_;
    std::vector<std::string_view> arguments_;
    std::size_t next_ = 0;
    bool given_[std::size(kOptions)] = {};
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
Invocation parseHelp(std::span<const std::string_view> line)
{
    Invocation invocation;
    invocation.help = true;
    if (line.size() > 2)
        throw UsageError(Command::None, "help takes one COMMAND at most");
    if (line.size() == 2 && !isHelp(line[1])) {
        const CommandEntry* entry = findCommand(line[1]);
        if (entry == nullptr)
            unknownCommand(line[1]);
        invocation.command = entry->command == Command::Help ? Command::None : entry->command;
    }
    return invocation;
}

// What the program answers itself in place of a command: --help, 'help',
// --completion-table and --version; none for a command to run.
std::optional<Invocation> programRequest(std::span<const std::string_view> line,
                                         Invocation invocation)
{
    const std::string_view first = line.front();
    if (first == "help")
        return parseHelp(line);
    if (isHelp(first)) {
        invocation.help = true;
    } else if (first == "--completion-table") {
        invocation.completionTable = true;
    } else if (first == "--version" || first == "-V" || first == "-v") {
        if (line.size() > 1)
            throw UsageError(Command::None, "--version takes no arguments");
        invocation.version = true;
    } else {
        return std::nullopt;
    }
    return invocation;
}

// "-C DIR" before the command, as many as given: each DIR from the one
// before, as with git -C; and the switches that commands take, which the
// command's own options then read as if given after it (into `switches`).
// Gives back the line from the command on.
std::span<const std::string_view> readLeadingOptions(std::span<const std::string_view> line,
                                                     Invocation& invocation,
                                                     std::vector<std::string_view>& switches)
{
    while (!line.empty()) {
        if (line[0] == kDirectoryOption && line.size() > 1) {
            invocation.directories.emplace_back(line[1]);
            line = line.subspan(2);
        } else if (isSwitch(line[0])) {
            switches.push_back(line[0]);
            line = line.subspan(1);
        } else {
            break;
        }
    }
    if (!line.empty() && line[0] == kDirectoryOption)
        throw UsageError(Command::None, "-C needs a DIR");
    if (line.empty())
        throw UsageError(Command::None, "no command given");
    return line;
}

// The NAME, FILE or NAMEs of the command: its arguments that are not options.
void takeOperands(const CommandEntry& entry, const std::vector<std::string_view>& names,
                  Invocation& invocation)
{
    const std::string command(entry.name);
    switch (entry.operands) {
    case Operands::None:
        if (!names.empty())
            throw UsageError(entry.command,
                             command + " takes no NAME, but got \"" + std::string(names[0]) + "\"");
        break;
    case Operands::Name:
    case Operands::File: {
        const std::string what = entry.operands == Operands::File ? "FILE" : "NAME";
        if (names.size() != 1)
            throw UsageError(entry.command, names.empty()
                                                ? command + " needs a " + what
                                                : command + " takes one " + what + ", but got " +
                                                      std::to_string(names.size()));
        invocation.name = names[0];
        break;
    }
    case Operands::Names:
        invocation.names.assign(names.begin(), names.end());
        break;
    case Operands::Command: // 'help', parsed by parseHelp
        break;
    }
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
        for (const OptionEntry& option : kOptions) {
            if (option.commands == kEveryCommand || !takes(entry.command, option))
                continue;
            table += ' ';
            table += option.name;
            if (!option.value.empty())
                table += '=' + std::string(option.value);
        }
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
    const std::vector<std::string_view> words(argv + std::min(argc, 1), argv + argc);
    Invocation invocation;
    std::vector<std::string_view> arguments; // the command's, the switches before it first
    const std::span<const std::string_view> line = readLeadingOptions(words, invocation, arguments);
    if (std::optional<Invocation> own = programRequest(line, invocation))
        return std::move(*own);
    const CommandEntry* entry = findCommand(line.front());
    if (entry == nullptr)
        unknownCommand(line.front());
    invocation.command = entry->command;
    arguments.insert(arguments.end(), line.begin() + 1, line.end());
    // --help before "--" wins over whatever else the line holds.
    const auto end = std::find(arguments.begin(), arguments.end(), kEndOfOptions);
    invocation.help = std::any_of(arguments.begin(), end, isHelp);
    if (!invocation.help)
        takeOperands(*entry, OptionReader(invocation, arguments).read(), invocation);
    return invocation;
}

} // namespace quillora::cli
