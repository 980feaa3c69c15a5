// The commands of quillora-cli on the configuration store: a table of cases for each.
#include "support/CliCases.h"
#include "support/TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace quillora;
using namespace quillora::test;

namespace {

// What a command prints on standard error where there is no store: first the system's message with
// its meaning, then the way out. {dir} stands for the directory the command runs in, which differs
// from run to run, so the tables below can share one constant text. The cases that use it expect
// exit status 1 as well.
const std::string kNoStore =
    "quillora-cli: quillora.txt: Fichier introuvable (file not found).\n"
    "quillora-cli: there is no configuration store quillora.txt in {dir}; run 'quillora-cli "
    "init' to create an empty one there.\n";

// kStore with every line of the name B removed.
const std::string kStoreWithoutB =
    "Config1;" + kConfig1Flags + ";tripod only\r\nCaf\xE9;X.X;\r\n\r\nplain\r\n";

// The ticks of a store line with these capability indexes ticked.
std::string flagsOf(std::initializer_list<std::size_t> indexes)
{
    // Starting from a copy of kNoTicks keeps the length right: an index turns one dot into an X
    // and adds no character. An empty list gives kNoTicks itself.
    std::string flags = kNoTicks;
    // Indexes count from 1, so 25 sets flags[24]; callers must keep to 1 to 34, since 0 would wrap
    // round to the largest std::size_t. The 14 apertures come first and the 20 shutter speeds
    // after them. Speed 8 is the eleventh speed, so its index is 14 + 11 = 25, and speed 2, the
    // thirteenth, has 27.
    for (const std::size_t index : indexes)
        flags[index - 1] = 'X';
    return flags;
}

} // namespace

// list walks the lines of the store and not its distinct names, so B comes out twice and the blank
// line gives an empty line. A line without a ";" is all name, as "plain" shows.
TEST(QuilloraCli, listGivesTheNamesAsTheWindowsListShowsThem)
{
    // In the plain case the name comes out as its stored byte E9. JSON must be valid Unicode text,
    // so there the name is decoded, and nameHex keeps the exact bytes: 43 61 66 E9 for the four
    // characters.
    runCases({
        Case("in store order: a name stored twice twice, a line without a name empty", {"list"})
            .out("Config1\nCaf\xE9\n\nplain\nB\nB\n"),
        Case("as JSON: each name decoded from Windows-1252, and as its bytes", {"list", "--json"})
            .store("Caf\xE9;X.X;\r\nB;;\r\n")
            .out(json({{"configurations", R"([{"name":"Café","nameHex":"436166E9"},)"
                                          R"({"name":"B","nameHex":"42"}])"}})),
        Case("without a store: where and how to make one", {"list"})
            .store(std::nullopt)
            .status(1)
            .err(kNoStore),
    });
}

