/*
 * Runs the store's listing, look-up, save, remove and import functions on real files and compares
 * the bytes left on disk. ScratchDir gives a test or a row its own current directory, writeFile
 * puts a store there, and the call under test works on it by its relative name. Faults come in
 * through the FileServices argument, which takes the place of the default file services. After a
 * refusal or a failure the old bytes must still be there, and no temporary file may remain whether
 * the call succeeded or not.
 */
#include "store/ConfigStore.h"
#include "support/TestSupport.h"

#include <cerrno>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vector>

using namespace quillora;
using namespace quillora::test;

namespace {

using Names = std::vector<std::string>;

enum class Action { List, LookUp, Save, Remove };

struct Case {
    const char* what;
    std::string store;
    Action action;
    std::string name;
    std::string value; // Save only
    // List: the names; LookUp: the value; Save, Remove: the store afterwards.
    std::string expected;
    Names names = {};
};

const std::string kThree = "A;1\r\nB;2\r\nC;3\r\n";
// A stands on the first and the last line with different values, so a look-up that took the first
// match would give 1 instead of 3.
const std::string kTwiceA = "A;1\r\nB;2\r\nA;3\r\n";
// Without any CR the line rules see a single line here: the name A with the value 1, LF, B;2, LF.
const std::string kLfOnly = "A;1\nB;2\n";

Names listNames(FileServices& services = fileServices())
{
    Names names;
    // The names are copied inside the callback, so the list does not depend on how long the bytes
    // behind a view last; the null pointer asks for no look-up.
    readStore([&](std::string_view name) { names.emplace_back(name); }, nullptr, services);
    return names;
}

// Real file services whose every read or every write fails.
class FailingCalls : public ForwardingFileServices {
public:
    enum class Which { Read, Write };
    FailingCalls(Which which, int error) : which_(which), error_(error) {}
    int read(int fd, char* buffer, std::size_t size, std::size_t& got) override
    {
        got = 0;
        return which_ == Which::Read ? error_ : ForwardingFileServices::read(fd, buffer, size, got);
    }
    int write(int fd, const char* bytes, std::size_t size) override
    {
        return which_ == Which::Write ? error_ : ForwardingFileServices::write(fd, bytes, size);
    }

private:
    Which which_;
    int error_;
};

} // namespace

