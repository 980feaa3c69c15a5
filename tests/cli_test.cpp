// quillora-cli run as a process in fixture directories made here.
#include "capabilities/Capabilities.h"
#include "cli/Meanings.h"
#include "host/Encodings.h"
#include "host/HostFile.h"
#include "support/TestSupport.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <pty.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace quillora;
using namespace quillora::test;

namespace {

const std::string M = "\xAC"; // the record mark
const char* const kHost = "APP/PHOTO1.ZAP";
const std::string kConfig1Flags = "XXXXXXXXXXXXXX......XXXXXXXXXXXXXX";
const std::string kStore = "Config1;" + kConfig1Flags + ";tripod only\r\nCaf\xE9;X.X;\r\n\r\n" +
                           "plain\r\nB;;one\r\nB;X;two\r\n";

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// The program and its arguments, as exec takes them.
class CommandLine {
public:
    CommandLine(const char* program, const std::vector<std::string>& arguments) : strings_{program}
    {
        strings_.insert(strings_.end(), arguments.begin(), arguments.end());
        for (std::string& argument : strings_)
            pointers_.push_back(argument.data());
        pointers_.push_back(nullptr);
    }
    char* const* pointers() { return pointers_.data(); }

private:
    std::vector<std::string> strings_;
    std::vector<char*> pointers_;
};

// Runs the program in the working directory with these arguments, in the
// locale LC_ALL=locale, with standard input from the bytes of input.
Outcome runCli(const std::vector<std::string>& arguments, const std::string& locale = "C",
               const std::string& input = "", const char* program = QUILLORA_CLI)
{
    const std::string capture =
        (std::filesystem::temp_directory_path() / ("quillora-cli-" + std::to_string(::getpid())))
            .string();
    const std::string outPath = capture + ".out", errPath = capture + ".err";
    const std::string inPath = capture + ".in";
    writeFile(inPath, input);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    CommandLine argv(program, arguments);
    std::vector<std::string> environment{"LC_ALL=" + locale};
    for (char** variable = environ; *variable != nullptr; ++variable)
        if (std::string_view(*variable).rfind("LC_ALL=", 0) != 0)
            environment.emplace_back(*variable);
    std::vector<char*> variables;
    for (std::string& variable : environment)
        variables.push_back(variable.data());
    variables.push_back(nullptr);
    pid_t child = 0;
    Outcome run;
    if (posix_spawn(&child, program, &actions, nullptr, argv.pointers(), variables.data()) == 0) {
        int status = 0;
        ::waitpid(child, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.out = readFile(outPath);
        run.err = readFile(errPath);
    }
    posix_spawn_file_actions_destroy(&actions);
    std::filesystem::remove(outPath);
    std::filesystem::remove(errPath);
    std::filesystem::remove(inPath);
    return run;
}

// A host file of 14 records whose host-owned bytes an apply must keep: bytes
// above 0x7F, a mark inside a line, a lone LF.
std::string hostFixture(const std::string& name11 = "Old")
{
    std::string text = "PHOTO1 \xE9t\xE9" + M + "\r\nlens\nrow" + M + "\r\n";
    for (int r = 2; r < 8; ++r)
        text += "r" + std::to_string(r) + M + "x" + M + "\r\n";
    text += std::string(94, '\xE9') + std::string(16, '0') + std::string(16, '\x80') +
            std::string(98, '0') + "host\xFF" + M + "\r\n";
    return text + "0" + M + "\r\nr10" + M + "\r\n" + name11 + M + "\r\nr12" + M + "\r\ntail";
}

void writeFixture(const std::string& host = hostFixture())
{
    writeFile("quillora.txt", kStore);
    std::filesystem::create_directories("APP");
    writeFile(kHost, host);
}

Ticks config1Ticks()
{
    Ticks ticks{};
    for (std::size_t n = 1; n <= kCapabilityCount; ++n)
        ticks[n - 1] = n <= 14 || n >= 21;
    return ticks;
}

} // namespace

TEST(QuilloraCli, printsHelpForTheProgramAndEachCommand)
{
    ScratchDir dir;
    struct Case {
        std::vector<std::string> arguments;
        std::string firstLine;
    };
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
        EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "Usage: quillora-cli " + c.firstLine);
        EXPECT_EQ(run.err, "");
    }
}

