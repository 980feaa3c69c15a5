// The command line of quillora-cli read in-process: what each line parses into, or the
// usage message it is refused with.
#include "capabilities/Capabilities.h"
#include "cli/Arguments.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace quillora;
using namespace quillora::cli;

namespace {

// What a command line asks for, one word a field that is not as a bare invocation has it:
// "save name=N ticks=X... remark=r dry-run json -C=dir"; or "error COMMAND: message" for a
// refused line, COMMAND the one whose help the message points to.
std::string parsed(std::vector<std::string> arguments)
{
    // The program's name takes the first place, as in main's argv. It goes in before the pointers
    // are collected, because an insertion may move the strings and leave earlier pointers
    // dangling.
    arguments.insert(arguments.begin(), "quillora-cli");
    std::vector<const char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    // The closing null pointer is not counted: for "list" the parser gets a count of 2 and an
    // array of three pointers.
    argv.push_back(nullptr);
    Invocation invocation;
    try {
        invocation = parseArguments(static_cast<int>(arguments.size()), argv.data());
    } catch (const UsageError& e) {
        // A refusal that belongs to no single command has the program's own name here, as in
        // "error quillora-cli: no command given".
        return "error " + std::string(commandName(e.command())) + ": " + e.what();
    }
    // The words follow the order of the calls below, not that of the command line: "--dry-run -C .
    // save Z" gives "save name=Z dry-run -C=.".
    std::string words(commandName(invocation.command));
    // The word is built before the call even when it is then dropped, so each argument must be
    // valid for a field that was not given; this is why the demo is read with value_or.
    const auto add = [&words](bool given, const std::string& word) {
        if (given)
            words += ' ' + word;
    };
    add(invocation.help, "help");
    add(invocation.version, "version");
    add(invocation.completionTable, "completion-table");
    add(!invocation.name.empty(), "name=" + invocation.name);
    for (const std::string& name : invocation.names)
        add(true, "names+=" + name);
    // Ticks that are all off add no word, so a --ticks of 34 periods would look the same here as
    // no --ticks at all.
    add(invocation.ticks != Ticks{}, "ticks=" + capabilityFlags(invocation.ticks));
    add(!invocation.remark.empty(), "remark=" + invocation.remark);
    add(invocation.dryRun, "dry-run");
    add(invocation.exclusive, "exclusive");
    // The demo is tested for presence, not for text: "--demo=" shows as "demo=", while "--remark="
    // leaves no word.
    add(invocation.demo.has_value(), "demo=" + invocation.demo.value_or(""));
    add(invocation.json, "json");
    for (const std::string& directory : invocation.directories)
        add(true, "-C=" + directory);
    return words;
}

const std::string kDots(kCapabilityCount, '.');
const std::string kAllTicked(kCapabilityCount, 'X');
// kDots with the capabilities of these indexes ticked.
std::string ticked(std::initializer_list<std::size_t> indexes)
{
    // Indexes count from 1 to kCapabilityCount, as the captions are listed, and the string counts
    // from 0: ticked({3}) sets flags[2].
    std::string flags = kDots;
    for (const std::size_t index : indexes)
        flags[index - 1] = 'X';
    return flags;
}

// One row of a table: the words after the program's name, and what parsed() must make of them.
struct Case {
    std::vector<std::string> arguments;
    std::string parsed;
};

// EXPECT rather than ASSERT lets the rows after a failing one run too, and each failure prints the
// arguments of its row.
void expectParsed(const std::vector<Case>& cases)
{
    for (const Case& c : cases)
        EXPECT_EQ(parsed(c.arguments), c.parsed) << testing::PrintToString(c.arguments);
}

} // namespace

// Up to the command, the first word that is neither -C nor a switch decides. "-h list" is the
// program's help whatever follows, but "help list" is the help of list, and --version refuses a
// further word. A --json before --version leaves no trace, while a -C before --help is kept. An
// option that belongs to one command, such as --remark, is taken for a command name here.
TEST(Arguments, theProgramsOwnOptionsComeBeforeAnyCommand)
{
    expectParsed({
        {{}, "error quillora-cli: no command given"},
        {{"-C"}, "error quillora-cli: -C needs a DIR"},
        {{"-C", "."}, "error quillora-cli: no command given"},
        {{"--json"}, "error quillora-cli: no command given"},
        {{"--help"}, "quillora-cli help"},
        {{"-h", "list"}, "quillora-cli help"},
        {{"-C", "a", "--help"}, "quillora-cli help -C=a"},
        {{"--completion-table"}, "quillora-cli completion-table"},
        {{"--version"}, "quillora-cli version"},
        {{"-V"}, "quillora-cli version"},
        {{"-v"}, "quillora-cli version"},
        {{"--json", "--version"}, "quillora-cli version"},
        {{"--version", "list"}, "error quillora-cli: --version takes no arguments"},
        {{"-x"}, "error quillora-cli: there is no command \"-x\""},
        {{"--remark", "r", "save", "N"}, "error quillora-cli: there is no command \"--remark\""},
        {{"lst"}, "error quillora-cli: there is no command \"lst\"; did you mean 'list'?"},
        {{"help"}, "quillora-cli help"},
        {{"help", "save"}, "save help"},
        {{"help", "help"}, "quillora-cli help"},
        {{"help", "-h"}, "quillora-cli help"},
        {{"--json", "help", "list"}, "list help"},
        {{"help", "list", "show"}, "error quillora-cli: help takes one COMMAND at most"},
        {{"help", "lsit"},
         "error quillora-cli: there is no command \"lsit\"; did you mean 'list'?"},
        {{"help", "--json"}, "error quillora-cli: there is no command \"--json\""},
    });
}