TEST(ConfigStore, listsLooksUpSavesAndRemovesByNameField)
{
    // The length is given because a string built from the bare literal would stop at the NUL; the
    // 7 bytes are n, NUL, x, ';', v, CR and LF.
    const std::string nul("n\0x;v\r\n", 7);
    // The first ';' parts name from value and later ones belong to the value, so A;XX..;f/8;
    // tripod gives XX..;f/8; tripod. A line without ';' is all name and has an empty value, and a
    // blank line is an entry whose name is empty. That is why removing the empty name takes away
    // the blank line as well as ;x.
    const Case cases[] = {
        {"empty store lists nothing", "", Action::List, "", "", "", {}},
        {"names in store order", kThree, Action::List, "", "", "", {"A", "B", "C"}},
        {"a doubled name is listed twice", kTwiceA, Action::List, "", "", "", {"A", "B", "A"}},
        {"blank and ';'-less lines are entries",
         "A;1\r\n\r\nplain\r\n;x\r\n",
         Action::List,
         "",
         "",
         "",
         {"A", "", "plain", ""}},
        {"NUL ends the name field", nul, Action::List, "", "", "", {"n"}},
        {"LF-only store is one line", kLfOnly, Action::List, "", "", "", {"A"}},

        {"last match wins", kTwiceA, Action::LookUp, "A", "", "3"},
        {"no match gives empty", kThree, Action::LookUp, "D", "", ""},
        {"names are case-sensitive", kThree, Action::LookUp, "a", "", ""},
        {"remark with ';' read back whole", "A;XX..;f/8; tripod\r\n", Action::LookUp, "A", "",
         "XX..;f/8; tripod"},
        {"';'-less matching line gives empty", "B;2\r\nplain\r\n", Action::LookUp, "plain", "", ""},
        {"empty name field looked up", "A;1\r\n;x\r\n", Action::LookUp, "", "", "x"},
        {"LF-only store: value runs over the LFs", kLfOnly, Action::LookUp, "A", "", "1\nB;2\n"},
        {"LF-only store: later name not seen", kLfOnly, Action::LookUp, "B", "", ""},

        {"first line of an empty store", "", Action::Save, "A", "v", "A;v\r\n"},
        {"replace in place", kThree, Action::Save, "B", "new", "A;1\r\nB;new\r\nC;3\r\n"},
        {"add at the end", kThree, Action::Save, "D", "4", kThree + "D;4\r\n"},
        {"case-differing name adds", kThree, Action::Save, "a", "9", kThree + "a;9\r\n"},
        {"both lines of a name replaced", kTwiceA, Action::Save, "A", "9", "A;9\r\nB;2\r\nA;9\r\n"},
        {"remark with ';' stored whole", kThree, Action::Save, "C", "XX;a;b",
         "A;1\r\nB;2\r\nC;XX;a;b\r\n"},
        {"blank and ';'-less lines copied", "\r\nplain\r\nA;1\r\n", Action::Save, "B", "2",
         "\r\nplain\r\nA;1\r\nB;2\r\n"},

        {"both lines of a name removed", kTwiceA, Action::Remove, "A", "", "B;2\r\n"},
        {"removal copies the other lines", "plain\r\nA;1\r\n\r\nB;2\r\n", Action::Remove, "A", "",
         "plain\r\n\r\nB;2\r\n"},
        {"the empty name removes blank lines too", "A;1\r\n\r\n;x\r\nB;2\r\n", Action::Remove, "",
         "", "A;1\r\nB;2\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        writeFile(kStoreFileName, c.store);
        switch (c.action) {
        case Action::List:
            EXPECT_EQ(listNames(), c.names);
            break;
        case Action::LookUp: {
            EXPECT_EQ(lookUpValue(c.name), c.expected);
            // Given a name, readStore lists and looks up in one read and must agree with
            // lookUpValue. Counting the names shows that the listing still ran, so a look-up row
            // needs a store with at least one line.
            int listed = 0;
            EXPECT_EQ(readStore([&](std::string_view) { ++listed; }, &c.name), c.expected);
            EXPECT_GT(listed, 0);
            break;
        }
        case Action::Save:
            saveConfiguration(c.name, c.value);
            EXPECT_EQ(readFile(kStoreFileName), c.expected);
            break;
        case Action::Remove:
            EXPECT_TRUE(removeConfiguration(c.name));
            EXPECT_EQ(readFile(kStoreFileName), c.expected);
            break;
        }
        EXPECT_FALSE(fileExists(kStoreTemporaryName));
    }
}

// A change tells what the store held, as it read it under its lock: the
// value of the name's last line, none where the name had no line.
TEST(ConfigStore, aChangeTellsWhatTheStoreHeldForItsNames)
{
    ScratchDir dir;
    writeFile(kStoreFileName, "A;1\r\nB;2\r\nA;3\r\n");
    std::optional<std::string> held;
    EXPECT_EQ(saveConfiguration("A", "4", fileServices(), &held), ImportStep::Replace);
    EXPECT_EQ(held, "3");
    // held still contains 3 from the call before, so this also checks that an added name clears
    // it.
    EXPECT_EQ(saveConfiguration("C", "5", fileServices(), &held), ImportStep::Add);
    EXPECT_EQ(held, std::nullopt);
    HeldValues values;
    importConfigurations({{"B", "6"}, {"D", "7"}}, fileServices(), Import::Merge, &values);
    EXPECT_EQ(values, (HeldValues{{"B", "2"}}));
    std::optional<std::string> removed;
    EXPECT_TRUE(removeConfiguration("A", fileServices(), &removed));
    EXPECT_EQ(removed, "4");
}

// Given what its writer last read of the name, a change goes on only where the
// store, read under the change's lock, still holds that: the last line's
// value, or no line at all.
TEST(ConfigStore, aChangeGivenWhatItsWriterReadGoesOnOnlyWhereTheStoreStillHoldsIt)
{
    struct Case {
        const char* what;
        Action action; // Save or Remove
        std::string name;
        // No value means that the writer saw no line of this name, which differs from an empty
        // value read from a line.
        LastRead expected;
        std::string after; // empty: refused, with `held`
        LastRead held = std::nullopt;
        std::string value = "9"; // Save only
    };
    // The check compares with the last line of the name: for A that is 3, so a writer who read 1
    // is refused although A;1 is in the store. It also holds whatever the new value is: saving 2
    // over B;2 is refused when the writer had read 9. Removing a name that was read as absent and
    // still is absent goes on and changes nothing.
    const Case cases[] = {
        {"save over the value read", Action::Save, "A", "3", "A;9\r\nB;2\r\nA;9\r\n"},
        {"save of a name read as absent", Action::Save, "D", std::nullopt, kTwiceA + "D;9\r\n"},
        {"save over a changed value", Action::Save, "B", "1", "", "2"},
        {"save over an earlier line's value", Action::Save, "A", "1", "", "3"},
        {"save over a name added since", Action::Save, "B", std::nullopt, "", "2"},
        {"save of a name deleted since", Action::Save, "D", "4", "", std::nullopt},
        {"save of the value held, over another value read", Action::Save, "B", "9", "", "2", "2"},
        {"remove of the value read", Action::Remove, "A", "3", "B;2\r\n"},
        {"remove of a name read as absent", Action::Remove, "D", std::nullopt, kTwiceA},
        {"remove of a changed value", Action::Remove, "B", "", "", "2"},
        {"remove of a name added since", Action::Remove, "A", std::nullopt, "", "3"},
        {"remove of a name deleted since", Action::Remove, "D", "4", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        writeFile(kStoreFileName, kTwiceA);
        try {
            if (c.action == Action::Save)
                saveConfiguration(c.name, c.value, fileServices(), nullptr, &c.expected);
            else
                removeConfiguration(c.name, fileServices(), nullptr, &c.expected);
            EXPECT_EQ(readFile(kStoreFileName), c.after);
        } catch (const ChangedMeanwhileError& e) {
            EXPECT_EQ(c.after, "") << e.what();
            EXPECT_EQ(e.name(), c.name);
            EXPECT_EQ(e.held(), c.held);
            EXPECT_EQ(readFile(kStoreFileName), kTwiceA);
        }
        EXPECT_FALSE(fileExists(kStoreTemporaryName));
    }
}

TEST(ConfigStore, removingAnAbsentNameLeavesTheStoreUntouched)
{
    // Line ends that any rewrite would change, and bytes after the end-of-file mark.
    const std::string store = "A;1\rB;2\rC;3\r\n\r\nD;4\x1A"
                              "E;5\r\n";
    // None of these is a name in the store: b and a differ in case, A;1 is a whole line and not a
    // name field, and E stands after the end-of-file mark, where reading has stopped.
    for (const std::string name : {"b", "E", "a", "A;1", "zzz"}) {
        SCOPED_TRACE(name);
        ScratchDir dir;
        writeFile(kStoreFileName, store);
        const ino_t before = inodeOf(kStoreFileName);
        EXPECT_FALSE(removeConfiguration(name));
        EXPECT_EQ(readFile(kStoreFileName), store);
        EXPECT_EQ(inodeOf(kStoreFileName), before) << "the store was rewritten";
        EXPECT_FALSE(fileExists(kStoreTemporaryName));
    }
}

// What an editor or an old DOS tool leaves in a store, and the line rules
// read otherwise: listed as they read it, with a warning, but never rewritten.
TEST(ConfigStore, anOddStoreIsListedWithAWarningButNeverRewritten)
{
    struct Odd {
        const char* what;
        std::string store;
        std::string finding; // how the refusal and the warning begin
        std::size_t listed;  // names as the line rules read them
    };
    const std::vector<Odd> stores = {
        {"Unix line ends", kLfOnly, "its line 1 holds a line feed (LF) without", 1},
        {"one Unix line end later on", "A;1\r\nB;2\nC;3\r\n",
         "its line 2 holds a line feed (LF) without", 2},
        {"an end-of-file mark inside",
         "A;1\r\nB;2\r\n\x1A"
         "C;3\r\n",
         "an end-of-file mark (0x1A) at offset 10, after its line 2, ends it for Quillora, and "
         "the 5 bytes after it",
         2},
        {"a byte-order mark",
         "\xEF\xBB\xBF"
         "A;1\r\nB;2\r\n",
         "it starts with a UTF-8 byte-order mark (EF BB BF)", 2},
        {"both",
         "\xEF\xBB\xBF"
         "A;1\nB;2\x1A\r\n",
         "it starts with a UTF-8 byte-order mark (EF BB BF)", 1},
    };
    for (const Odd& odd : stores) {
        SCOPED_TRACE(odd.what);
        ScratchDir dir;
        writeFile(kStoreFileName, odd.store);
        EXPECT_EQ(listNames().size(), odd.listed);
        const std::vector<std::string> warnings = storeWarnings();
        ASSERT_FALSE(warnings.empty());
        EXPECT_TRUE(warnings.front().starts_with("quillora.txt: " + odd.finding))
            << warnings.front();
        using Change = std::function<void()>;
        // An import of nothing and a mere plan are refused like the real changes, so a caller
        // learns about the odd store before relying on either. The six run one after another on
        // the same file, which works because none of them may alter it.
        for (const Change& change : {Change([] { saveConfiguration("A", "9"); }),
                                     Change([] { saveConfiguration("New", "9"); }),
                                     Change([] { removeConfiguration("A"); }), Change([] {
                                         importConfigurations({{"B", "8"}});
                                     }),
                                     Change([] { importConfigurations({}); }), Change([] {
                                         planImport({{"B", "8"}});
                                     })}) {
            try {
                change();
                ADD_FAILURE() << "went on";
            } catch (const RefusalError& e) {
                EXPECT_TRUE(std::string(e.what()).starts_with("quillora.txt was left unchanged: " +
                                                              odd.finding))
                    << e.what();
            }
            EXPECT_EQ(readFile(kStoreFileName), odd.store);
            EXPECT_FALSE(fileExists(kStoreTemporaryName));
        }
    }
    // A last end-of-file mark, as old DOS tools end a file, loses nothing.
    ScratchDir dir;
    writeFile(kStoreFileName, "A;1\r\n\x1A");
    EXPECT_TRUE(storeWarnings().empty());
    saveConfiguration("B", "2");
    // The mark is not carried over: B's line follows A's directly, and would be lost to readers if
    // it stood after the mark.
    EXPECT_EQ(readFile(kStoreFileName), "A;1\r\nB;2\r\n");
}

TEST(ConfigStore, savingRefusesWhatWouldNotReadBackBeforeTouchingAnyFile)
{
    struct Refused {
        std::string name;
        std::string value;
    };
    // A name may not be empty or hold ';', CR, LF, NUL or the end-of-file mark, and a value may
    // hold ';' but none of the other four. Saved as it is, a;b would come back as the name a with
    // a value that starts with b.
    const Refused cases[] = {
        {"", "v"},
        {"a;b", "v"},
        {";", "v"},
        {"a\rb", "v"},
        {"a\nb", "v"},
        {"a\x1A", "v"},
        {std::string("a\0b", 3), "v"},
        {"A", "x\ry"},
        {"A", "x\ny"},
        {"A", "\x1A"},
        {"A", std::string("x\0y", 3)},
    };
    // The line ;x gives the store an entry with the empty name, so refusing to save that name
    // cannot be put down to its absence.
    const std::string store = "A;1\r\n;x\r\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.name) + " " + testing::PrintToString(c.value));
        ScratchDir dir;
        writeFile(kStoreFileName, store);
        FaultyFileServices counter;
        try {
            saveConfiguration(c.name, c.value, counter);
            ADD_FAILURE() << "saved";
        } catch (const RefusalError& e) {
            EXPECT_NE(std::string(e.what()), "");
        }
        EXPECT_EQ(counter.calls(), 0);
        EXPECT_EQ(readFile(kStoreFileName), store);
        EXPECT_FALSE(fileExists(kStoreTemporaryName));
    }
}

// No store is written into the scratch directory here, and each operation must report that, save
// included: it adds lines to a store but does not start one.
TEST(ConfigStore, aMissingStoreFailsInEveryOperationAndIsNotCreated)
{
    const std::string name = "A";
    const std::pair<const char*, std::function<void()>> operations[] = {
        {"list", [] { listNames(); }},
        {"list and look up", [&] { readStore([](std::string_view) {}, &name); }},
        {"look up", [&] { lookUpValue(name); }},
        {"save", [&] { saveConfiguration(name, "v"); }},
        {"remove", [&] { removeConfiguration(name); }},
    };
    for (const auto& [what, operation] : operations) {
        SCOPED_TRACE(what);
        ScratchDir dir;
        try {
            operation();
            ADD_FAILURE() << "no failure";
        } catch (const EInOutError& e) {
            EXPECT_STREQ(e.what(), "Fichier introuvable");
        }
        EXPECT_FALSE(fileExists(kStoreFileName));
        EXPECT_FALSE(fileExists(kStoreTemporaryName));
    }
}

TEST(ConfigStore, aFailingReadOrWriteIsReportedAndLosesNothing)
{
    using Which = FailingCalls::Which;
    const std::string store = kThree;
    const std::pair<Which, std::function<void(FileServices&)>> operations[] = {
        {Which::Read, [](FileServices& s) { listNames(s); }},
        {Which::Read, [](FileServices& s) { lookUpValue("A", s); }},
        {Which::Read, [](FileServices& s) { saveConfiguration("B", "new", s); }},
        {Which::Write, [](FileServices& s) { saveConfiguration("B", "new", s); }},
        {Which::Write, [](FileServices& s) { saveConfiguration("D", "4", s); }},
        {Which::Write, [](FileServices& s) { removeConfiguration("B", s); }},
    };
    // Taken once before any failure, so a descriptor left open by an earlier row would show up in
    // the later ones too.
    const int descriptors = openDescriptorCount();
    for (std::size_t i = 0; i < std::size(operations); ++i) {
        SCOPED_TRACE(i);
        ScratchDir dir;
        writeFile(kStoreFileName, store);
        FailingCalls failing(operations[i].first, ENOSPC);
        try {
            operations[i].second(failing);
            ADD_FAILURE() << "no failure";
        } catch (const EInOutError& e) {
            EXPECT_STREQ(e.what(), "Erreur E/S 112");
        }
        EXPECT_EQ(readFile(kStoreFileName), store);
        EXPECT_FALSE(fileExists(kStoreTemporaryName));
        EXPECT_EQ(openDescriptorCount(), descriptors);
    }
}

TEST(ConfigStore, importingSavesEachInOneRewriteAndRefusesAllBeforeTouchingAnyFile)
{
    struct Case {
        const char* what;
        Configurations configurations;
        std::string expected;
    };
    // In the second row D and B are each given twice. B keeps its place with the last value, which
    // is empty, D is added once with 5, and both A lines stay as they were.
    const Case cases[] = {
        {"replaced in place, added at the end in order",
         {{"D", "4"}, {"A", "9"}, {"E", "5"}},
         "A;9\r\nB;2\r\nA;9\r\nD;4\r\nE;5\r\n"},
        {"a name given twice: the later value wins, in the first one's place",
         {{"D", "4"}, {"B", "x"}, {"D", "5"}, {"B", ""}},
         "A;1\r\nB;\r\nA;3\r\nD;5\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        writeFile(kStoreFileName, kTwiceA);
        importConfigurations(c.configurations);
        EXPECT_EQ(readFile(kStoreFileName), c.expected);
        EXPECT_FALSE(fileExists(kStoreTemporaryName));
    }

    ScratchDir dir;
    writeFile(kStoreFileName, kTwiceA);
    const ino_t before = inodeOf(kStoreFileName);
    FaultyFileServices counter;
    // A is acceptable by itself, but the list is checked as a whole first, so the name a;b stops
    // it too, with no file service called.
    EXPECT_THROW(importConfigurations({{"A", "9"}, {"a;b", "v"}}, counter), RefusalError);
    EXPECT_THROW(planImport({{"A", "9"}, {"a;b", "v"}}, counter), RefusalError);
    EXPECT_EQ(counter.calls(), 0);
    importConfigurations({});
    EXPECT_EQ(inodeOf(kStoreFileName), before);

    using Plan = std::vector<std::pair<std::string, ImportStep>>;
    // The plan names each configuration once, in the order of first mention, and judges it by its
    // last value. B is given as x and then 2, and the store holds 2, so it is Unchanged. A with 3
    // is a Replace though its last line holds 3, because a save would also turn A;1 into A;3.
    const Plan plan = {
        {"B", ImportStep::Unchanged}, {"A", ImportStep::Replace}, {"D", ImportStep::Add}};
    EXPECT_EQ(planImport({{"B", "x"}, {"A", "3"}, {"D", "4"}, {"B", "2"}}), plan);
    EXPECT_EQ(planImport({{"A", "1"}}), (Plan{{"A", ImportStep::Replace}})); // not A;3
    EXPECT_EQ(readFile(kStoreFileName), kTwiceA);
    writeFile(kStoreFileName, kLfOnly);
    // The empty list is refused as well, so the state of the store is looked at even when there is
    // nothing to import.
    for (const Configurations& configurations : {Configurations{{"A", "9"}}, Configurations{}}) {
        EXPECT_THROW(planImport(configurations), RefusalError);
        EXPECT_THROW(importConfigurations(configurations), RefusalError);
    }
    EXPECT_EQ(readFile(kStoreFileName), kLfOnly);
    EXPECT_FALSE(fileExists(kStoreTemporaryName));
}