TEST(QuilloraCli, printsItsVersion)
{
    ScratchDir dir;
    const Outcome run = runCli({"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "quillora-cli " QUILLORA_VERSION "\n");
    EXPECT_EQ(run.err, "");
    EXPECT_NE(runCli({"--help"}).out.find("\n  --version "), std::string::npos);
}

TEST(QuilloraCli, badUsageExitsWith2AndTouchesNothing)
{
    ScratchDir dir;
    writeFixture();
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
        EXPECT_EQ(run.err.rfind("quillora-cli: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find("--help' for its usage.\n"), std::string::npos) << run.err;
    }
    EXPECT_EQ(readFile("quillora.txt"), kStore);
    EXPECT_EQ(readFile(kHost), hostFixture());
    EXPECT_FALSE(fileExists("photo1.bak"));
}

TEST(QuilloraCli, listsShowsSavesAndDeletesAsTheWindowDoes)
{
    ScratchDir dir;
    writeFixture();
    Outcome run = runCli({"list"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "Config1\nCaf\xE9\n\nplain\nB\nB\n");

    run = runCli({"show", "Config1"});
    EXPECT_EQ(run.out, "flags:              " + kConfig1Flags +
                           "\napertures:          1 1,4 2 2,8 4 5,6 8 11 16 22 32 45 64 91\n"
                           "speeds:             125 60 30 15 8 4 2 1s 2s 4s 8s 15s 30s 60s\n"
                           "remark:             tripod only\n");
    run = runCli({"show", "B"}); // the last line of the name wins
    EXPECT_EQ(run.out, "flags:              X" + std::string(33, '.') +
                           "\napertures:          1\nspeeds:             -\n"
                           "remark:             two\n");

    run = runCli({"save", "Caf\xE9", "--speed=2", "--ticks", std::string(34, '.'), "--aperture",
                  "2", "--remark", "a;\xE9"});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string cafe = "Caf\xE9;..X.......................X.......;a;\xE9\r\n";
    run = runCli({"save", "--remark=", "--", "-night"});
    EXPECT_EQ(run.status, 0) << run.err;
    run = runCli({"delete", "B"});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string after = "Config1;" + kConfig1Flags + ";tripod only\r\n" + cafe +
                              "\r\nplain\r\n-night;" + std::string(34, '.') + ";\r\n";
    EXPECT_EQ(readFile("quillora.txt"), after);

    struct Refused {
        std::vector<std::string> arguments;
        std::string message;
    };
    const Refused refused[] = {
        {{"delete", "nope"},
         "There is no configuration named \"nope\" in quillora.txt: "
         "nothing was deleted.\n"},
        {{"show", "B"}, "There is no configuration named \"B\" in quillora.txt.\n"},
        {{"save", "a;b"}, "A configuration name cannot contain \";\".\n"},
        {{"save", ""}, "A configuration needs a name.\n"},
        {{"save", "N", "--remark", "two\rlines"},
         "A remark cannot contain a line break, an "
         "end-of-file byte (0x1A) or a NUL byte.\n"},
    };
    for (const auto& r : refused) {
        run = runCli(r.arguments);
        EXPECT_EQ(run.status, 1) << r.message;
        EXPECT_EQ(run.err, "quillora-cli: " + r.message);
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(readFile("quillora.txt"), after);
    EXPECT_FALSE(fileExists("quillora.tmp"));

    // The file failures show the window's error box text after the file's name.
    std::filesystem::remove("quillora.txt");
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"list"}, {"show", "A"}, {"save", "A"}, {"delete", "A"}}) {
        run = runCli(arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1),
                  "quillora-cli: quillora.txt: Fichier introuvable (file not found).\n");
    }
}

// Sets or clears a file's immutable attribute (chattr +i), where the file
// system and the user's capabilities allow it; whether that worked.
bool makeImmutable(const char* path, bool immutable)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    int flags = 0;
    bool done = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    if (fd >= 0)
        ::close(fd);
    return done;
}

// A change that took effect, then failed in a later step, exits with 3 and
// says what holds now: here an immutable photo1.bak cannot be replaced by the
// host file that the apply replaced. The next restore, once it can, puts
// that file back.
TEST(QuilloraCli, aChangeThatTookEffectThenFailedExitsWithThree)
{
    ScratchDir dir;
    writeFixture();
    writeFile("photo1.bak", "earlier");
    if (!makeImmutable("photo1.bak", true))
        GTEST_SKIP() << "no immutable attribute here (it needs root and ext4, XFS or Btrfs)";
    const Outcome run = runCli({"apply", "Config1", "--json"});
    makeImmutable("photo1.bak", false);
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_EQ(run.out.rfind(R"({"failed":true,"exitStatus":3,"code":5,"file":"photo1.bak",)", 0),
              0u)
        << run.out;
    EXPECT_NE(run.err.find("the replaced file could not be kept as photo1.bak"), std::string::npos)
        << run.err;
    EXPECT_NE(readFile(kHost), hostFixture());
    EXPECT_EQ(runCli({"restore"}).status, 0);
    EXPECT_EQ(readFile(kHost), hostFixture());
}