// -C and the switches before the command; the switches are read as the command's own.
TEST(Arguments, dashCAndTheSwitchesGoBeforeOrAfterTheCommand)
{
    // A switch placed before a command that lacks it is refused in that command's name, so
    // "--exclusive list" points to the help of list. The directories keep their order across both
    // places. -C takes the next word whatever it looks like, "--json" included, and has no "-C=d"
    // form.
    expectParsed({
        {{"-C", "a", "-C", "b", "list"}, "list -C=a -C=b"},
        {{"-C", "a", "list", "-C", "b"}, "list -C=a -C=b"},
        {{"--json", "list"}, "list json"},
        {{"--dry-run", "-C", ".", "save", "Z"}, "save name=Z dry-run -C=."},
        {{"--exclusive", "--json", "import", "f"}, "import name=f exclusive json"},
        {{"--exclusive", "list"}, "error list: list has no option --exclusive"},
        {{"--json", "export"}, "error export: export has no option --json"},
        {{"restore", "-C", "d"}, "restore -C=d"},
        {{"list", "-C"}, "error list: -C needs a value"},
        {{"list", "-C=d"}, "error list: list has no option -C=d"},
        {{"list", "-C", "--json"}, "list -C=--json"},
    });
}

// The first "--" ends the options, and what follows is an operand: "-night" and "-h" become names,
// and a second "--" counts as a name itself. A lone "-" is an operand without it. Repeating a
// switch changes nothing, but export keeps a repeated name, in its place. The FILE of import
// arrives in the same field as the NAME of other commands.
TEST(Arguments, eachCommandTakesItsOwnOptionsAndOperands)
{
    expectParsed({
        {{"list"}, "list"},
        {{"list", "--json", "--json"}, "list json"},
        {{"list", "extra"}, "error list: list takes no NAME, but got \"extra\""},
        {{"list", "--", "--json"}, "error list: list takes no NAME, but got \"--json\""},
        {{"show", "N", "--json"}, "show name=N json"},
        {{"show"}, "error show: show needs a NAME"},
        {{"show", "a", "b"}, "error show: show takes one NAME, but got 2"},
        {{"show", "--", "-night"}, "show name=-night"},
        {{"show", "--", "-h"}, "show name=-h"},
        {{"show", "--", "--", "x"}, "error show: show takes one NAME, but got 2"},
        {{"show", "-"}, "show name=-"},
        {{"delete", "N", "--json"}, "delete name=N json"},
        {{"apply", "N", "--dry-run", "--json", "--dry-run"}, "apply name=N dry-run json"},
        {{"status", "--json"}, "status json"},
        {{"status", "N"}, "error status: status takes no NAME, but got \"N\""},
        {{"restore"}, "restore"},
        {{"export"}, "export"},
        {{"export", "A", "B", "A"}, "export names+=A names+=B names+=A"},
        {{"export", "--", "-x"}, "export names+=-x"},
        {{"import", "f", "--exclusive", "--dry-run", "--json"},
         "import name=f dry-run exclusive json"},
        {{"import", "-"}, "import name=-"},
        {{"import"}, "error import: import needs a FILE"},
        {{"import", "a", "b"}, "error import: import takes one FILE, but got 2"},
        {{"init"}, "init"},
        {{"init", "--demo", "d", "--json"}, "init demo=d json"},
        {{"init", "--demo="}, "init demo="},
        {{"init", "x"}, "error init: init takes no NAME, but got \"x\""},
    });
}

