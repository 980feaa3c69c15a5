// quillora-cli as a whole: its help, its version, its usage, where it runs,
// and its text on terminals of each locale.
#include "cli/Meanings.h"
#include "support/CliCases.h"
#include "support/TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace quillora;
using namespace quillora::test;

namespace {

// Writes into the current directory, so a test must have its ScratchDir, or have changed to the
// right place, before the call. APP has to exist before the host file can be written in it.
void writeFixture()
{
    writeFile("quillora.txt", kStore);
    std::filesystem::create_directories("APP");
    writeFile(kHost, hostFixture());
}

// Without a line break find gives npos, and substr then returns the whole text; an empty text
// gives an empty line.
std::string firstLine(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

} // namespace

// Help must work anywhere, so the directory is left empty: no store and no host file.
TEST(QuilloraCli, printsHelpForTheProgramAndEachCommand)
{
    ScratchDir dir;
    // This local Case hides the one from CliCases.h within the test, as do the local ones further
    // down.
    struct Case {
        std::vector<std::string> arguments;
        std::string firstLine;
    };
    // Asking for help wins over the other rules of a command: show gets no NAME, and for save the
    // --help stands where --ticks would take its value, yet both print their usage with status 0.
    const Case cases[] = {
        {{"--help"}, "[-C DIR]... COMMAND [ARGUMENTS]"},
        {{"-h"}, "[-C DIR]... COMMAND [ARGUMENTS]"},
        {{"list", "--help"}, "list [--json]"},
        {{"show", "-h"}, "show NAME [--json]"},
        {{"save", "N", "--ticks", "--help"}, "save NAME [--ticks FLAGS] [--aperture CAPTION]..."},
        {{"delete", "--help"}, "delete NAME [--json]"},
        {{"apply", "N", "--help"}, "apply NAME [--dry-run] [--json]"},
        {{"status", "--help"}, "status [--json]"},
        {{"restore", "--help"}, "restore"},
        {{"export", "A", "--help"}, "export [NAME...]"},
        {{"import", "--help"}, "import FILE [--exclusive] [--dry-run] [--json]"},
        {{"init", "--help"}, "init [--demo DIR] [--json]"},
        {{"help"}, "[-C DIR]... COMMAND [ARGUMENTS]"},
        {{"help", "save"}, "save NAME [--ticks FLAGS] [--aperture CAPTION]..."},
        {{"help", "init"}, "init [--demo DIR] [--json]"},
        {{"help", "help"}, "[-C DIR]... COMMAND [ARGUMENTS]"},
    };
    for (const auto& c : cases) {
        const Outcome run = runCli(c.arguments);
        EXPECT_EQ(run.status, 0) << c.firstLine;
        EXPECT_EQ(firstLine(run.out), "Usage: quillora-cli " + c.firstLine);
        EXPECT_EQ(run.err, "");
    }
}

TEST(QuilloraCli, printsItsVersion)
{
    ScratchDir dir;
    const Outcome run = runCli({"--version"});
    EXPECT_EQ(run.status, 0);
    // QUILLORA_VERSION is a string literal that the preprocessor puts between its neighbours, so
    // the text is joined when the test is built.
    EXPECT_EQ(run.out, "quillora-cli " QUILLORA_VERSION "\n");
    EXPECT_EQ(run.err, "");
    // The line break and the two spaces tie the match to an entry of the option list; a mention of
    // --version within a sentence would not do.
    EXPECT_NE(runCli({"--help"}).out.find("\n  --version "), std::string::npos);
}

TEST(QuilloraCli, badUsageExitsWith2AndTouchesNothing)
{
    ScratchDir dir;
    // The store and the host file are there so that a command which went ahead in spite of its bad
    // usage would leave a trace.
    writeFixture();
    // Several entries are nearly right. The second --ticks value has the full 34 characters, but
    // its last is a small x; 91 is the caption of an aperture and not of a speed; after "--" the
    // word --help is a name, which makes two names for show. An option given twice is refused even
    // when written once with a space and once with "=".
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frob"},
        {"show"},
        {"show", "a", "b"},
        {"list", "extra"},
        {"status", "--dry-run"},
        {"save", "N", "--ticks", "XX"},
        {"save", "N", "--ticks", std::string(33, 'X') + "x"},
        {"save", "N", "--aperture", "3"},
        {"save", "N", "--speed", "91"},
        {"save", "N", "--remark"},
        {"save", "N", "--remark", "a", "--remark=b"},
        {"delete", "-x"},
        {"apply", "Config1", "--dry-run=yes"},
        {"show", "--", "--help", "extra"},
        {"--version", "list"},
        {"list", "--json=yes"},
        {"export", "--json"},
        {"export", "--dry-run"},
        {"import"},
        {"import", "a", "b"},
        {"restore", "--json"},
        {"delete", "Config1", "--dry-run"},
        {"init", "--demo"},
        {"init", "--demo", "a", "--demo=b"},
        {"init", "--dry-run"},
        {"-C"},
        {"-C", "."},
    };
    for (const auto& arguments : cases) {
        const Outcome run = runCli(arguments);
        EXPECT_EQ(run.status, 2) << testing::PrintToString(arguments);
        EXPECT_EQ(run.out, "");
        // rfind with position 0 can match at the start of the text and nowhere else, so this tests
        // the prefix.
        EXPECT_EQ(run.err.rfind("quillora-cli: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find("--help' for its usage.\n"), std::string::npos) << run.err;
    }
    // Checked once after all the runs, which share one directory. The backup photo1.bak must not
    // have appeared either.
    EXPECT_EQ(readFile("quillora.txt"), kStore);
    EXPECT_EQ(readFile(kHost), hostFixture());
    EXPECT_FALSE(fileExists("photo1.bak"));
}

// The habits of command-line tools: -V and -v, help --help, the switches and
// -C before or after the command, a near name suggested, the captions listed.
TEST(QuilloraCli, takesOptionsWhereUsersPutThemAndAnswersSlipsHelpfully)
{
    ScratchDir dir;
    writeFixture();
    // A directory without a store, so that list must fail there if -C takes effect after the
    // command too.
    std::filesystem::create_directory("elsewhere");
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string out;
        std::string err;
    };
    // The expected texts come from the long options, so the test asks that the short forms print
    // the same and does not fix the wording.
    const std::string version = runCli({"--version"}).out;
    const std::string help = runCli({"--help"}).out;
    // Some expected texts come from runs made while this table is filled, ahead of the loop. That
    // is harmless because no entry changes the store: the one save has --dry-run, put before the
    // command to show that it still counts there.
    const Case cases[] = {
        {{"-V"}, 0, version, ""},
        {{"-v"}, 0, version, ""},
        {{"help", "--help"}, 0, help, ""},
        {{"--json", "list"}, 0, runCli({"list", "--json"}).out, ""},
        {{"--dry-run", "-C", ".", "save", "Z"}, 0, "add Z\n", ""},
        {{"list", "-C", "elsewhere"}, 1, "", runCli({"-C", "elsewhere", "list"}).err},
        {{"show", "Confg1"},
         1,
         "",
         "quillora-cli: There is no configuration named \"Confg1\" in quillora.txt (did you "
         "mean \"Config1\"?)\n"},
        {{"save", "N", "--speed", "1/60"},
         2,
         "",
         "quillora-cli: no shutter speed has the caption \"1/60\"; the shutter speeds are 8000 "
         "4000 2000 1000 500 250 125 60 30 15 8 4 2 1s 2s 4s 8s 15s 30s 60s\nRun 'quillora-cli "
         "save --help' for its usage.\n"},
    };
    for (const Case& c : cases) {
        const Outcome run = runCli(c.arguments);
        EXPECT_EQ(run.status, c.status) << testing::PrintToString(c.arguments);
        EXPECT_EQ(run.out, c.out) << testing::PrintToString(c.arguments);
        EXPECT_EQ(run.err, c.err) << testing::PrintToString(c.arguments);
    }
    EXPECT_EQ(readFile("quillora.txt"), kStore);
}

TEST(QuilloraCli, aUtf8LocaleTakesAndShowsUtf8Text)
{
    ScratchDir dir;
    writeFixture();
    std::filesystem::create_directory("folder");
    struct Case {
        std::vector<std::string> arguments;
        const char* locale;
        int status;
        std::string out;
        std::string err;
    };
    const std::string utf8 = "C.UTF-8";
    // The entries run in order on one store, and the first save sets up what the next four read.
    // The typed euro sign is stored as the byte 80; show decodes it for a UTF-8 terminal, while
    // export gives the stored bytes whatever the locale. Byte positions in messages count from 1:
    // in "caf" and E9 the bad byte is the fourth.
    const Case cases[] = {
        {{"save", "Caf\u00E9", "--remark", "\u20AC 5"}, "C.UTF-8", 0, "", ""},
        {{"show", "Caf\u00E9"},
         "C.UTF-8",
         0,
         "flags:              " + std::string(34, '.') +
             "\napertures:          -\nspeeds:             -\nremark:             \u20AC 5\n",
         ""},
        {{"list"}, "C.UTF-8", 0, "Config1\nCaf\u00E9\n\nplain\nB\nB\n", ""},
        {{"export", "Caf\u00E9"},
         "C.UTF-8",
         0,
         "Caf\xE9;" + std::string(34, '.') + ";\x80 5\r\n",
         ""},
        {{"show", "Caf\xE9"},
         "C",
         0,
         "flags:              " + std::string(34, '.') +
             "\napertures:          -\nspeeds:             -\nremark:             \x80 5\n",
         ""},
        {{"save", "\u03A9"},
         "C.UTF-8",
         1,
         "",
         "quillora-cli: The name holds the character U+03A9, which Windows-1252 cannot store.\n"},
        {{"save", "N", "--remark", "caf\xE9"},
         "C.UTF-8",
         1,
         "",
         "quillora-cli: The remark is not valid UTF-8 text at byte 4.\n"},
        {{"delete", "\u00E9t\u00E9"},
         "C.UTF-8",
         1,
         "",
         "quillora-cli: There is no configuration named \"\u00E9t\u00E9\" in quillora.txt: "
         "nothing was deleted.\n"},
        {{"import", "folder"},
         "C.UTF-8",
         1,
         "",
         "quillora-cli: folder: Acc\u00E8s au fichier refus\u00E9 (access denied).\n"},
        {{"import", "folder"},
         "C",
         1,
         "",
         "quillora-cli: folder: Acces au fichier refuse (access denied).\n"},
        {{"show", "\u00E9", "x"},
         "C.UTF-8",
         2,
         "",
         "quillora-cli: show takes one NAME, but got 2\nRun 'quillora-cli show --help' for its "
         "usage.\n"},
    };
    for (const auto& c : cases) {
        const Outcome run = runCli(c.arguments, c.locale);
        EXPECT_EQ(run.status, c.status) << testing::PrintToString(c.arguments);
        EXPECT_EQ(run.out, c.out) << testing::PrintToString(c.arguments);
        EXPECT_EQ(run.err, c.err) << testing::PrintToString(c.arguments);
    }
    // Only the line of Café differs from kStore, with 34 dots and the new remark. The refused
    // saves of the table have left nothing behind.
    EXPECT_EQ(readFile("quillora.txt"), kStore.substr(0, kStore.find("Caf")) + "Caf\xE9;" +
                                            std::string(34, '.') +
                                            ";\x80 5\r\n\r\nplain\r\nB;;"
                                            "one\r\nB;X;two\r\n");
}

// A UTF-8 locale that is named but not installed (as SSH passes on a
// desktop's) takes and shows UTF-8 text all the same; on a C or POSIX
// terminal the tool's own French messages come in ASCII, and on a Latin-1
// one as its bytes, while names keep their bytes everywhere.
TEST(QuilloraCli, aLocaleTakesWhatItsNameSaysAndMessagesReachItReadable)
{
    ScratchDir dir;
    // Importing a directory fails with a message that has accents, which makes it a handy probe of
    // how messages are written.
    std::filesystem::create_directory("folder");
    // The same name twice: one byte for each letter here, as the store keeps it, and UTF-8 on the
    // next line.
    const std::string latin1 = "\xC9t\xE9";
    const std::string utf8 = "\u00C9t\u00E9";
    const std::string accents = "Acc\xE8s au fichier refus\xE9";
    struct Case {
        const char* locale;
        std::string typed; // the name as the terminal hands it over
        std::string message;
    };
    // What counts is the part of the name after the dot, in either spelling and with or without an
    // @ part, even for a locale that no system has. The French locale gets no English meaning in
    // brackets, since its message is already in the reader's language.
    const Case cases[] = {
        {"C.UTF-8", utf8, "Acc\u00E8s au fichier refus\u00E9 (access denied)"},
        {"xx_XX.UTF-8", utf8, "Acc\u00E8s au fichier refus\u00E9 (access denied)"},
        {"xx_XX.utf8@euro", utf8, "Acc\u00E8s au fichier refus\u00E9 (access denied)"},
        {"C", latin1, "Acces au fichier refuse (access denied)"},
        {"POSIX", latin1, "Acces au fichier refuse (access denied)"},
        {"fr_FR.ISO-8859-1", latin1, accents},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        // Emptied for each locale, so that the save adds exactly one line and the whole file can
        // be compared.
        writeFile("quillora.txt", "");
        const Outcome saved = runCli({"save", c.typed}, c.locale);
        EXPECT_EQ(saved.status, 0) << saved.err;
        // The stored bytes are the same for all six locales, so a store written on one terminal
        // can be read on another.
        EXPECT_EQ(readFile("quillora.txt"), latin1 + ";" + std::string(34, '.') + ";\r\n");
        EXPECT_EQ(runCli({"list"}, c.locale).out, c.typed + "\n");
        EXPECT_EQ(runCli({"import", "folder"}, c.locale).err,
                  "quillora-cli: folder: " + c.message + ".\n");
    }
}

namespace {

// Runs the program with its standard output and error on a pseudo-terminal;
// gives what the terminal received.
std::string onATerminal(const std::vector<std::string>& arguments)
{
    int terminal = -1;
    // The child gets the pseudo-terminal as its standard input, output and error, and the parent
    // reads from the other end. A pipe would not do, since the program escapes its text for a
    // terminal only.
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child == 0) {
        // Made in the child and kept in a variable, because execv reads the pointers it hands out.
        // If execv returns, it has failed, and _exit ends the child without running the test
        // program's own cleanup a second time.
        CommandLine argv(QUILLORA_CLI, arguments);
        ::setenv("LC_ALL", "C", 1);
        ::execv(QUILLORA_CLI, argv.pointers());
        ::_exit(127);
    }
    std::string seen;
    char buffer[4096];
    // Reading goes on until the program has ended, and waitpid comes after it. The other way
    // round, a program with much to print could wait for room in the terminal while the parent
    // waits for it.
    for (;;) {
        const ssize_t got = ::read(terminal, buffer, sizeof buffer);
        if (got <= 0)
            break; // EIO once the program has ended
        seen.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(terminal);
    ::waitpid(child, nullptr, 0);
    // A terminal turns each LF into CR LF, and both output streams are mixed here, so callers
    // search this text and do not compare it whole.
    return seen;
}

} // namespace

// A name holding terminal controls clears no screen: escaped on a terminal,
// byte for byte through a pipe or a file, and in export and JSON.
TEST(QuilloraCli, controlCharactersReachATerminalEscaped)
{
    ScratchDir dir;
    // The literal is split because a hex escape takes all hex digits that follow: in one piece,
    // \x9B and the 2 would be read as a single number. Byte 9B alone does the work of ESC and "["
    // on some terminals, so it has to be escaped too.
    const std::string hostile = "Evil\x1B[2J\x1B[8m\x9B"
                                "2J";
    writeFile("quillora.txt", hostile + ";" + std::string(34, '.') + ";bell\x07\r\n");
    const std::string shown = onATerminal({"list"});
    EXPECT_NE(shown.find("Evil\\e[2J\\e[8m\\x9b2J"), std::string::npos) << shown;
    EXPECT_EQ(shown.find('\x1B'), std::string::npos);
    // This name comes from the command line and not from the store, and it is shown in an error
    // message, so messages need the escaping as well.
    EXPECT_NE(onATerminal({"show", "nothing\x1B[2J"}).find("nothing\\e[2J"), std::string::npos);
    EXPECT_EQ(runCli({"list"}).out, hostile + "\n");
    EXPECT_EQ(runCli({"export"}).out, readFile("quillora.txt"));
    // export gives data to be kept, so its bytes stay as they are even when the output is a
    // terminal.
    EXPECT_EQ(onATerminal({"export"}).find("\\e"), std::string::npos);
}

TEST(QuilloraCli, warnsOfAStoreThatTheLineRulesReadOtherwise)
{
    ScratchDir dir;
    // Split for the same reason as above: A is a hex digit. The three bytes of the mark become
    // part of the first name, so the store holds no configuration named plain "A".
    writeFile("quillora.txt", "\xEF\xBB\xBF"
                              "A;1\r\nB;2\r\n");
    // Both commands read the store and must still answer. The exit status is left unchecked, since
    // status has no host file to look at here.
    for (const char* command : {"list", "status"}) {
        const Outcome run = runCli({command});
        EXPECT_TRUE(run.err.starts_with("quillora-cli: warning: quillora.txt: it starts with a "
                                        "UTF-8 byte-order mark"))
            << command << ": " << run.err;
    }
    EXPECT_EQ(runCli({"list"}).out, "\xEF\xBB\xBF"
                                    "A\nB\n");
    // Reading gets a warning, but writing is refused: "A" would not match the marked first name.
    const Outcome save = runCli({"save", "A"});
    EXPECT_EQ(save.status, 1);
    EXPECT_TRUE(save.err.starts_with("quillora-cli: quillora.txt was left unchanged: it starts "
                                     "with a UTF-8 byte-order mark"))
        << save.err;
}

TEST(QuilloraCli, dashCRunsInAnotherDirectoryAndRefusesOneThatIsMissing)
{
    ScratchDir dir;
    std::filesystem::create_directories("desk/inner");
    // This moves the test program itself, because writeFixture writes to the current directory. It
    // must move back before the runs, whose -C paths start from the scratch directory.
    std::filesystem::current_path("desk/inner");
    writeFixture();
    std::filesystem::current_path("../..");
    // Two -C options add up: inner is looked up within desk and not beside it.
    Outcome run = runCli({"-C", "desk", "-C", "inner", "list"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Config1\nCaf\xE9\n\nplain\nB\nB\n");
    EXPECT_EQ(runCli({"-C", "desk/inner", "apply", "Config1"}).status, 0);
    // A changed host file proves that apply worked in the directory named by -C.
    EXPECT_NE(readFile("desk/inner/" + std::string(kHost)), hostFixture());

    run = runCli({"-C", "nowhere", "list"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "quillora-cli: -C nowhere: no such directory. Nothing was done.\n");
    EXPECT_EQ(run.out, "");
}

TEST(QuilloraCli, anUnknownCommandNamesTheNearestOne)
{
    ScratchDir dir;
    // Each entry has the arguments and the end of the first line. Two swapped letters, as in
    // "stauts", still count as near; where nothing is near the hint is empty, and the line must
    // then end right after the quoted word.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"lst"}, "; did you mean 'list'?"},
        {{"stauts", "--json"}, "; did you mean 'status'?"},
        {{"hlep"}, "; did you mean 'help'?"},
        {{"help", "imprt"}, "; did you mean 'import'?"},
        {{"xyzzy"}, ""},
        {{"help", "frobnicate"}, ""},
    };
    for (const auto& [arguments, hint] : cases) {
        const Outcome run = runCli(arguments);
        EXPECT_EQ(run.status, 2);
        // The unknown word is the last argument, after help too, except in the one entry where
        // --json follows it.
        const std::string typed = arguments.back() == "--json" ? arguments[0] : arguments.back();
        EXPECT_EQ(firstLine(run.err), "quillora-cli: there is no command \"" + typed + "\"" + hint);
    }
    EXPECT_EQ(runCli({"help", "list", "show"}).status, 2);
}

TEST(QuilloraCli, aFileMessageComesWithItsMeaning)
{
    ScratchDir dir;
    // A dangling link stands where the store would be made: EEXIST, code 80.
    std::filesystem::create_symlink("nowhere", "quillora.txt");
    // The link leads nowhere, so init does not answer that the store exists already; it goes on,
    // and making the file is what fails.
    EXPECT_EQ(runCli({"init"}).err,
              "quillora-cli: quillora.txt: Erreur E/S 80 (the file exists).\n");
    // In a French locale the meaning is French too, written in the bytes of Latin-1. A bare number
    // says little in either language.
    const Outcome french = runCli({"init"}, "fr_FR.ISO-8859-1");
    EXPECT_EQ(french.err,
              "quillora-cli: quillora.txt: Erreur E/S 80 (le fichier existe d\xE9j\xE0).\n");

    using quillora::cli::Language;
    using quillora::cli::withMeanings;
    // Called directly, because errors such as a full disk are hard to bring about in a run. The
    // meaning goes in before the closing period, or at the end where there is none. In French, a
    // message already in words stays as it is, while a numbered one still gets its meaning. The
    // number is read whole: 11 has no meaning, though 112 and 1117 begin with it.
    const std::tuple<std::string, Language, std::string> cases[] = {
        {"Erreur E/S 112.", Language::English, "Erreur E/S 112 (no space left on the device)."},
        {"Erreur E/S 112.", Language::French,
         "Erreur E/S 112 (plus de place sur le p\xE9riph\xE9rique)."},
        {"Acc\xE8s au fichier refus\xE9.", Language::English,
         "Acc\xE8s au fichier refus\xE9 (access denied)."},
        {"Acc\xE8s au fichier refus\xE9.", Language::French, "Acc\xE8s au fichier refus\xE9."},
        {"APP/PHOTO1.ZAP now holds \"S\", but photo1.bak could not be kept: Erreur E/S 170.",
         Language::English,
         "APP/PHOTO1.ZAP now holds \"S\", but photo1.bak could not be kept: Erreur E/S 170 (the "
         "resource is busy)."},
        {"Erreur E/S 11", Language::English, "Erreur E/S 11"}, // no such code
        {"Erreur E/S 1117", Language::English,
         "Erreur E/S 1117 (input/output error on the device)"},
        {"saved.", Language::English, "saved."},
    };
    for (const auto& [message, language, shown] : cases)
        EXPECT_EQ(withMeanings(message, language), shown);
}