TEST(QuilloraCli, applyWritesWhatTheWindowsApplyWritesAndRestoreUndoesIt)
{
    std::string inProcess;
    {
        ScratchDir dir;
        writeFixture();
        applyToHost("Config1", config1Ticks());
        inProcess = readFile(kHost);
    }
    ScratchDir dir;
    writeFixture();

    Outcome run = runCli({"apply", "Config1", "--dry-run"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readFile(kHost), hostFixture());
    EXPECT_FALSE(fileExists("photo1.bak"));
    const HostRecords expected = [&] {
        ScratchDir other;
        std::filesystem::create_directory("APP");
        writeFile(kHost, inProcess);
        return readHostRecords();
    }();
    const std::string after = expected.fields;
    EXPECT_EQ(run.out, "record 8 name code: 0000000000000000 -> " + nameCode("Config1") +
                           "\nrecord 8 mask:      " + std::string(98, '0') + " -> " +
                           capabilityMask(config1Ticks()) + "\nrecord 9 checksum:  0 -> " +
                           std::to_string(record8Checksum(after)) +
                           "\nrecord 11 name:     Old -> Config1\n");
    EXPECT_EQ(expected.checksum, std::to_string(record8Checksum(after)) + M);

    run = runCli({"apply", "Config1"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out + run.err, "");
    EXPECT_EQ(readFile(kHost), inProcess);
    EXPECT_EQ(readFile("photo1.bak"), hostFixture());

    // Applied again, as a configuration tool does on every run: nothing changes,
    // the backup still holds the file from before the first apply.
    const ino_t applied = inodeOf(kHost);
    run = runCli({"apply", "Config1"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "The host file APP/PHOTO1.ZAP already holds \"Config1\": nothing was "
                       "changed.\n");
    EXPECT_EQ(readFile(kHost), inProcess);
    EXPECT_EQ(inodeOf(kHost), applied);
    EXPECT_EQ(readFile("photo1.bak"), hostFixture());

    run = runCli({"restore"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readFile(kHost), hostFixture());
    EXPECT_EQ(readFile("photo1.bak"), hostFixture());
    EXPECT_FALSE(fileExists("photo1.tmp"));

    run = runCli({"apply", "nope"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "quillora-cli: There is no configuration named \"nope\" in quillora.txt.\n");
    EXPECT_EQ(readFile(kHost), hostFixture());

    // A file failure names the file; a missing host file, where to run.
    std::filesystem::remove_all("APP");
    run = runCli({"apply", "Config1"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "quillora-cli: APP: Nom de fichier incorrect (path not found: a directory "
                       "on the way is missing).\nquillora-cli: there is no host file "
                       "APP/PHOTO1.ZAP in " +
                           std::filesystem::current_path().string() +
                           "; 'apply', 'status' and 'restore' need the host application's data "
                           "file: run quillora-cli in its working directory, or name that with "
                           "-C DIR.\n");
}

// The habits of command-line tools: -V and -v, help --help, the switches and
// -C before or after the command, a near name suggested, the captions listed,
// and a failure under --json as one JSON object on standard output too.
TEST(QuilloraCli, takesOptionsWhereUsersPutThemAndAnswersSlipsHelpfully)
{
    ScratchDir dir;
    writeFixture();
    std::filesystem::create_directory("elsewhere");
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string out;
        std::string err;
    };
    const std::string version = runCli({"--version"}).out;
    const std::string help = runCli({"--help"}).out;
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
        {{"show", "nope", "--json"},
         1,
         R"({"failed":true,"exitStatus":1,"code":null,"file":"","fileHex":"",)"
         R"("message":"There is no configuration named \"nope\" in quillora.txt."})"
         "\n",
         "quillora-cli: There is no configuration named \"nope\" in quillora.txt.\n"},
    };
    for (const Case& c : cases) {
        const Outcome run = runCli(c.arguments);
        EXPECT_EQ(run.status, c.status) << testing::PrintToString(c.arguments);
        EXPECT_EQ(run.out, c.out) << testing::PrintToString(c.arguments);
        EXPECT_EQ(run.err, c.err) << testing::PrintToString(c.arguments);
    }
    EXPECT_EQ(readFile("quillora.txt"), kStore);
}

TEST(QuilloraCli, refusesAHostFileNotInItsFormAndRestoresOnlyAKeptOne)
{
    ScratchDir dir;
    const std::string shortHost = hostFixture().substr(0, hostFixture().find("r10"));
    writeFixture(shortHost);
    const std::string reason = "it has no record 11, only records 0 to 9.\n";
    Outcome run = runCli({"apply", "Config1"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "quillora-cli: The host file APP/PHOTO1.ZAP was left unchanged: " + reason);
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"apply", "Config1", "--dry-run"}, {"status"}}) {
        run = runCli(arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err,
                  "quillora-cli: The host file APP/PHOTO1.ZAP is not in the expected form: " +
                      reason);
    }
    run = runCli({"restore"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "quillora-cli: There is no photo1.bak in the working directory: no apply has kept a "
              "host file to restore.\n");
    EXPECT_EQ(readFile(kHost), shortHost);
    EXPECT_FALSE(fileExists("photo1.bak") || fileExists("photo1.tmp"));
}

TEST(QuilloraCli, statusReadsTheAppliedConfigurationBackAndFindsAWrongChecksum)
{
    ScratchDir dir;
    writeFixture();
    ASSERT_EQ(runCli({"apply", "Config1"}).status, 0);
    const HostRecords records = readHostRecords();
    const std::string checksum = std::to_string(record8Checksum(records.fields));

    Outcome run = runCli({"status"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "record 11 name:     Config1\n"
                       "record 8 name code: 0C18170F12100124 \"CONFIG1 \", the code of that name\n"
                       "record 8 mask:      " +
                           capabilityMask(config1Ticks()) +
                           "\napertures:          1 1,4 2 2,8 4 5,6 8 11 16 22 32 45 64 91\n"
                           "speeds:             125 60 30 15 8 4 2 1s 2s 4s 8s 15s 30s 60s\n"
                           "record 9 checksum:  " +
                           checksum +
                           ", the checksum of record 8\nstored set:         the same ticks\n");
    EXPECT_EQ(run.err, "");

    // Other ticks in the store are reported, not failed.
    ASSERT_EQ(runCli({"save", "Config1", "--aperture", "1"}).status, 0);
    run = runCli({"status"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("stored set:         other ticks: stored X" + std::string(33, '.') +
                           ", here " + kConfig1Flags + "\n"),
              std::string::npos)
        << run.out;

    std::string host = readFile(kHost);
    const std::string wrong = checksum == "1" ? "2" : "1";
    host.replace(host.find(checksum + M), checksum.size(), wrong);
    writeFile(kHost, host);
    run = runCli({"status"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("record 9 checksum:  " + wrong + ", not the checksum of record 8 (" +
                           checksum + ")\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.err,
              "quillora-cli: The host file APP/PHOTO1.ZAP is not as an apply leaves it: record 9 "
              "holds " +
                  wrong + ", not " + checksum + ", the checksum of record 8.\n");

    // A mask that no ticks give, and a name code of another name.
    host = hostFixture();
    host.replace(host.find(std::string(98, '0')), 2, "FF");
    host.replace(host.find(std::string(16, '0')), 16, nameCode("Other"));
    writeFile(kHost, host);
    run = runCli({"status"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("\"OTHER   \", not the code of that name"), std::string::npos);
    EXPECT_NE(run.out.find("ticks:              none: no apply writes this mask\n"),
              std::string::npos);
    EXPECT_NE(run.err.find("the name code of record 8 is not that of the name in record 11; the "
                           "capability mask of record 8 is not one that an apply writes; record 9"),
              std::string::npos)
        << run.err;
}

TEST(QuilloraCli, exportsStoreLinesThatImportStoresBack)
{
    ScratchDir dir;
    writeFixture();
    Outcome run = runCli({"export"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, kStore);
    run = runCli({"export", "B", "Caf\xE9", "B"}); // every line of the names, in store order
    EXPECT_EQ(run.out, "Caf\xE9;X.X;\r\nB;;one\r\nB;X;two\r\n");
    run = runCli({"export", "B", "nope"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "quillora-cli: There is no configuration named \"nope\" in quillora.txt: "
                       "nothing was exported.\n");

    // Into an empty store, from a file and from standard input: the same bytes.
    const std::string sets = "Config1;" + kConfig1Flags + ";tripod only\r\nCaf\xE9;X.X" +
                             std::string(31, '.') + ";\r\nB;" + std::string(34, '.') + ";\r\n";
    writeFile("quillora.txt", sets);
    const std::string exported = runCli({"export"}).out;
    EXPECT_EQ(exported, sets);
    writeFile("sets.txt", exported);
    for (const bool fromInput : {false, true}) {
        writeFile("quillora.txt", "");
        run = fromInput ? runCli({"import", "-"}, "C", exported) : runCli({"import", "sets.txt"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out + run.err, "");
        EXPECT_EQ(readFile("quillora.txt"), sets);
    }
}

TEST(QuilloraCli, importReplacesInPlaceAddsAtTheEndAndDryRunChangesNothing)
{
    ScratchDir dir;
    writeFixture();
    // LF alone ends a line too, and the last line may end without one.
    const std::string none(34, '.');
    const std::string first = "X" + none.substr(1);
    writeFile("in.txt", "B;" + first + ";new\nZ;" + none + ";z\r\nCaf\xE9;" + none +
                            ";\r\nConfig1;" + kConfig1Flags + ";tripod only\r\nZ;" + first +
                            ";later\r\nY;" + none + ";y");
    const ino_t before = inodeOf("quillora.txt");
    Outcome run = runCli({"import", "--dry-run", "in.txt"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "replace B\nadd Z\nreplace Caf\xE9\nunchanged Config1\nadd Y\n");
    EXPECT_EQ(readFile("quillora.txt"), kStore);
    EXPECT_EQ(inodeOf("quillora.txt"), before);

    run = runCli({"import", "in.txt"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out + run.err, "");
    EXPECT_EQ(readFile("quillora.txt"), "Config1;" + kConfig1Flags + ";tripod only\r\nCaf\xE9;" +
                                            none + ";\r\n\r\nplain\r\nB;" + first + ";new\r\nB;" +
                                            first + ";new\r\nZ;" + first + ";later\r\nY;" + none +
                                            ";y\r\n");
}

// --exclusive: the store holds the file's configurations alone, in the file's
// order; every other line goes, and an import that changes nothing rewrites
// nothing.
TEST(QuilloraCli, importExclusiveLeavesTheFilesConfigurationsAloneInTheirOrder)
{
    ScratchDir dir;
    writeFixture();
    const std::string lines =
        "B;" + std::string(34, '.') + ";b\r\nConfig1;" + kConfig1Flags + ";tripod only\r\n";
    writeFile("in.txt", lines);
    Outcome run = runCli({"import", "--exclusive", "--dry-run", "in.txt"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "replace B\nreplace Config1\ndelete Caf\xE9\ndelete \ndelete plain\n");
    EXPECT_EQ(readFile("quillora.txt"), kStore);

    run = runCli({"import", "in.txt", "--exclusive"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readFile("quillora.txt"), lines);

    const ino_t before = inodeOf("quillora.txt");
    run = runCli({"import", "in.txt", "--exclusive", "--json"});
    EXPECT_EQ(run.out, R"({"changed":false,"dryRun":false,"configurations":[)"
                       R"({"name":"B","nameHex":"42","step":"unchanged"},)"
                       R"({"name":"Config1","nameHex":"436F6E66696731","step":"unchanged"}]})"
                       "\n");
    EXPECT_EQ(inodeOf("quillora.txt"), before);
}

TEST(QuilloraCli, importRefusesTheWholeFileNamingTheLine)
{
    ScratchDir dir;
    writeFixture();
    struct Case {
        std::string file;
        std::string message;
    };
    const std::string ok = "A;" + kConfig1Flags + ";1\r\n";
    const Case cases[] = {
        {ok + "plain\r\n", "line 2: A configuration line needs a \";\" after its name."},
        {ok + "\r\nB;2\r\n", "line 2: A configuration line needs a \";\" after its name."},
        {ok + ";x\r\n", "line 2: A configuration needs a name."},
        {ok + "B;x\ry\r\n", "line 2: A remark cannot contain a line break, an end-of-file byte "
                            "(0x1A) or a NUL byte."},
        {"A;\x1A\r\n", "line 1: A remark cannot contain a line break, an end-of-file byte (0x1A) "
                       "or a NUL byte."},
        // What save would not write: flags that are not 34 of "X" or ".", or no ";".
        {ok + "A;XX;r\r\n",
         "line 2: A configuration value is the 34 capability flags, each \"X\" or \".\", then "
         "\";\" and the remark, as save writes it; not \"XX\"."},
        {"B;XYZ!!;r\r\n", "line 1: A configuration value is the 34 capability flags, each \"X\" or "
                          "\".\", then \";\" and the remark, as save writes it; not \"XYZ!!\"."},
        {"C;" + kConfig1Flags + "\r\n",
         "line 1: A configuration value is the 34 capability flags, each \"X\" or \".\", then "
         "\";\" and the remark, as save writes it; not \"" +
             kConfig1Flags + "\"."},
    };
    const ino_t before = inodeOf("quillora.txt");
    for (const auto& c : cases) {
        writeFile("in.txt", c.file);
        for (const char* const dryRun : {"--dry-run", "--"}) {
            const Outcome run = runCli({"import", dryRun, "in.txt"});
            EXPECT_EQ(run.status, 1) << c.message;
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, "quillora-cli: in.txt, " + c.message + " Nothing was imported.\n");
        }
    }
    const Outcome run = runCli({"import", "missing.txt"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "quillora-cli: missing.txt: Fichier introuvable (file not found).\n");
    EXPECT_EQ(readFile("quillora.txt"), kStore);
    EXPECT_EQ(inodeOf("quillora.txt"), before);
    EXPECT_FALSE(fileExists("quillora.tmp"));
}

TEST(QuilloraCli, jsonGivesTheFactsOfTheTextReports)
{
    ScratchDir dir;
    writeFixture();
    writeFile("quillora.txt", "Caf\xE9;X.X;a \"q\" \\ \x01\t\x80\r\nB;;\r\n");
    Outcome run = runCli({"list", "--json"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, R"({"configurations":[{"name":"Café","nameHex":"436166E9"},)"
                       R"({"name":"B","nameHex":"42"}]})"
                       "\n");
    const std::string cafe =
        R"({"name":"Café","nameHex":"436166E9","flags":"X.X)" + std::string(31, '.') +
        R"(","apertures":["1","2"],"speeds":[],"remark":"a \"q\" \\ \u0001\t€",)"
        R"("remarkHex":"6120227122205C20010980"})"
        "\n";
    for (const char* const locale : {"C", "C.UTF-8"}) {
        run = runCli({"show", std::string(locale) == "C" ? "Caf\xE9" : "Café", "--json"}, locale);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, cafe);
    }

    ASSERT_EQ(runCli({"save", "Config1", "--ticks", kConfig1Flags}).status, 0);
    ASSERT_EQ(runCli({"apply", "Config1"}).status, 0);
    ASSERT_EQ(runCli({"save", "Config1"}).status, 0);
    const std::string checksum = std::to_string(record8Checksum(readHostRecords().fields));
    run = runCli({"status", "--json"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, R"({"name":"Config1","nameHex":"436F6E66696731",)"
                       R"("nameCode":"0C18170F12100124","nameCodeCharacters":"CONFIG1 ",)"
                       R"("expectedNameCode":"0C18170F12100124","mask":")" +
                           capabilityMask(config1Ticks()) + R"(","flags":")" + kConfig1Flags +
                           R"(","apertures":["1","1,4","2","2,8","4","5,6","8","11","16","22",)"
                           R"("32","45","64","91"],"speeds":["125","60","30","15","8","4","2",)"
                           R"("1s","2s","4s","8s","15s","30s","60s"],"checksum":")" +
                           checksum + R"(","expectedChecksum":")" + checksum +
                           R"(","storedSet":{"state":"other","flags":")" + std::string(34, '.') +
                           R"("},"faults":[]})"
                           "\n");
    // A wrong checksum: the facts still, and the fault, with exit status 1.
    std::string host = readFile(kHost);
    const std::string wrong = checksum == "1" ? "2" : "1";
    host.replace(host.find(checksum + M), checksum.size(), wrong);
    writeFile(kHost, host);
    run = runCli({"status", "--json"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(
        run.out.find(R"("checksum":")" + wrong + R"(","expectedChecksum":")" + checksum + R"(",)"),
        std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find(R"("faults":["record 9 holds )" + wrong + ", not " + checksum +
                           R"(, the checksum of record 8"]})"),
              std::string::npos)
        << run.out;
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
    std::filesystem::create_directory("folder");
    const std::string latin1 = "\xC9t\xE9";
    const std::string utf8 = "\u00C9t\u00E9";
    const std::string accents = "Acc\xE8s au fichier refus\xE9";
    struct Case {
        const char* locale;
        std::string typed; // the name as the terminal hands it over
        std::string message;
    };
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
        writeFile("quillora.txt", "");
        const Outcome saved = runCli({"save", c.typed}, c.locale);
        EXPECT_EQ(saved.status, 0) << saved.err;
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
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child == 0) {
        CommandLine argv(QUILLORA_CLI, arguments);
        ::setenv("LC_ALL", "C", 1);
        ::execv(QUILLORA_CLI, argv.pointers());
        ::_exit(127);
    }
    std::string seen;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(terminal, buffer, sizeof buffer);
        if (got <= 0)
            break; // EIO once the program has ended
        seen.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(terminal);
    ::waitpid(child, nullptr, 0);
    return seen;
}

} // namespace

// A name holding terminal controls clears no screen: escaped on a terminal,
// byte for byte through a pipe or a file, and in export and JSON.
TEST(QuilloraCli, controlCharactersReachATerminalEscaped)
{
    ScratchDir dir;
    const std::string hostile = "Evil\x1B[2J\x1B[8m\x9B"
                                "2J";
    writeFile("quillora.txt", hostile + ";" + std::string(34, '.') + ";bell\x07\r\n");
    const std::string shown = onATerminal({"list"});
    EXPECT_NE(shown.find("Evil\\e[2J\\e[8m\\x9b2J"), std::string::npos) << shown;
    EXPECT_EQ(shown.find('\x1B'), std::string::npos);
    EXPECT_NE(onATerminal({"show", "nothing\x1B[2J"}).find("nothing\\e[2J"), std::string::npos);
    EXPECT_EQ(runCli({"list"}).out, hostile + "\n");
    EXPECT_EQ(runCli({"export"}).out, readFile("quillora.txt"));
    EXPECT_EQ(onATerminal({"export"}).find("\\e"), std::string::npos);
}

TEST(QuilloraCli, warnsOfAStoreThatTheLineRulesReadOtherwise)
{
    ScratchDir dir;
    writeFile("quillora.txt", "\xEF\xBB\xBF"
                              "A;1\r\nB;2\r\n");
    for (const char* command : {"list", "status"}) {
        const Outcome run = runCli({command});
        EXPECT_TRUE(run.err.starts_with("quillora-cli: warning: quillora.txt: it starts with a "
                                        "UTF-8 byte-order mark"))
            << command << ": " << run.err;
    }
    EXPECT_EQ(runCli({"list"}).out, "\xEF\xBB\xBF"
                                    "A\nB\n");
    const Outcome save = runCli({"save", "A"});
    EXPECT_EQ(save.status, 1);
    EXPECT_TRUE(save.err.starts_with("quillora-cli: quillora.txt was left unchanged: it starts "
                                     "with a UTF-8 byte-order mark"))
        << save.err;
}

// An endless input stops at the limit, with a message, in bounded memory.
TEST(QuilloraCli, anEndlessImportStopsAtItsLimit)
{
    ScratchDir dir;
    writeFile("quillora.txt", "");
    const Outcome run = runCli({"import", "/dev/zero"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "quillora-cli: /dev/zero holds more than 64 MiB, more than quillora-cli "
                       "imports at once. Nothing was imported.\n");
    EXPECT_EQ(readFile("quillora.txt"), "");
    const Outcome empty = runCli({"import", ""});
    EXPECT_EQ(empty.status, 1);
    EXPECT_NE(empty.err.find("an empty name names no file"), std::string::npos) << empty.err;
}

namespace {

ino_t inodeOf(const char* path)
{
    struct stat status {};
    return ::stat(path, &status) == 0 ? status.st_ino : 0;
}

} // namespace

// What an engine that runs a command again and again needs: "changed" exactly
// when a file changed, and a second run that replaces no file.
TEST(QuilloraCli, changesSayWhetherAFileChangedAndASecondRunReplacesNothing)
{
    ScratchDir dir;
    writeFixture();
    const std::string after = R"("after":{"flags":")" + std::string(24, '.') + "X" +
                              std::string(9, '.') +
                              R"(","apertures":[],"speeds":["8"],"remark":"r","remarkHex":"72"}})";
    const std::vector<std::string> save = {"save",     "New", "--speed", "8",
                                           "--remark", "r",   "--json"};
    auto withDryRun = [](std::vector<std::string> arguments) {
        arguments.push_back("--dry-run");
        return arguments;
    };

    Outcome run = runCli(withDryRun(save));
    EXPECT_EQ(run.out, R"({"changed":true,"dryRun":true,"step":"add","name":"New","nameHex":)"
                       R"("4E6577","before":null,)" +
                           after + "\n");
    EXPECT_EQ(readFile("quillora.txt"), kStore);
    run = runCli(save);
    EXPECT_EQ(run.out.rfind(R"({"changed":true,"dryRun":false,"step":"add",)", 0), 0u) << run.out;
    const ino_t store = inodeOf("quillora.txt");
    for (const auto& arguments : {withDryRun(save), save}) {
        run = runCli(arguments);
        EXPECT_EQ(run.out.rfind(R"({"changed":false,)", 0), 0u) << run.out;
        EXPECT_NE(run.out.find(R"("step":"unchanged")"), std::string::npos) << run.out;
    }
    EXPECT_EQ(runCli({"save", "New", "--speed", "8", "--remark", "r"}).out,
              "quillora.txt already holds \"New\" as given: nothing was changed.\n");
    EXPECT_EQ(inodeOf("quillora.txt"), store);
    EXPECT_EQ(runCli({"save", "New", "--dry-run"}).out, "replace New\n");

    const std::vector<std::string> apply = {"apply", "Config1", "--json"};
    run = runCli(withDryRun(apply));
    EXPECT_EQ(run.out.rfind(R"({"changed":true,"dryRun":true,"name":"Config1",)", 0), 0u)
        << run.out;
    EXPECT_EQ(readFile(kHost), hostFixture());
    run = runCli(apply);
    EXPECT_EQ(run.out.rfind(R"({"changed":true,"dryRun":false,"name":"Config1","nameHex":)"
                            R"("436F6E66696731","backupReplaced":true,"before":{"name":"Old",)",
                            0),
              0u)
        << run.out;
    EXPECT_NE(run.out.find(R"("after":{"name":"Config1",)"), std::string::npos) << run.out;
    const ino_t host = inodeOf(kHost);
    const std::string backup = readFile("photo1.bak");
    for (const auto& arguments : {withDryRun(apply), apply}) {
        run = runCli(arguments);
        EXPECT_EQ(run.out.rfind(R"({"changed":false,)", 0), 0u) << run.out;
    }
    EXPECT_NE(run.out.find(R"("backupReplaced":false)"), std::string::npos) << run.out;
    EXPECT_EQ(inodeOf(kHost), host);
    EXPECT_EQ(readFile("photo1.bak"), backup);

    run = runCli({"delete", "New", "--json"});
    EXPECT_EQ(run.out.rfind(R"({"changed":true,"dryRun":false,"name":"New","nameHex":"4E6577",)"
                            R"("before":{"flags":)",
                            0),
              0u)
        << run.out;
    writeFile("in.txt", "B;" + kConfig1Flags + ";two\r\nC;" + kConfig1Flags + ";\r\n");
    run = runCli({"import", "in.txt", "--json", "--dry-run"});
    EXPECT_EQ(run.out, R"({"changed":true,"dryRun":true,"configurations":[)"
                       R"({"name":"B","nameHex":"42","step":"replace"},)"
                       R"({"name":"C","nameHex":"43","step":"add"}]})"
                       "\n");
}

TEST(QuilloraCli, dashCRunsInAnotherDirectoryAndRefusesOneThatIsMissing)
{
    ScratchDir dir;
    std::filesystem::create_directories("desk/inner");
    std::filesystem::current_path("desk/inner");
    writeFixture();
    std::filesystem::current_path("../..");
    Outcome run = runCli({"-C", "desk", "-C", "inner", "list"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Config1\nCaf\xE9\n\nplain\nB\nB\n");
    EXPECT_EQ(runCli({"-C", "desk/inner", "apply", "Config1"}).status, 0);
    EXPECT_NE(readFile("desk/inner/" + std::string(kHost)), hostFixture());

    run = runCli({"-C", "nowhere", "list"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "quillora-cli: -C nowhere: no such directory. Nothing was done.\n");
    EXPECT_EQ(run.out, "");
}

TEST(QuilloraCli, anUnknownCommandNamesTheNearestOne)
{
    ScratchDir dir;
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
        const std::string typed = arguments.back() == "--json" ? arguments[0] : arguments.back();
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')),
                  "quillora-cli: there is no command \"" + typed + "\"" + hint);
    }
    EXPECT_EQ(runCli({"help", "list", "show"}).status, 2);
}

TEST(QuilloraCli, initMakesAnEmptyStoreThatSaveThenFills)
{
    ScratchDir dir;
    // Without a store: the message says where and how to make one.
    Outcome run = runCli({"save", "New"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("quillora.txt: Fichier introuvable (file not found).\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("run 'quillora-cli init'"), std::string::npos) << run.err;

    run = runCli({"init"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readFile("quillora.txt"), "");
    EXPECT_NE(run.out.find("there is no APP/PHOTO1.ZAP here"), std::string::npos) << run.out;
    ASSERT_EQ(runCli({"save", "New", "--remark", "first"}).status, 0);
    EXPECT_EQ(readFile("quillora.txt"), "New;" + std::string(kCapabilityCount, '.') + ";first\r\n");

    // Never replaced, in any letter case.
    run = runCli({"init"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "quillora-cli: quillora.txt exists already here; it is left as it is.\n");
    EXPECT_EQ(readFile("quillora.txt"), "New;" + std::string(kCapabilityCount, '.') + ";first\r\n");
    std::filesystem::rename("quillora.txt", "QUILLORA.TXT");
    EXPECT_EQ(runCli({"init"}).status, 1);
    EXPECT_FALSE(fileExists("quillora.txt"));

    // Beside a host file: no note.
    std::filesystem::remove("QUILLORA.TXT");
    std::filesystem::create_directories("APP");
    writeFile(kHost, hostFixture());
    run = runCli({"init"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.find("Note"), std::string::npos) << run.out;
}

TEST(QuilloraCli, initDemoCopiesTheDemoWhereTheCommandsWorkAtOnce)
{
    ScratchDir dir;
    // Where the build tree holds the demo, as an install does: above the program's directory.
    const std::filesystem::path demo =
        std::filesystem::path(QUILLORA_CLI).parent_path().parent_path() / "share/quillora/demo";
    Outcome run = runCli({"init", "--demo", "try"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Copied the demo working directory into " + dir.path() +
                           "/try: APP quillora.hlp quillora.txt.\nRun quillora or quillora-cli "
                           "there.\n");
    for (const char* const file : {"quillora.txt", "quillora.hlp", "APP/PHOTO1.ZAP"})
        EXPECT_EQ(readFile(std::string("try/") + file), readFile(demo / file)) << file;
    EXPECT_EQ(namesStartingWith("try"), std::vector<std::string>{"try"});
    run = runCli({"-C", "try", "list"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Studio\n"), std::string::npos) << run.out;
    EXPECT_EQ(runCli({"-C", "try", "status"}).status, 0);
    EXPECT_EQ(runCli({"-C", "try", "apply", "Portrait"}).status, 0);

    // Never over anything: the message names the directory, which stays as it was.
    std::filesystem::create_directories("app-only/app");
    std::filesystem::create_directories("store-only");
    writeFile("store-only/quillora.txt", "");
    writeFile("a-file", "");
    const struct {
        std::string directory;
        std::string message;
    } refusals[] = {
        {"try", "try holds APP, quillora.hlp, quillora.txt already, and the copy replaces "
                "nothing: name a new or empty directory. Nothing was copied."},
        {"app-only", "app-only holds app already, and the copy replaces nothing: name a new or "
                     "empty directory. Nothing was copied."},
        {"store-only", "store-only holds quillora.txt already, and the copy replaces nothing: "
                       "name a new or empty directory. Nothing was copied."},
        {"a-file", "a-file is a regular file, not a directory. Nothing was copied."},
        {"no/such", "no/such: Nom de fichier incorrect (path not found: a directory on the way "
                    "is missing)."},
        {"", "init --demo needs a DIR to copy the demo into: an empty name names no directory. "
             "Nothing was copied."},
    };
    for (const auto& refusal : refusals) {
        run = runCli({"init", "--demo", refusal.directory});
        EXPECT_EQ(run.status, 1) << refusal.directory;
        EXPECT_EQ(run.err, "quillora-cli: " + refusal.message + "\n");
    }
    EXPECT_EQ(namesStartingWith("app-only"), std::vector<std::string>{"app-only"});
    EXPECT_TRUE(std::filesystem::is_empty("app-only/app"));
    EXPECT_EQ(readFile("store-only/quillora.txt"), "");
    EXPECT_FALSE(fileExists("no"));

    // An installation without the demo says where it looked.
    std::filesystem::create_directories("bin");
    std::filesystem::copy_file(QUILLORA_CLI, "bin/quillora-cli");
    const std::string moved = dir.path() + "/bin/quillora-cli";
    run = runCli({"init", "--demo", "elsewhere"}, "C", "", moved.c_str());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "quillora-cli: " + dir.path() +
                           "/share/quillora/demo: Fichier introuvable (file not found).\n"
                           "quillora-cli: init --demo copies the demo working directory installed "
                           "with quillora-cli, and this installation has none there\n");
    EXPECT_FALSE(fileExists("elsewhere"));
}

TEST(QuilloraCli, initGivesItsResultAsJsonToo)
{
    ScratchDir dir;
    const auto hex = [](const std::string& text) {
        std::string digits;
        for (const unsigned char c : text) {
            digits += "0123456789ABCDEF"[c >> 4];
            digits += "0123456789ABCDEF"[c & 15];
        }
        return digits;
    };
    const std::string demo = dir.path() + "/demo";
    Outcome run = runCli({"--json", "init", "--demo=demo"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, R"({"changed":true,"dryRun":false,"directory":")" + demo +
                           R"(","directoryHex":")" + hex(demo) +
                           R"(","created":["APP","quillora.hlp","quillora.txt"],)"
                           R"("hostFound":true,"demo":true})"
                           "\n");
    run = runCli({"init", "--json"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, R"({"changed":true,"dryRun":false,"directory":")" + dir.path() +
                           R"(","directoryHex":")" + hex(dir.path()) +
                           R"(","created":["quillora.txt"],"hostFound":false,"demo":false})"
                           "\n");
    run = runCli({"init", "--json"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, R"({"failed":true,"exitStatus":1,"code":null,"file":"","fileHex":"",)"
                       R"("message":"quillora.txt exists already here; it is left as it is."})"
                       "\n");
}

TEST(QuilloraCli, aFileMessageComesWithItsMeaning)
{
    ScratchDir dir;
    // A dangling link stands where the store would be made: EEXIST, code 80.
    std::filesystem::create_symlink("nowhere", "quillora.txt");
    EXPECT_EQ(runCli({"init"}).err,
              "quillora-cli: quillora.txt: Erreur E/S 80 (the file exists).\n");
    const Outcome french = runCli({"init"}, "fr_FR.ISO-8859-1");
    EXPECT_EQ(french.err,
              "quillora-cli: quillora.txt: Erreur E/S 80 (le fichier existe d\xE9j\xE0).\n");

    using quillora::cli::Language;
    using quillora::cli::withMeanings;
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