// Captions become indexes in one row of 34 flags, the 14 apertures first and the 20 shutter speeds
// after them. Aperture "2" is the third aperture, so index 3; speed "2" is the thirteenth speed,
// so 14 + 13 = 27; aperture "1,4" is index 2. The comma belongs to the caption and does not
// separate two values. Unlike --ticks, --aperture may be given again, each time adding a tick.
TEST(Arguments, saveAddsTheTicksOfItsOptionsUp)
{
    // The last rows turn on which word is a value. --remark takes the next word even when it is
    // "--json" or "--", so in "--remark -- --json" the options have not ended and --json is still
    // a switch. "--ticks --help" asks for help instead of failing on the flags, but after a real
    // "--" the word --help is just a second name.
    expectParsed({
        {{"save", "N"}, "save name=N"},
        {{"save", "N", "--ticks", kAllTicked}, "save name=N ticks=" + kAllTicked},
        {{"save", "N", "--ticks=" + ticked({3})}, "save name=N ticks=" + ticked({3})},
        {{"save", "N", "--aperture", "2", "--speed", "2", "--aperture=1,4"},
         "save name=N ticks=" + ticked({2, 3, 27})},
        // --aperture and --speed tick on top of --ticks, whatever their order.
        {{"save", "N", "--aperture", "1", "--ticks", ticked({34})},
         "save name=N ticks=" + ticked({1, 34})},
        {{"save", "N", "--remark", "a;b", "--dry-run", "--json"},
         "save name=N remark=a;b dry-run json"},
        {{"save", "--remark=", "--", "-night"}, "save name=-night"},
        {{"save", "N", "--remark", "--json"}, "save name=N remark=--json"},
        {{"save", "N", "--remark", "--", "--json"}, "save name=N remark=-- json"},
        {{"save", "N", "--ticks", "--help"}, "save help"},
        {{"save", "--", "N", "--help"}, "error save: save takes one NAME, but got 2"},
    });
}

// Where a line has several faults, these rows also fix which one is told. An unknown option comes
// before a surplus name ("save a b --bogus"), the first bad value before the repetition ("XX"
// before "YY"), and the repetition before a missing value (a second --ticks with nothing after
// it).
TEST(Arguments, anOptionIsRefusedWithWhatIsWrongWithIt)
{
    // The shared start of the --ticks refusals; each row adds the rejected value in quotes, which
    // is \"\" for "--ticks=".
    const std::string flags = "error save: --ticks takes the 34 capability flags, each \"X\" or "
                              "\".\", not ";
    // The two caption rows pin the full lists, so a changed caption must be changed here too. "91"
    // is an aperture but no shutter speed, so --speed refuses it: each option searches its own
    // list only.
    expectParsed({
        // Not an option of the command.
        {{"list", "--dry-run"}, "error list: list has no option --dry-run"},
        {{"show", "N", "--exclusive"}, "error show: show has no option --exclusive"},
        {{"delete", "-x"}, "error delete: delete has no option -x"},
        {{"delete", "N", "--dry-run"}, "error delete: delete has no option --dry-run"},
        {{"status", "--dry-run"}, "error status: status has no option --dry-run"},
        {{"restore", "--json"}, "error restore: restore has no option --json"},
        {{"export", "--dry-run"}, "error export: export has no option --dry-run"},
        {{"import", "f", "--ticks", "X"}, "error import: import has no option --ticks"},
        {{"init", "--dry-run"}, "error init: init has no option --dry-run"},
        {{"init", "--remark", "r"}, "error init: init has no option --remark"},
        {{"save", "N", "--demo", "d"}, "error save: save has no option --demo"},
        {{"save", "N", "--exclusive"}, "error save: save has no option --exclusive"},
        {{"save", "N", "--bogus", "--ticks"}, "error save: save has no option --bogus"},
        {{"save", "a", "b", "--bogus"}, "error save: save has no option --bogus"},
        // A switch takes no value.
        {{"list", "--json=yes"}, "error list: list has no option --json=yes"},
        {{"apply", "N", "--dry-run=yes"}, "error apply: apply has no option --dry-run=yes"},
        {{"import", "--exclusive=", "f"}, "error import: import has no option --exclusive="},
        // A value that is missing, or not one the option takes.
        {{"save", "N", "--ticks"}, "error save: --ticks needs a value"},
        {{"save", "N", "--aperture"}, "error save: --aperture needs a value"},
        {{"save", "N", "--speed"}, "error save: --speed needs a value"},
        {{"save", "N", "--remark"}, "error save: --remark needs a value"},
        {{"init", "--demo"}, "error init: --demo needs a value"},
        {{"save", "N", "--ticks", "XX"}, flags + "\"XX\""},
        {{"save", "N", "--ticks="}, flags + "\"\""},
        {{"save", "N", "--ticks", "XX", "--ticks", "YY"}, flags + "\"XX\""},
        {{"save", "N", "--aperture", "3"},
         "error save: no aperture has the caption \"3\"; the apertures are 1 1,4 2 2,8 4 5,6 8 "
         "11 16 22 32 45 64 91"},
        {{"save", "N", "--speed=91"},
         "error save: no shutter speed has the caption \"91\"; the shutter speeds are 8000 4000 "
         "2000 1000 500 250 125 60 30 15 8 4 2 1s 2s 4s 8s 15s 30s 60s"},
        // Given twice, where once is all that can be meant.
        {{"save", "N", "--ticks", kDots, "--ticks=" + kDots}, "error save: --ticks is given twice"},
        {{"save", "N", "--ticks", kDots, "--ticks"}, "error save: --ticks is given twice"},
        {{"save", "N", "--remark", "a", "--remark=b"}, "error save: --remark is given twice"},
        {{"init", "--demo", "a", "--demo=b"}, "error init: --demo is given twice"},
    });
}