// show takes the name from the command line, looks it up by its stored bytes and prints one
// configuration, even where several lines carry that name.
TEST(QuilloraCli, showGivesAConfigurationAsTheWindowShowsIt)
{
    // The remark is chosen to need each kind of JSON treatment: quotes and a backslash to escape,
    // the control byte 01, a tab, and byte 80, which is the euro sign in Windows-1252. The flags
    // are cut short at three characters on purpose.
    const std::string cafe = "Caf\xE9;X.X;a \"q\" \\ \x01\t\x80\r\nB;;\r\n";
    // The three stored flags "X.X" are filled up with 31 dots to the full 34. The X at places 1
    // and 3 gives the apertures captioned 1 and 2, and no X lies beyond place 14, so speeds is
    // empty. remarkHex spells out the eleven bytes of the remark as stored, before any decoding.
    const Fields cafeFields = {
        {"name", R"("Café")"},
        {"nameHex", R"("436166E9")"},
        {"flags", R"("X.X)" + std::string(31, '.') + R"(")"},
        {"apertures", R"(["1","2"])"},
        {"speeds", "[]"},
        {"remark", R"("a \"q\" \\ \u0001\t€")"},
        {"remarkHex", R"("6120227122205C20010980")"},
    };
    const std::string nope = "There is no configuration named \"nope\" in quillora.txt.";
    // B is stored as "B;;one" and then "B;X;two"; the second gives the tick and the remark. In
    // kStoreWithoutB the blank line is a configuration with an empty name, one letter away from
    // "B", and suggesting it would help nobody. With --json a failure goes to both streams: the
    // object to standard output for a program, the plain message to standard error. Café typed as
    // the byte E9 or, in a UTF-8 locale, as two bytes must find the same line and give the same
    // JSON.
    runCases({
        Case("the flags, the captions of the ticks and the remark", {"show", "Config1"})
            .out("flags:              " + kConfig1Flags +
                 "\napertures:          1 1,4 2 2,8 4 5,6 8 11 16 22 32 45 64 91\n"
                 "speeds:             125 60 30 15 8 4 2 1s 2s 4s 8s 15s 30s 60s\n"
                 "remark:             tripod only\n"),
        Case("the last line of the name wins", {"show", "B"})
            .out("flags:              X" + std::string(33, '.') +
                 "\napertures:          1\nspeeds:             -\nremark:             two\n"),
        Case("a name not stored", {"show", "nope"}).status(1).err("quillora-cli: " + nope + "\n"),
        Case("a name not stored, near only the empty name: no name suggested", {"show", "B"})
            .store(kStoreWithoutB)
            .status(1)
            .err("quillora-cli: There is no configuration named \"B\" in quillora.txt.\n"),
        Case("a name not stored, with --json: the failure as JSON too", {"show", "nope", "--json"})
            .status(1)
            .out(json(
                {{"failed", "true"},
                 {"exitStatus", "1"},
                 {"code", "null"},
                 {"file", R"("")"},
                 {"fileHex", R"("")"},
                 {"message", R"("There is no configuration named \"nope\" in quillora.txt.")"}}))
            .err("quillora-cli: " + nope + "\n"),
        Case("as JSON, the name typed as Windows-1252 bytes", {"show", "Caf\xE9", "--json"})
            .store(cafe)
            .out(json(cafeFields)),
        Case("as JSON, the name typed as UTF-8 text", {"show", "Café", "--json"})
            .store(cafe)
            .out(json(cafeFields))
            .locale("C.UTF-8"),
        Case("without a store", {"show", "A"}).store(std::nullopt).status(1).err(kNoStore),
    });
}

// save writes a whole configuration and does not merge with the stored one: whatever the options
// leave out becomes no tick and an empty remark. The case that saves Config1 without options
// depends on this.
TEST(QuilloraCli, saveStoresAConfigurationAsTheWindowsSaveDoes)
{
    // This text serves twice: as the store expected after saving New, and as the starting store of
    // the cases that save the same again. Tick 25 is the speed captioned 8, which saveNew asks
    // for.
    const std::string storeWithNew = kStore + "New;" + flagsOf({25}) + ";r\r\n";
    // The JSON and dry-run cases add their switches to these arguments, so the runs differ in
    // nothing but the switches.
    const std::vector<std::string> saveNew = {"save", "New", "--speed", "8", "--remark", "r"};
    // The arguments come in by value, so each call extends its own copy and saveNew stays the same
    // for the next case.
    const auto with = [](std::vector<std::string> arguments,
                         std::initializer_list<std::string> more) {
        arguments.insert(arguments.end(), more);
        return arguments;
    };
    // What the JSON says of New is the same for a dry run, a real run and a run that changes
    // nothing, since "after" describes the configuration asked for. The cases add just the fields
    // that differ.
    const Fields newFields = {
        {"name", R"("New")"},
        {"nameHex", R"("4E6577")"},
        {"after", R"({"flags":")" + flagsOf({25}) +
                      R"(","apertures":[],"speeds":["8"],"remark":"r","remarkHex":"72"})"},
    };
    // Puts the fields of the one case before the shared ones and makes a single object of them.
    // "before" is null where the name is new, which differs from a stored configuration without
    // ticks.
    const auto newJson = [&](const Fields& first) {
        Fields fields = first;
        fields.insert(fields.end(), newFields.begin(), newFields.end());
        return json(fields);
    };
    const std::string remarkRefused = "A remark cannot contain a line break, an end-of-file byte "
                                      "(0x1A) or a NUL byte.";
    // In the first case --speed=2 gives tick 27 and --aperture 2 tick 3, and the --ticks between
    // them clears neither. A remark may hold a ";" because a line is split at its first two, but a
    // name may not: it would end there. The "--" lets a name begin with a dash. Where nothing
    // would change, the output says so and no file change is expected; a dry run names the step
    // and also leaves the store alone.
    runCases({
        Case("every line of the name replaced in its place; the options add up",
             {"save", "Caf\xE9", "--speed=2", "--ticks", kNoTicks, "--aperture", "2", "--remark",
              "a;\xE9"})
            .changes("quillora.txt", "Config1;" + kConfig1Flags + ";tripod only\r\nCaf\xE9;" +
                                         flagsOf({3, 27}) +
                                         ";a;\xE9\r\n\r\nplain\r\nB;;one\r\nB;X;two\r\n"),
        Case("a new name, after --, added at the end", {"save", "--remark=", "--", "-night"})
            .changes("quillora.txt", kStore + "-night;" + kNoTicks + ";\r\n"),
        Case("into the empty store that init makes", {"save", "New", "--remark", "first"})
            .store("")
            .changes("quillora.txt", "New;" + kNoTicks + ";first\r\n"),
        Case("a name holding \";\"", {"save", "a;b"})
            .status(1)
            .err("quillora-cli: A configuration name cannot contain \";\".\n"),
        Case("an empty name", {"save", ""})
            .status(1)
            .err("quillora-cli: A configuration needs a name.\n"),
        Case("a remark of two lines", {"save", "N", "--remark", "two\rlines"})
            .status(1)
            .err("quillora-cli: " + remarkRefused + "\n"),
        Case("without a store", {"save", "A"}).store(std::nullopt).status(1).err(kNoStore),
        Case("as JSON, a dry run of a new name: no configuration before",
             with(saveNew, {"--json", "--dry-run"}))
            .out(newJson({{"changed", "true"},
                          {"dryRun", "true"},
                          {"step", R"("add")"},
                          {"before", "null"}})),
        Case("as JSON, a new name", with(saveNew, {"--json"}))
            .out(newJson({{"changed", "true"},
                          {"dryRun", "false"},
                          {"step", R"("add")"},
                          {"before", "null"}}))
            .changes("quillora.txt", storeWithNew),
        Case("as JSON, a stored name: the configuration before", {"save", "Config1", "--json"})
            .out(json({{"changed", "true"},
                       {"step", R"("replace")"},
                       {"before.flags", '"' + kConfig1Flags + '"'},
                       {"before.remark", R"("tripod only")"},
                       {"after.flags", '"' + kNoTicks + '"'}}))
            .changes("quillora.txt",
                     "Config1;" + kNoTicks + ";\r\n" + kStore.substr(kStore.find("Caf"))),
        // A second run, as a configuration tool makes on every run: no file replaced.
        Case("as JSON, a dry run of what is stored already", with(saveNew, {"--json", "--dry-run"}))
            .store(storeWithNew)
            .out(newJson({{"changed", "false"}, {"dryRun", "true"}, {"step", R"("unchanged")"}})),
        Case("as JSON, what is stored already", with(saveNew, {"--json"}))
            .store(storeWithNew)
            .out(newJson({{"changed", "false"}, {"dryRun", "false"}, {"step", R"("unchanged")"}})),
        Case("what is stored already", saveNew)
            .store(storeWithNew)
            .out("quillora.txt already holds \"New\" as given: nothing was changed.\n"),
        Case("a dry run of other ticks for a stored name", {"save", "New", "--dry-run"})
            .store(storeWithNew)
            .out("replace New\n"),
    });
}

// delete takes out all lines of the name, not just the last one that show reads. Were one left
// behind, an older configuration would come back to life: without "B;X;two", B would mean
// "B;;one".
TEST(QuilloraCli, deleteRemovesEveryLineOfTheName)
{
    // "before" describes the line that counted, the last one, hence the remark "two" and the
    // single tick. Deleting a name that is not stored is a failure with status 1, unlike saving
    // what is stored already, which succeeds.
    runCases({
        Case("a name stored twice", {"delete", "B"}).changes("quillora.txt", kStoreWithoutB),
        Case("as JSON: the configuration removed", {"delete", "B", "--json"})
            .out(json({{"changed", "true"},
                       {"dryRun", "false"},
                       {"name", R"("B")"},
                       {"nameHex", R"("42")"},
                       {"before.flags", R"("X)" + std::string(33, '.') + '"'},
                       {"before.remark", R"("two")"}}))
            .changes("quillora.txt", kStoreWithoutB),
        Case("a name not stored", {"delete", "nope"})
            .status(1)
            .err("quillora-cli: There is no configuration named \"nope\" in quillora.txt: nothing "
                 "was deleted.\n"),
        Case("without a store", {"delete", "A"}).store(std::nullopt).status(1).err(kNoStore),
    });
}

// What export writes, import reads: kSets goes out and back in byte for byte.
const std::string kSets = "Config1;" + kConfig1Flags + ";tripod only\r\nCaf\xE9;X.X" +
                          std::string(31, '.') + ";\r\nB;" + kNoTicks + ";\r\n";

// export copies lines and does not rebuild them: the short flags "X.X" of Café stay three
// characters long, where show fills them up to 34.
TEST(QuilloraCli, exportWritesStoreLinesAsStored)
{
    // The names given act as a filter. Typed as B, Café, B, they still give Café first, as the
    // store has it, and naming B twice does not double its two lines. One unknown name fails the
    // whole command before anything is written, so a redirected file does not end up with half of
    // the names.
    runCases({
        Case("every line", {"export"}).out(kStore),
        Case("every line of the names, in store order", {"export", "B", "Caf\xE9", "B"})
            .out("Caf\xE9;X.X;\r\nB;;one\r\nB;X;two\r\n"),
        Case("what import reads back", {"export"}).store(kSets).out(kSets),
        Case("a name not stored: nothing", {"export", "B", "nope"})
            .status(1)
            .err("quillora-cli: There is no configuration named \"nope\" in quillora.txt: nothing "
                 "was exported.\n"),
    });
}

// import applies the rules of save to a file: a stored name is replaced in its place, a new one
// goes to the end. With --exclusive the file takes the place of the whole store.
TEST(QuilloraCli, importStoresEveryLineOfTheFileAsSaveDoes)
{
    // LF alone ends a line too, and the last line may end without one.
    const std::string first = flagsOf({1});
    // One file with many turns: B ends in LF alone, Z comes twice with different content, Config1
    // is the same as stored, and Y has no line end. On import Z becomes one line with the later
    // content, at the place where it first came up, ahead of Y, and Y gets its CR LF.
    const std::string mixed = "B;" + first + ";new\nZ;" + kNoTicks + ";z\r\nCaf\xE9;" + kNoTicks +
                              ";\r\nConfig1;" + kConfig1Flags + ";tripod only\r\nZ;" + first +
                              ";later\r\nY;" + kNoTicks + ";y";
    // B stands before Config1 here, the other way round than in kStore, so the exclusive cases
    // show whether the order of the file is kept.
    const std::string lines =
        "B;" + kNoTicks + ";b\r\nConfig1;" + kConfig1Flags + ";tripod only\r\n";
    // The dry run lists Z once, though the file has it twice. B has two lines in the store, and
    // both take the new content. In the exclusive dry run Config1 counts as replaced though its
    // text is the same, since it moves behind B; the names that go follow in store order, the
    // empty one as "delete " with nothing after it. /dev/zero has no end, so the import must stop
    // reading at its limit and cannot wait for the last byte.
    runCases({
        Case("into an empty store, from a file", {"import", "sets.txt"})
            .store("")
            .file("sets.txt", kSets)
            .changes("quillora.txt", kSets),
        Case("into an empty store, from standard input", {"import", "-"})
            .store("")
            .changes("quillora.txt", kSets)
            .input(kSets),
        Case("a dry run: a step for each name, in file order", {"import", "--dry-run", "in.txt"})
            .file("in.txt", mixed)
            .out("replace B\nadd Z\nreplace Caf\xE9\nunchanged Config1\nadd Y\n"),
        Case("each name replaced in its place or added at the end, the later line winning",
             {"import", "in.txt"})
            .file("in.txt", mixed)
            .changes("quillora.txt", "Config1;" + kConfig1Flags + ";tripod only\r\nCaf\xE9;" +
                                         kNoTicks + ";\r\n\r\nplain\r\nB;" + first + ";new\r\nB;" +
                                         first + ";new\r\nZ;" + first + ";later\r\nY;" + kNoTicks +
                                         ";y\r\n"),
        Case("as JSON, a dry run", {"import", "in.txt", "--json", "--dry-run"})
            .file("in.txt", "B;" + kConfig1Flags + ";two\r\nC;" + kConfig1Flags + ";\r\n")
            .out(json({{"changed", "true"},
                       {"dryRun", "true"},
                       {"configurations", R"([{"name":"B","nameHex":"42","step":"replace"},)"
                                          R"({"name":"C","nameHex":"43","step":"add"}])"}})),
        // --exclusive: the file's configurations alone, in the file's order.
        Case("exclusive, a dry run: the names that go too",
             {"import", "--exclusive", "--dry-run", "in.txt"})
            .file("in.txt", lines)
            .out("replace B\nreplace Config1\ndelete Caf\xE9\ndelete \ndelete plain\n"),
        Case("exclusive", {"import", "in.txt", "--exclusive"})
            .file("in.txt", lines)
            .changes("quillora.txt", lines),
        Case("exclusive, as JSON, of what is stored already: no file replaced",
             {"import", "in.txt", "--exclusive", "--json"})
            .store(lines)
            .file("in.txt", lines)
            .out(json({{"changed", "false"},
                       {"dryRun", "false"},
                       {"configurations",
                        R"([{"name":"B","nameHex":"42","step":"unchanged"},)"
                        R"({"name":"Config1","nameHex":"436F6E66696731","step":"unchanged"}])"}})),
        Case("a file that is missing", {"import", "missing.txt"})
            .status(1)
            .err("quillora-cli: missing.txt: Fichier introuvable (file not found).\n"),
        Case("an endless input: stopped at the limit", {"import", "/dev/zero"})
            .store("")
            .status(1)
            .err("quillora-cli: /dev/zero holds more than 64 MiB, more than quillora-cli imports "
                 "at once. Nothing was imported.\n"),
        Case("an empty name", {"import", ""})
            .status(1)
            .err("quillora-cli: import needs a FILE to read, or \"-\" for standard input: an empty "
                 "name names no file. Nothing was imported.\n"),
    });
}

// A file is taken whole or not at all. import is stricter than the store itself: kStore holds
// "plain" and a blank line, which list shows but import refuses.
TEST(QuilloraCli, importRefusesTheWholeFileNamingTheLine)
{
    const std::string ok = "A;" + kConfig1Flags + ";1\r\n";
    const std::string remark = "A remark cannot contain a line break, an end-of-file byte (0x1A) "
                               "or a NUL byte.";
    // The message goes on with the refused value in quotes, which the table below adds for each
    // file.
    const std::string value = "A configuration value is the 34 capability flags, each \"X\" or "
                              "\".\", then \";\" and the remark, as save writes it; not ";
    // Each entry is the content of a file and the part of the message between the file name and
    // "Nothing was imported." A CR without LF ends no line, so "B;x\ry" is one line with a break
    // in its remark. That fault is reported ahead of the missing flags, and the same goes for the
    // byte 1A. A value without its second ";" is quoted whole, as for C.
    const std::pair<std::string, std::string> files[] = {
        {ok + "plain\r\n", "line 2: A configuration line needs a \";\" after its name."},
        {ok + "\r\nB;2\r\n", "line 2: A configuration line needs a \";\" after its name."},
        {ok + ";x\r\n", "line 2: A configuration needs a name."},
        {ok + "B;x\ry\r\n", "line 2: " + remark},
        {"A;\x1A\r\n", "line 1: " + remark},
        // What save would not write: flags that are not 34 of "X" or ".", or no ";".
        {ok + "A;XX;r\r\n", "line 2: " + value + "\"XX\"."},
        {"B;XYZ!!;r\r\n", "line 1: " + value + "\"XYZ!!\"."},
        {"C;" + kConfig1Flags + "\r\n", "line 1: " + value + "\"" + kConfig1Flags + "\"."},
    };
    // Built in a loop and not written out, since each of the 8 files runs twice, which makes 16
    // cases.
    std::vector<Case> cases;
    for (const auto& [file, message] : files)
        for (const char* const dryRun : {"--dry-run", "--"})
            cases.push_back(
                Case(message, {"import", dryRun, "in.txt"})
                    .file("in.txt", file)
                    .status(1)
                    .err("quillora-cli: in.txt, " + message + " Nothing was imported.\n"));
    runCases(cases);
}

namespace {

// The demo working directory as init --demo copies it into `directory`.
Files demoCopiedInto(const std::string& directory)
{
    // Where the build tree holds the demo, as an install does: above the program's directory.
    const std::filesystem::path demo =
        std::filesystem::path(QUILLORA_CLI).parent_path().parent_path() / "share/quillora/demo";
    // The paths start with the target directory, as in "try/APP/PHOTO1.ZAP", while the contents
    // are read from the demo at run time. An edit of a demo file therefore needs no change here,
    // but a new file in the demo must join this list.
    Files files;
    for (const char* const file : {"quillora.txt", "quillora.hlp", "APP/PHOTO1.ZAP"})
        files.emplace_back(directory + "/" + file, readFile(demo / file));
    return files;
}

} // namespace

TEST(QuilloraCli, initMakesAnEmptyStoreOrCopiesTheDemo)
{
    // A store with content, so that an init that overwrote it would show; an empty one would look
    // the same afterwards.
    const std::string held = "New;" + kNoTicks + ";first\r\n";
    const std::string exists = "quillora.txt exists already here; it is left as it is.";
    const std::string nothingCopied = "and the copy replaces nothing: name a new or empty "
                                      "directory. Nothing was copied.";
    // Takes away both the store and the host file that a case otherwise starts with. It returns
    // the Case, so the calls that follow can still add files and expectations to it.
    const auto inEmptyDirectory = [](std::string what, std::vector<std::string> arguments) {
        return Case(std::move(what), std::move(arguments)).store(std::nullopt).host(std::nullopt);
    };
    // init compares names without regard to letter case: QUILLORA.TXT counts as the store, and a
    // directory app stands in the way of the demo's APP. The message then gives the name as found
    // on disk. --demo makes the last directory of its path but none above it, so no/such fails
    // where no is missing. The JSON tells of the host file by hostFound, where the plain text
    // prints the note.
    runCases({
        inEmptyDirectory("an empty store, with a note where there is no host file", {"init"})
            .out("Created an empty quillora.txt in {dir}.\nNote: there is no APP/PHOTO1.ZAP here. "
                 "'apply' and 'status' need the host application's data file: run quillora-cli in "
                 "its working directory.\n")
            .changes("quillora.txt", ""),
        Case("an empty store beside a host file: no note", {"init"})
            .store(std::nullopt)
            .out("Created an empty quillora.txt in {dir}.\n")
            .changes("quillora.txt", ""),
        Case("a store there already: never replaced", {"init"})
            .store(held)
            .host(std::nullopt)
            .status(1)
            .err("quillora-cli: " + exists + "\n"),
        inEmptyDirectory("a store there already in another letter case", {"init"})
            .file("QUILLORA.TXT", held)
            .status(1)
            .err("quillora-cli: QUILLORA.TXT exists already here; it is left as it is.\n"),
        inEmptyDirectory("as JSON", {"init", "--json"})
            .out(json({{"changed", "true"},
                       {"dryRun", "false"},
                       {"directory", R"("{dir}")"},
                       {"created", R"(["quillora.txt"])"},
                       {"hostFound", "false"},
                       {"demo", "false"}}))
            .changes("quillora.txt", ""),
        Case("as JSON, a store there already", {"init", "--json"})
            .store("")
            .host(std::nullopt)
            .status(1)
            .out(json({{"failed", "true"},
                       {"exitStatus", "1"},
                       {"code", "null"},
                       {"file", R"("")"},
                       {"fileHex", R"("")"},
                       {"message", '"' + exists + '"'}}))
            .err("quillora-cli: " + exists + "\n"),
        inEmptyDirectory("the demo, copied into a new directory", {"init", "--demo", "try"})
            .out("Copied the demo working directory into {dir}/try: APP quillora.hlp "
                 "quillora.txt.\nRun quillora or quillora-cli there.\n")
            .changes(demoCopiedInto("try")),
        inEmptyDirectory("the demo, as JSON", {"--json", "init", "--demo=demo"})
            .out(json({{"changed", "true"},
                       {"dryRun", "false"},
                       {"directory", R"("{dir}/demo")"},
                       {"created", R"(["APP","quillora.hlp","quillora.txt"])"},
                       {"hostFound", "true"},
                       {"demo", "true"}}))
            .changes(demoCopiedInto("demo")),
        // Never over anything: the message names the directory, which stays as it was.
        inEmptyDirectory("the demo, over a copy of it", {"init", "--demo", "try"})
            .files(demoCopiedInto("try"))
            .status(1)
            .err("quillora-cli: try holds APP, quillora.hlp, quillora.txt already, " +
                 nothingCopied + "\n"),
        inEmptyDirectory("the demo, beside a directory app", {"init", "--demo", "app-only"})
            .file("app-only/app/", "")
            .status(1)
            .err("quillora-cli: app-only holds app already, " + nothingCopied + "\n"),
        inEmptyDirectory("the demo, beside a store", {"init", "--demo", "store-only"})
            .file("store-only/quillora.txt", "")
            .status(1)
            .err("quillora-cli: store-only holds quillora.txt already, " + nothingCopied + "\n"),
        inEmptyDirectory("the demo, into a regular file", {"init", "--demo", "a-file"})
            .file("a-file", "")
            .status(1)
            .err("quillora-cli: a-file is a regular file, not a directory. Nothing was copied.\n"),
        inEmptyDirectory("the demo, below a directory that is missing",
                         {"init", "--demo", "no/such"})
            .status(1)
            .err("quillora-cli: no/such: Nom de fichier incorrect (path not found: a directory on "
                 "the way is missing).\n"),
        inEmptyDirectory("the demo, into an empty name", {"init", "--demo", ""})
            .status(1)
            .err("quillora-cli: init --demo needs a DIR to copy the demo into: an empty name names "
                 "no directory. Nothing was copied.\n"),
    });
}

// These runs build on each other in one directory, so they are written out here and not as a table
// of separate cases.
TEST(QuilloraCli, theDemoCopyServesEveryCommandAtOnce)
{
    ScratchDir dir;
    // ASSERT ends the test here if the copy fails; the runs below would otherwise fail for lack of
    // a directory and hide the cause.
    ASSERT_EQ(runCli({"init", "--demo", "try"}).status, 0);
    const Outcome run = runCli({"-C", "try", "list"});
    EXPECT_EQ(run.status, 0) << run.err;
    // Looks for one name and not the whole list, so that the demo may gain or lose other
    // configurations. Studio here and Portrait below must stay in it.
    EXPECT_NE(run.out.find("Studio\n"), std::string::npos) << run.out;
    EXPECT_EQ(runCli({"-C", "try", "status"}).status, 0);
    // apply comes last because it writes to the host file. It needs the store and the host file
    // together, so it shows that the copy holds both and can be written to.
    EXPECT_EQ(runCli({"-C", "try", "apply", "Portrait"}).status, 0);
}

// An installation without the demo says where it looked.
TEST(QuilloraCli, initDemoWithoutAnInstalledDemoSaysWhereItLooked)
{
    // The program looks for the demo from its own place, not from the current directory. A copy in
    // bin/ of a scratch directory therefore looks in share/quillora/demo of that same directory,
    // where nothing is.
    ScratchDir dir;
    std::filesystem::create_directories("bin");
    std::filesystem::copy_file(QUILLORA_CLI, "bin/quillora-cli");
    const std::string moved = dir.path() + "/bin/quillora-cli";
    // The locale "C" and the empty input are written out just to reach the last parameter, the
    // program to run.
    const Outcome run = runCli({"init", "--demo", "elsewhere"}, "C", "", moved.c_str());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "quillora-cli: " + dir.path() +
                           "/share/quillora/demo: Fichier introuvable (file not found).\n"
                           "quillora-cli: init --demo copies the demo working directory installed "
                           "with quillora-cli, and this installation has none there\n");
    // The failure must come before the target directory is made, or an empty one would stay
    // behind.
    EXPECT_FALSE(fileExists("elsewhere"));
}
