// Where the window starts: the command line's directory, the current one, the
// one remembered from an earlier start, or one the user chooses.
#include "app/CommandLine.h"
#include "app/StartDirectory.h"
#include "app/TForm1.h"
#include "gui/TApplication.h"
#include "gui/Windows1252Text.h"
#include "support/ScriptedDialogs.h"
#include "support/TestSupport.h"

#include <QComboBox>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

using namespace quillora;
using namespace quillora::test;

namespace {

namespace fs = std::filesystem;

// readCommandLine edits argc and argv in place, so a row checks two results: the CommandLine it
// returns and the arguments it leaves behind. For -C /srv/host -reverse, argc goes in as 4 and
// must come out as 2, the program name and -reverse.
TEST(CommandLine, takesTheDirectoryOptionsOutAndLeavesTheRestToQt)
{
    using Request = CommandLine::Request;
    // The word after --directory is its value whatever it looks like, so the second row ends with
    // a directory called -C and not with an option lacking one. The last row shows that a longer
    // word such as --directoryx is not matched, and that --version ahead of -h decides the request
    // while both stay in argv.
    const struct {
        std::vector<std::string> arguments;
        std::vector<std::string> directories;
        // The spelling of an option that got no directory, without its '=': --directory= is told
        // as --directory. It is empty when nothing was lacking.
        std::string optionWithoutDirectory;
        Request request;
        std::vector<std::string> left;
    } cases[] = {
        {{"-C", "/srv/host", "-reverse"}, {"/srv/host"}, "", Request::Window, {"-reverse"}},
        {{"--directory=a b", "--directory", "-C"}, {"a b", "-C"}, "", Request::Window, {}},
        {{"-C", "one", "-C", "two"}, {"one", "two"}, "", Request::Window, {}},
        {{"x", "-C"}, {}, "-C", Request::Window, {"x"}},
        {{"--directory="}, {}, "--directory", Request::Window, {}},
        {{"--directoryx", "--version", "-h"},
         {},
         "",
         Request::Version,
         {"--directoryx", "--version", "-h"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> strings = {"quillora"};
        strings.insert(strings.end(), c.arguments.begin(), c.arguments.end());
        // These pointers lead into the strings' own buffers, so the vector of strings must not
        // grow after this point: a reallocation would move short strings and leave argv dangling.
        std::vector<char*> argv;
        for (std::string& s : strings)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        int argc = static_cast<int>(strings.size());
        SCOPED_TRACE(testing::PrintToString(c.arguments));

        const CommandLine line = readCommandLine(argc, argv.data());
        EXPECT_EQ(line.directories, c.directories);
        EXPECT_EQ(line.optionWithoutDirectory, c.optionWithoutDirectory);
        EXPECT_EQ(line.request, c.request);
        std::vector<std::string> left(argv.begin() + 1, argv.begin() + argc);
        EXPECT_EQ(left, c.left);
        // Taking arguments out must move the closing null pointer too, since code that walks argv
        // may stop at it rather than at argc.
        EXPECT_EQ(argv[static_cast<std::size_t>(argc)], nullptr);
    }
}

// Both callbacks record that they were called, so the rows fix which facts are asked for as well
// as the decision. A named directory ends the matter first, then the tool's files in the current
// directory, and the remembered directory is read after those.
TEST(StartDirectory, decidesFromTheFactsItNeedsAndNoMore)
{
    const struct {
        const char* name;
        bool directoryNamed;
        std::set<std::string> holding;
        std::optional<std::string> remembered;
        StartPlace place;
        bool rememberedRead;
    } cases[] = {
        {"-C", true, {}, "/srv/host", StartPlace::Here, false},
        {"files here", false, {".", "/srv/host"}, "/srv/host", StartPlace::Here, false},
        {"remembered and valid", false, {"/srv/host"}, "/srv/host", StartPlace::Remembered, true},
        {"remembered but gone", false, {}, "/srv/host", StartPlace::Ask, true},
        {"nothing", false, {}, std::nullopt, StartPlace::Ask, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> looked;
        bool read = false;
        const StartDecision decision = decideStart(
            c.directoryNamed,
            [&](const std::string& directory) {
                looked.push_back(directory);
                return c.holding.count(directory) > 0;
            },
            [&] {
                read = true;
                return c.remembered;
            });
        EXPECT_EQ(decision.place, c.place);
        EXPECT_EQ(decision.directory,
                  c.place == StartPlace::Remembered ? *c.remembered : std::string());
        EXPECT_EQ(read, c.rememberedRead);
        EXPECT_EQ(looked.empty(), c.directoryNamed);
    }
}

// One entry on its own is enough, and a plain file named APP counts as well, since writeFile makes
// files here and not directories.
TEST(StartDirectory, findsTheFilesByNameOrByLetterCase)
{
    ScratchDir directory;
    const std::map<std::string, bool> cases = {
        {"APP", true},          {"quillora.txt", true}, {"app", true},
        {"Quillora.TXT", true}, {"APPX", false},        {"PHOTO1.ZAP", false},
    };
    for (const auto& [entry, holds] : cases) {
        fs::create_directory("case");
        writeFile("case/" + entry, "");
        EXPECT_EQ(holdsToolFiles(directory.path() + "/case"), holds) << entry;
        // The next entry must be the directory's sole one, or an earlier match would make APPX
        // look accepted.
        fs::remove_all("case");
    }
    EXPECT_FALSE(holdsToolFiles("missing"));
}

// The desktop's configuration directory of the test, never the user's.
class StartFromTheMenu : public testing::Test {
protected:
    void SetUp() override
    {
        // The value is copied into a string at once, because setenv may invalidate the pointer
        // that getenv gave.
        if (const char* previous = std::getenv("XDG_CONFIG_HOME"))
            previousConfig_ = previous;
        ::setenv("XDG_CONFIG_HOME", (home.path() + "/config").c_str(), 1);
    }
    void TearDown() override
    {
        // A variable that was not set is removed again rather than set to an empty string, so
        // later tests see the environment as it was.
        if (previousConfig_)
            ::setenv("XDG_CONFIG_HOME", previousConfig_->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
    }

    // A fresh start in the home directory: the decision, then the window.
    std::unique_ptr<TForm1> start()
    {
        // An earlier start in the same test may have moved to the chosen directory, so each start
        // first goes back home.
        fs::current_path(home.path());
        // This has to come before the form is made, because it may change the current directory
        // and the window takes its store from there.
        TApplication::runHandler([] { enterStartDirectory(false); }); // as the program does
        auto form = std::make_unique<TForm1>();
        form->show();
        form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
        return form;
    }

    ScratchDir home; // holds neither APP nor quillora.txt

private:
    std::optional<std::string> previousConfig_;
};

TEST_F(StartFromTheMenu, aChosenDirectoryIsShownAndTheNextStartGoesStraightThere)
{
    // The space and the two-byte UTF-8 letter check that the path survives being written to the
    // configuration file and read back.
    const std::string chosen = home.path() + "/h\xC3\xB4te copy";
    fs::copy(QUILLORA_DEMO_DIR, chosen, fs::copy_options::recursive);
    QStringList names = {QStringLiteral("Choose a configuration :")};
    std::istringstream store(readFile(chosen + "/quillora.txt"));
    // The name is the text up to the first ';'; a line without one would be taken whole, as find
    // then gives npos.
    for (std::string line; std::getline(store, line);)
        names << fromBytes(line.substr(0, line.find(';')));

    {
        // The block ends the first form and its scripted dialogs before the second start, so the
        // empty call list checked below belongs to that start alone.
        ScriptedDialogs dialogs;
        dialogs.answerDirectory(chosen);
        const auto form = start();
        EXPECT_EQ(fs::current_path(), chosen);
        QStringList shown;
        for (int i = 0; i < form->ComboBox1->count(); ++i)
            shown << form->ComboBox1->itemText(i);
        EXPECT_EQ(shown, names);
        ASSERT_EQ(dialogs.calls().size(), 1u);
        EXPECT_EQ(dialogs.calls()[0].kind, "askDirectory");
    }
    EXPECT_EQ(readFile(home.path() + "/config/quillora/quillora.conf"),
              "[General]\nWorkingDirectory=" + chosen + "\n");

    ScriptedDialogs dialogs; // a second chooser would fail the test
    const auto form = start();
    EXPECT_EQ(fs::current_path(), chosen);
    EXPECT_EQ(form->ComboBox1->count(), names.size());
    EXPECT_TRUE(dialogs.calls().empty());
}

TEST_F(StartFromTheMenu, aCancelledChooserStartsHereAsBefore)
{
    ScriptedDialogs dialogs;
    dialogs.answerDirectory(std::nullopt);
    const auto form = start();
    EXPECT_EQ(fs::current_path(), home.path());
    EXPECT_EQ(dialogs.callsOf("showError").at(0).arguments.at(0), "Fichier introuvable.");
    EXPECT_FALSE(fileExists(home.path() + "/config/quillora/quillora.conf"));
}

TEST_F(StartFromTheMenu, aChoiceThatCannotBeRememberedIsToldAndTheWindowStartsThere)
{
    writeFile(home.path() + "/config", ""); // no directory can be made there
    const std::string chosen = home.path() + "/host";
    fs::create_directories(chosen + "/APP");
    writeFile(chosen + "/quillora.txt", "A;X;\r\n");
    writeFile(chosen + "/APP/PHOTO1.ZAP", wellFormedHost("A"));

    ScriptedDialogs dialogs;
    dialogs.answerDirectory(chosen);
    const auto form = start();
    EXPECT_EQ(fs::current_path(), chosen);
    EXPECT_EQ(dialogs.callsOf("showError").at(0).arguments.at(0),
              home.path() +
                  "/config/quillora/quillora.conf cannot be written, so the folder chosen is not "
                  "remembered: Quillora asks for it again at the next start.");
    EXPECT_EQ(form->ComboBox1->currentText(), QStringLiteral("A"));
}

// The box's text stays as it is; its detail names what is missing in full.
TEST_F(StartFromTheMenu, aChosenDirectoryWithoutAFileNamesItInTheErrorBox)
{
    const std::string chosen = home.path() + "/host";
    const struct {
        std::vector<std::string> files;
        std::string text;
        std::string missing;
    } cases[] = {
        {{"quillora.txt", "APP/OTHER.ZAP"}, "Fichier introuvable.", "/APP/PHOTO1.ZAP"},
        {{"APP/PHOTO1.ZAP"}, "Fichier introuvable.", "/quillora.txt"},
        {{"quillora.txt"}, "Nom de fichier incorrect.", "/APP"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.missing);
        // A choice remembered by the row before would bypass the chooser once the directory holds
        // a tool file again.
        fs::remove_all(home.path() + "/config");
        fs::remove_all(chosen);
        fs::create_directories(chosen + "/APP");
        if (c.missing == "/APP")
            fs::remove(chosen + "/APP");
        for (const std::string& file : c.files)
            writeFile(chosen + "/" + file, file == "APP/PHOTO1.ZAP" ? wellFormedHost() : "");

        ScriptedDialogs dialogs;
        dialogs.answerDirectory(chosen);
        const auto form = start();
        // The whole list is compared, so a second error box would fail the row too.
        EXPECT_EQ(dialogs.callsOf("showError"),
                  (std::vector<DialogCall>{
                      {"showError",
                       {c.text, TApplication::instance()->title(),
                        "Not found: " + chosen + c.missing + "\nWorking directory: " + chosen}}}));
    }
}

} // namespace
