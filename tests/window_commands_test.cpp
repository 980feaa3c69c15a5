// The window's commands end to end on real files, the boxes answered by script.
#include "app/TForm1.h"
#include "capabilities/Capabilities.h"
#include "gui/TApplication.h"
#include "gui/Windows1252Text.h"
#include "host/Encodings.h"
#include "host/HostFile.h"
#include "linefile/LineFile.h"
#include "platform/UserName.h"
#include "store/ConfigStore.h"
#include "support/LockHolder.h"
#include "support/ModalBox.h"
#include "support/ScriptedDialogs.h"
#include "support/TestSupport.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using namespace quillora;
using namespace quillora::test;

namespace {

// Position n of the flags is box n, and X means ticked: kFlagsA ticks boxes 1 and 2, kFlagsB boxes
// 21 to 34. Both are 34 characters long, the full width.
const std::string kFlagsA = "XX" + std::string(32, '.');
const std::string kFlagsB = std::string(20, '.') + std::string(14, 'X');
// B carries a second ";" inside its remark and C has an empty remark, so tests that rewrite the
// store also show that both survive. Tests count on the order: with the placeholder at 0, A, B and
// C stand at 1, 2 and 3.
const std::string kStoreABC = "A;" + kFlagsA + ";first\r\nB;" + kFlagsB +
                              ";second; with a ;\r\nC;" + std::string(34, '.') + ";\r\n";

// Snapshots the store whenever a box informs, to see what was on disk then,
// and lets another program act while a question is open.
class WatchingDialogs : public ScriptedDialogs {
public:
    void inform(const std::string& text, const std::string& caption) override
    {
        // Read before the call is passed on, so it holds what was on disk when the box opened.
        storeWhenInformed = readFile("quillora.txt");
        ScriptedDialogs::inform(text, caption);
    }
    bool choose(const std::string& text, const std::string& caption, const std::string& act,
                const std::string& keep) override
    {
        // Emptied before it runs, so the action happens during the first question only; a second
        // question in the same command finds nothing to run.
        if (whileAsked)
            std::exchange(whileAsked, nullptr)();
        return ScriptedDialogs::choose(text, caption, act, keep);
    }
    std::string storeWhenInformed;
    std::function<void()> whileAsked;
};

// Each test gets its own directory, script and window. The members are destroyed in reverse order,
// so the window goes first, while the script and the working directory still stand.
class WindowCommands : public testing::Test {
protected:
    // Writes the files, then shows the window, whose first activation loads them.
    void start(const std::string& store, const std::string& applied)
    {
        writeFile("quillora.txt", store);
        writeHostFile(wellFormedHost(applied));
        showForm();
    }
    // Shows a new window on the files as they are.
    void showForm()
    {
        // A test may call this several times: the new window is built before the old one is
        // destroyed, and nothing of the old window's list or ticks carries over. The recorded
        // dialog calls do carry over, which is why loops call clearCalls().
        form = std::make_unique<TForm1>();
        form->show();
        form->activateWindow();
        // A failed ASSERT leaves only this helper; the test that called it goes on.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    // Includes the placeholder as entry 0, so an expected list begins with it.
    QStringList entries() const
    {
        QStringList list;
        for (int i = 0; i < form->ComboBox1->count(); ++i)
            list << form->ComboBox1->itemText(i);
        return list;
    }
    // Boxes are numbered from 1 and Ticks from 0, so box 34 is ticks[33]. The result has the form
    // of the stored flags and can be compared with kFlagsA directly.
    std::string flagsShown() const
    {
        Ticks ticks{};
        for (int n = 1; n <= TForm1::kCapabilityCount; ++n)
            ticks[n - 1] = form->capabilityBox(n)->isChecked();
        return capabilityFlags(ticks);
    }
    std::string remarkShown() const { return form->Edit1->text().toStdString(); }
    void select(int index)
    {
        // As the user does: step through the list with the arrow keys.
        form->ComboBox1->setFocus();
        // Each step passes through the sets between and makes the window look each one up. The
        // index must exist and the store must be readable: a failed look-up puts the list back
        // where it was, and this loop would press the key forever.
        while (form->ComboBox1->currentIndex() < index)
            QTest::keyClick(form->ComboBox1, Qt::Key_Down);
        while (form->ComboBox1->currentIndex() > index)
            QTest::keyClick(form->ComboBox1, Qt::Key_Up);
    }
    void tick(int n, bool ticked) { form->capabilityBox(n)->setChecked(ticked); }

    // The application object outlives the test, and so would a request to end left by OK or
    // Cancel; the next test would start with it set.
    void TearDown() override { TApplication::instance()->clearTerminateRequest(); }

    ScratchDir directory;
    WatchingDialogs dialogs;
    std::unique_ptr<TForm1> form;
};

// Entry 0 of the list, shown when no set is selected.
const QString kPlaceholder = QStringLiteral("Choose a configuration :");

} // namespace

// The name in the host file decides the selection: B is the second set, hence index 2 behind the
// placeholder. Its remark starts after the first ";" that follows the flags, so the later one
// stays part of the text.
TEST_F(WindowCommands, startSelectsAndShowsTheAppliedSet)
{
    start(kStoreABC, "B");
    EXPECT_EQ(entries(), (QStringList{kPlaceholder, QStringLiteral("A"), QStringLiteral("B"),
                                      QStringLiteral("C")}));
    EXPECT_EQ(form->ComboBox1->currentIndex(), 2);
    EXPECT_EQ(flagsShown(), kFlagsB);
    EXPECT_EQ(remarkShown(), "second; with a ;");
    EXPECT_TRUE(dialogs.calls().empty());
}

TEST_F(WindowCommands, startWithoutAMatchingEntryKeepsThePlaceholder)
{
    // "b" differs from B in case only and must not match, "Z" is in no line, and "" is a host file
    // without a name.
    for (const char* applied : {"b", "Z", ""}) {
        SCOPED_TRACE(applied);
        start(kStoreABC, applied);
        EXPECT_EQ(form->ComboBox1->currentIndex(), 0);
        EXPECT_EQ(flagsShown(), std::string(34, '.'));
        EXPECT_EQ(remarkShown(), "");
    }
}

TEST_F(WindowCommands, startWithTwoEntriesOfTheAppliedNameSelectsTheLater)
{
    // The list holds A, B, C and B again, so the later B is index 4. Its flags are the single "X",
    // and the boxes past the end of the value stay clear.
    start(kStoreABC + "B;X;later\r\n", "B");
    EXPECT_EQ(form->ComboBox1->currentIndex(), 4);
    EXPECT_EQ(flagsShown(), "X" + std::string(33, '.'));
    EXPECT_EQ(remarkShown(), "later");
}

TEST_F(WindowCommands, aMissingStoreIsShownOnceAndLeavesThePlaceholder)
{
    // No store is written here, so the first activation fails to read it. One activation must give
    // one box, and the list still gets its placeholder.
    writeHostFile(wellFormedHost("B"));
    showForm();
    EXPECT_EQ(dialogs.callsOf("showError").size(), 1u);
    EXPECT_EQ(dialogs.callsOf("showError").at(0).arguments.at(0), "Fichier introuvable.");
    EXPECT_EQ(entries(), QStringList{kPlaceholder});
}

TEST_F(WindowCommands, aFifoAtTheStoreIsRefusedAtOnceAndShown)
{
    ::mkfifo("quillora.txt", 0644); // reading it would wait for a writer forever
    writeHostFile(wellFormedHost("B"));
    showForm();
    // Reaching this line at all is half the test, since an open that waited for a writer would
    // never return.
    ASSERT_EQ(dialogs.callsOf("showError").size(), 1u);
    EXPECT_EQ(dialogs.callsOf("showError").at(0).arguments.at(0),
              "quillora.txt is a named pipe (FIFO), not a regular file: Quillora reads and "
              "replaces regular files only.");
    EXPECT_EQ(entries(), QStringList{kPlaceholder});
}

// The keys go to the list that has dropped down, not to the closed combo box, so each highlighted
// entry must be looked up before anything is chosen.
TEST_F(WindowCommands, theBoxesFollowTheArrowStepsInTheDroppedDownList)
{
    // An empty applied name leaves the placeholder selected, so the first Down reaches A and the
    // second B.
    start(kStoreABC, "");
    form->ComboBox1->showPopup();
    QAbstractItemView* view = form->ComboBox1->view();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));
    QTest::keyClick(view, Qt::Key_Down);
    EXPECT_EQ(flagsShown(), kFlagsA);
    QTest::keyClick(view, Qt::Key_Down);
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(flagsShown(), kFlagsB);
    EXPECT_EQ(remarkShown(), "second; with a ;");
    // Escape closes the list but does not take back the steps: B stays selected with its ticks.
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_EQ(form->ComboBox1->currentIndex(), 2);
    EXPECT_EQ(flagsShown(), kFlagsB);
}

TEST_F(WindowCommands, selectingShowsTheValueAsStored)
{
    const std::string store = "A;" + kFlagsA + ";one;two\r\nLower;xX;\r\nShort;X;X\r\nNone;XX\r\n";
    start(store, "");
    struct Case {
        int index;
        std::string flags;
        std::string remark;
    };
    // Ticks are read by position from the whole value, even past its first ";". For "Short" the
    // value is "X;X": positions 1 and 3 hold X, giving "X.X", while the remark is the "X" behind
    // the ";". A lower-case x, as in "xX", is no tick. The indexes differ from one case to the
    // next, so select() has a key to press each time.
    const Case cases[] = {
        {1, kFlagsA, "one;two"},
        {2, "." + std::string("X") + std::string(32, '.'), ""},
        {3, "X.X" + std::string(31, '.'), "X"},
        {4, "XX" + std::string(32, '.'), ""}, // no ";": ticks from the flags, no remark
        {0, std::string(34, '.'), ""},
    };
    for (const auto& c : cases) {
        // Box 34 and a remark are set first, so that a selection which merely added ticks or left
        // an empty remark alone would show.
        tick(34, true);
        form->Edit1->setText(QStringLiteral("unsaved"));
        select(c.index);
        EXPECT_EQ(flagsShown(), c.flags) << c.index;
        EXPECT_EQ(remarkShown(), c.remark) << c.index;
    }
}

TEST_F(WindowCommands, saveProposesANameAndCancelTouchesNothing)
{
    start(kStoreABC, "B");
    // An empty answer is the prompt cancelled. The first prompt proposes the selected name B;
    // after select(0) there is none, and it proposes Config1.
    dialogs.answerName(std::nullopt);
    form->Button1->click();
    select(0);
    dialogs.answerName(std::nullopt);
    form->Button1->click();
    const auto asked = dialogs.callsOf("askName");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].arguments, (std::vector<std::string>{"Entry box.", "Save as ?", "B"}));
    EXPECT_EQ(asked[1].arguments.at(2), "Config1");
    EXPECT_EQ(readFile("quillora.txt"), kStoreABC);
    // No temporary file either: a cancelled save ends before any writing starts.
    EXPECT_FALSE(fileExists("quillora.tmp"));
    EXPECT_TRUE(dialogs.callsOf("inform").empty());
}

TEST_F(WindowCommands, saveUnderANewNameAddsItAndKeepsTheTicks)
{
    // Starts on the placeholder with every box clear, so the new line holds the one tick made
    // here: box 3, "..X" and 31 dots.
    start(kStoreABC, "");
    tick(3, true);
    dialogs.answerName("New one");
    form->Button1->click();
    const std::string line = "New one;..X" + std::string(31, '.') + ";\r\n";
    EXPECT_EQ(readFile("quillora.txt"), kStoreABC + line);
    // The result box opens once the store holds the set.
    EXPECT_EQ(dialogs.callsOf("inform"),
              (std::vector<DialogCall>{{"inform", {"Configuration saved", "Saved."}}}));
    // Compares the copy taken as the box opened. The final contents alone would not show that the
    // write came before the message.
    EXPECT_EQ(dialogs.storeWhenInformed, kStoreABC + line);
    EXPECT_EQ(entries().last(), QStringLiteral("New one"));
    // The new set is in the list but not selected, and the ticks stay as the user left them.
    EXPECT_EQ(form->ComboBox1->currentIndex(), 0);
    EXPECT_EQ(remarkShown(), "");
    EXPECT_EQ(flagsShown(), "..X" + std::string(31, '.'));
}

TEST_F(WindowCommands, saveUnderTheSelectedNameReplacesItInPlace)
{
    start(kStoreABC, "A");
    // Clearing box 1 turns "XX" into ".X" at the start of A's flags.
    tick(1, false);
    form->Edit1->setText(QStringLiteral("caf\u00e9"));
    dialogs.answerName("A");
    form->Button1->click();
    // The accented letter is stored as the single byte E9, not as the two bytes of UTF-8.
    // Everything from "B;" on must come through unchanged, and A must stay the first line.
    EXPECT_EQ(readFile("quillora.txt"), "A;." + std::string("X") + std::string(32, '.') +
                                            ";caf\xE9\r\n" +
                                            kStoreABC.substr(kStoreABC.find("B;")));
}

// A name the store cannot hold is explained, and the prompt comes back with it.
TEST_F(WindowCommands, saveRefusesWhatTheStoreCannotHoldAndAsksAgain)
{
    // Each name would break the line format: an empty one, one with the separator, one with a line
    // break, and one with 0x1A, which the store cannot hold either.
    for (const std::string name : {"", "a;b", "two\rlines", "cut\x1A"}) {
        SCOPED_TRACE(name);
        start(kStoreABC, "");
        dialogs.clearCalls();
        dialogs.answerName(name);
        // The second answer cancels the prompt that comes back; without it the refusal would have
        // no end.
        dialogs.answerName(std::nullopt);
        form->Button1->click();
        const auto asked = dialogs.callsOf("askName");
        ASSERT_EQ(asked.size(), 2u);
        // The refused name is proposed again, so the user can correct it instead of typing it
        // anew.
        EXPECT_EQ(asked[1].arguments.at(2), name);
        ASSERT_EQ(dialogs.callsOf("inform").size(), 1u);
        EXPECT_EQ(dialogs.callsOf("inform")[0].arguments.at(1), "Not saved");
        EXPECT_EQ(readFile("quillora.txt"), kStoreABC);
        EXPECT_FALSE(fileExists("quillora.tmp"));
    }
}

TEST_F(WindowCommands, deleteAsksAndRemovesEveryLineOfTheName)
{
    // A second B is appended at index 4, so that deleting by name can be told from deleting the
    // selected line.
    start(kStoreABC + "B;X;again\r\n", "");
    form->Button2->click(); // the placeholder: nothing
    EXPECT_TRUE(dialogs.calls().empty());

    select(2);
    // An unsaved tick, made to see whether the deletion leaves the boxes alone; the last check
    // looks at it.
    tick(5, true);
    dialogs.answerConfirm(false);
    form->Button2->click();
    EXPECT_EQ(readFile("quillora.txt"), kStoreABC + "B;X;again\r\n");

    dialogs.answerConfirm(true);
    form->Button2->click();
    EXPECT_EQ(dialogs.callsOf("confirm").back().arguments,
              (std::vector<std::string>{"Please confirm deletion of B", "Deletion ?"}));
    // Both lines of B are gone, though only the one at index 2 was selected.
    EXPECT_EQ(readFile("quillora.txt"),
              "A;" + kFlagsA + ";first\r\nC;" + std::string(34, '.') + ";\r\n");
    EXPECT_EQ(entries(), (QStringList{kPlaceholder, QStringLiteral("A"), QStringLiteral("C")}));
    EXPECT_EQ(form->ComboBox1->currentIndex(), 0);
    // Going back to the placeholder after a deletion keeps the ticks, unlike choosing the
    // placeholder by hand, which clears them.
    EXPECT_TRUE(form->capabilityBox(5)->isChecked());
}

TEST_F(WindowCommands, deleteOfANameGoneFromTheStoreChangesNothing)
{
    start(kStoreABC, "C");
    const std::string changed = "A;" + kFlagsA + ";first\r\n";
    // Written after the window has loaded its list, so C is still selected there while the store
    // no longer has it. The deletion is confirmed all the same and must neither rewrite the file
    // nor report an error.
    writeFile("quillora.txt", changed); // another program removed C meanwhile
    dialogs.answerConfirm(true);
    form->Button2->click();
    EXPECT_EQ(readFile("quillora.txt"), changed);
    EXPECT_TRUE(dialogs.callsOf("showError").empty());
}

// Another program (a script through quillora-cli) saves or deletes after the
// window read the store: SAVE and DELETE then ask before they replace what it
// did, and keeping theirs writes nothing; a change to another set asks nothing.
TEST_F(WindowCommands, saveAndDeleteAskBeforeReplacingWhatAnotherProgramStoredMeanwhile)
{
    const std::string lineA = "A;" + kFlagsA + ";first\r\n";
    const std::string lineB = "B;" + kFlagsB + ";second; with a ;\r\n";
    const std::string lineC = "C;" + std::string(34, '.') + ";\r\n";
    // A value as stored, flags and remark without the name, as saveConfiguration() takes it.
    const std::string theirs = kFlagsA + ";theirs";
    // What the window holds for B once the loop has ticked box 1: an X in the first place, the
    // other 33 flags of kFlagsB and the remark it read.
    const std::string ours = "X" + kFlagsB.substr(1) + ";second; with a ;";
    const auto theirsSave = [&](const char* name) {
        return [&theirs, name] { saveConfiguration(name, theirs); };
    };
    const auto theirsDelete = [] { removeConfiguration("B"); };
    const auto otherSetChanged = [] { saveConfiguration("C", "x"); };
    const std::string changedB = "Another program changed the configuration B since this window "
                                 "read it.";
    const std::string replaceB = changedB + " Replace theirs with the ticks and the remark shown "
                                            "here?";
    const std::string addedNew = "Another program added a configuration New since this window "
                                 "read the list. Replace theirs with the ticks and the remark "
                                 "shown here?";
    const std::string deletedB = "Another program deleted the configuration B since this window "
                                 "read it. Save it again with the ticks and the remark shown here?";
    // An empty question means that none is expected, and act and answer then play no part.
    // Replacing keeps a line's place, while a set deleted meanwhile and saved again goes to the
    // end, behind C.
    const struct {
        const char* what;
        std::function<void()> other;
        const char* command; // SAVE under a name, or DELETE
        std::string question;
        const char* act;
        bool answer;
        std::string after;
    } cases[] = {
        {"SAVE over a changed set, theirs kept", theirsSave("B"), "B", replaceB, "Replace", false,
         lineA + "B;" + theirs + "\r\n" + lineC},
        {"SAVE over a changed set, replaced", theirsSave("B"), "B", replaceB, "Replace", true,
         lineA + "B;" + ours + "\r\n" + lineC},
        {"SAVE under a name added since the list was read, theirs kept", theirsSave("New"), "New",
         addedNew, "Replace", false, kStoreABC + "New;" + theirs + "\r\n"},
        {"SAVE under a name added since the list was read, replaced", theirsSave("New"), "New",
         addedNew, "Replace", true, kStoreABC + "New;" + ours + "\r\n"},
        {"SAVE of a deleted set, kept deleted", theirsDelete, "B", deletedB, "Save", false,
         lineA + lineC},
        {"SAVE of a deleted set, saved again", theirsDelete, "B", deletedB, "Save", true,
         lineA + lineC + "B;" + ours + "\r\n"},
        {"SAVE with another set changed", otherSetChanged, "B", "", "", false,
         lineA + "B;" + ours + "\r\nC;x\r\n"},
        {"DELETE of a changed set, theirs kept", theirsSave("B"), nullptr,
         changedB + " Delete it all the same?", "Delete", false,
         lineA + "B;" + theirs + "\r\n" + lineC},
        {"DELETE of a changed set, deleted", theirsSave("B"), nullptr,
         changedB + " Delete it all the same?", "Delete", true, lineA + lineC},
        {"DELETE of a deleted set", theirsDelete, nullptr, "", "", false, lineA + lineC},
        {"DELETE with another set changed", otherSetChanged, nullptr, "", "", false,
         lineA + "C;x\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // B is applied, hence selected and read by the window before the other program acts.
        start(kStoreABC, "B");
        tick(1, true);
        dialogs.clearCalls();
        c.other();
        // An answer is queued only where a question is due.
        if (!c.question.empty())
            dialogs.answerChoice(c.answer);
        if (c.command != nullptr) {
            dialogs.answerName(c.command);
            form->Button1->click();
        } else {
            dialogs.answerConfirm(true);
            form->Button2->click();
        }
        EXPECT_EQ(readFile("quillora.txt"), c.after);
        EXPECT_FALSE(fileExists("quillora.tmp"));
        std::vector<DialogCall> asked;
        if (!c.question.empty())
            asked.push_back({"choose", {c.question, "Changed meanwhile", c.act, "Keep theirs"}});
        // Compares the whole list of questions, so an unexpected one fails the case as surely as a
        // missing one.
        EXPECT_EQ(dialogs.callsOf("choose"), asked);
        // SAVE reports success when it wrote, whether unasked or after a yes. Keeping theirs is
        // told by no box, and DELETE informs of nothing in any case.
        const bool written = c.question.empty() || c.answer;
        const std::vector<DialogCall> saved{{"inform", {"Configuration saved", "Saved."}}};
        EXPECT_EQ(dialogs.callsOf("inform"),
                  c.command != nullptr && written ? saved : std::vector<DialogCall>{});
        EXPECT_TRUE(dialogs.callsOf("showError").empty());
        // The list is the store's as it stands, the placeholder selected.
        QStringList names{kPlaceholder};
        // Takes the name before the first ";" of each expected line. Every line must end with CR
        // LF: the step past the last one then lands exactly on size() and ends the loop, while a
        // missing end would give npos + 2, which wraps to 1 and starts over.
        for (std::size_t at = 0; at < c.after.size(); at = c.after.find("\r\n", at) + 2)
            names << QString::fromStdString(c.after.substr(at, c.after.find(';', at) - at));
        // Holds for a kept set too: the list is read again whatever the answer was.
        EXPECT_EQ(entries(), names);
        EXPECT_EQ(form->ComboBox1->currentIndex(), 0);
    }
}

// What the window read last counts: a set shown after another program changed
// it is the user's to replace.
TEST_F(WindowCommands, aSetShownAfterAnotherProgramChangedItSavesWithoutAQuestion)
{
    start(kStoreABC, "A");
    saveConfiguration("B", kFlagsA + ";theirs");
    // Moving from A to B looks B up in the store as it is now, so the remark is theirs and the
    // later save has nothing to ask about.
    select(2);
    EXPECT_EQ(remarkShown(), "theirs");
    tick(34, true);
    dialogs.answerName("B");
    form->Button1->click();
    EXPECT_EQ(dialogs.callsOf("inform"),
              (std::vector<DialogCall>{{"inform", {"Configuration saved", "Saved."}}}));
    // Their flags with box 34 added: the first 33 characters of kFlagsA, then X.
    EXPECT_NE(readFile("quillora.txt").find("B;" + kFlagsA.substr(0, 33) + "X;theirs\r\n"),
              std::string::npos);
}

// The answer is judged again under the store's lock: a writer that came while
// the question was open is asked about in turn.
TEST_F(WindowCommands, aWriterThatComesWhileTheQuestionIsOpenIsAskedAboutAgain)
{
    start(kStoreABC, "B");
    // This change causes the first question. The one below lands while that question is open, so
    // the yes to "first" must not count for "second".
    saveConfiguration("B", "first");
    dialogs.whileAsked = [] { saveConfiguration("B", "second"); };
    dialogs.answerName("B");
    dialogs.answerChoice(true);
    // The no belongs to the second question. Had the first answer been final, the store would hold
    // the window's set and this answer would stay unused.
    dialogs.answerChoice(false);
    form->Button1->click();
    EXPECT_EQ(dialogs.callsOf("choose").size(), 2u);
    EXPECT_TRUE(dialogs.callsOf("inform").empty());
    EXPECT_NE(readFile("quillora.txt").find("B;second\r\n"), std::string::npos);
}

TEST_F(WindowCommands, okAppliesTheTicksOnTheWindowAndEnds)
{
    start(kStoreABC, "A");
    // Not saved, so the host file can get this tick only from the window and not from the store.
    tick(34, true); // unsaved
    dialogs.clearCalls();
    form->Button3->click();
    EXPECT_TRUE(TApplication::instance()->terminateRequested());
    Ticks ticks = ticksFromFlags(kFlagsA);
    // Box 34 is index 33; the expected mask is A's stored ticks with this one added.
    ticks[33] = true;
    const HostRecords records = readHostRecords();
    EXPECT_EQ(record8Fields(records.fields).mask, capabilityMask(ticks));
    // The record is read here with the byte 0xAC still behind the name.
    EXPECT_EQ(records.name, "A\xAC");
    // OK writes the host file only; the unsaved tick does not reach the store.
    EXPECT_EQ(readFile("quillora.txt"), kStoreABC);
    EXPECT_TRUE(dialogs.calls().empty());
}

TEST_F(WindowCommands, aDoubleReturnOnOkAppliesOnceAndRunsNothingAfter)
{
    start(kStoreABC, "A");
    select(2);
    dialogs.clearCalls();
    form->Button3->setFocus();
    QTest::keyClick(form->Button3, Qt::Key_Return);
    EXPECT_TRUE(TApplication::instance()->terminateRequested());
    // Taken after the first Return, to compare with what the later keys leave.
    const std::string applied = readFile("APP/PHOTO1.ZAP");
    // Changes what a second apply would write; with the same ticks a repeated apply could pass
    // unnoticed.
    tick(1, true);
    QTest::keyClick(form->Button3, Qt::Key_Return); // queued behind the first
    form->Button2->setFocus();
    // No answer to a confirmation is queued, and the empty call list at the end shows that none
    // was asked for.
    QTest::keyClick(form->Button2, Qt::Key_Space); // DELETE would ask
    EXPECT_EQ(readFile("APP/PHOTO1.ZAP"), applied);
    EXPECT_EQ(readAppliedNames(), std::vector<std::string>{"B"});
    // The backup holds the host file from before the first apply, named A. A second apply would
    // have put the file named B there.
    EXPECT_EQ(readFile("photo1.bak"), wellFormedHost("A"));
    EXPECT_EQ(readFile("quillora.txt"), kStoreABC);
    EXPECT_TRUE(dialogs.calls().empty());
}

// The store held open for writing by another program, or gone, while the user picks a set;
// then SAVE under the proposed name, or &OK.
TEST_F(WindowCommands, aFailedLookUpGoesBackToTheSetShownAndLosesNothing)
{
    // Four rounds: the store held or missing, each followed by SAVE or OK. They show that after a
    // failed step the window still stands for A in full, not for a mix of A and B.
    for (const bool held : {true, false}) {
        for (const bool saving : {true, false}) {
            SCOPED_TRACE(std::string(held ? "held, " : "missing, ") + (saving ? "SAVE" : "OK"));
            start(kStoreABC, "A");
            // -1 while no descriptor is open, so that only the held rounds close one.
            int writer = -1;
            if (held)
                writer = ::open("quillora.txt", O_WRONLY | O_CLOEXEC);
            else
                std::filesystem::rename("quillora.txt", "elsewhere.txt");
            dialogs.clearCalls();
            form->ComboBox1->setFocus();
            // One key sent directly: select() would press again each time the list fell back to A.
            QTest::keyClick(form->ComboBox1, Qt::Key_Down); // from A to B
            ASSERT_EQ(dialogs.callsOf("showError").size(), 1u);
            EXPECT_EQ(dialogs.callsOf("showError")[0].arguments[0],
                      held ? "Erreur E/S 32." : "Fichier introuvable.");
            // Back on A with A's ticks and remark, so what is shown and what a command would use
            // agree.
            EXPECT_EQ(form->ComboBox1->currentIndex(), 1);
            EXPECT_EQ(flagsShown(), kFlagsA);
            EXPECT_EQ(remarkShown(), "first");
            // The hindrance is lifted before the command, which must then succeed on what the
            // window kept.
            if (writer >= 0)
                ::close(writer);
            if (!held)
                std::filesystem::rename("elsewhere.txt", "quillora.txt");

            if (saving) {
                dialogs.answerName("A");
                form->Button1->click();
                EXPECT_EQ(dialogs.callsOf("askName").at(0).arguments.at(2), "A");
                // Saving A as shown gives the same bytes again, which proves that neither ticks
                // nor remark were lost.
                EXPECT_EQ(readFile("quillora.txt"), kStoreABC);
            } else {
                form->Button3->click();
                const HostRecords records = readHostRecords();
                EXPECT_EQ(records.name, "A\xAC");
                EXPECT_EQ(record8Fields(records.fields).mask,
                          capabilityMask(ticksFromFlags(kFlagsA)));
                // Cleared inside the loop, since TearDown() runs only once all four rounds are
                // over.
                TApplication::instance()->clearTerminateRequest();
            }
        }
    }
}

// Another Quillora holds the file (another window applies, a script saves):
// the error box keeps its text and says below it who holds the file.
TEST_F(WindowCommands, aCommandRefusedByAnotherInstanceSaysWhoHoldsTheFile)
{
    // A process that stays alive for the whole test; its mark goes into the lock files, and its
    // number must appear in the message.
    LiveProcess holder;
    const struct {
        const char* what;
        std::string file;
        std::function<void()> act;
    } commands[] = {
        {"SAVE", "quillora.txt",
         [this] {
             dialogs.answerName("B");
             form->Button1->click();
         }},
        {"DELETE", "quillora.txt",
         [this] {
             dialogs.answerConfirm(true);
             form->Button2->click();
         }},
        {"&OK", "APP/PHOTO1.ZAP", [this] { form->Button3->click(); }},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command.what);
        start(kStoreABC, "B");
        // The lock stands beside the file it guards, for instance APP/PHOTO1.ZAP.quillora-lock for
        // the host file.
        const std::string lockFile = command.file + ".quillora-lock";
        // Laid once the window has loaded, so that the refusal comes from the command and not from
        // the start.
        writeLockFile(lockFile, holder.mark());
        dialogs.clearCalls();
        command.act();
        const std::vector<DialogCall> errors = dialogs.callsOf("showError");
        ASSERT_EQ(errors.size(), 1u);
        ASSERT_EQ(errors[0].arguments.size(), 3u);
        EXPECT_EQ(errors[0].arguments[0], "Erreur E/S 32.");
        // The third argument is the detail below the error text: the file, the process and its
        // user, and the lock file. The first argument stays the plain message.
        EXPECT_EQ(errors[0].arguments[2],
                  command.file + ": another instance of Quillora (process " +
                      std::to_string(holder.pid()) + " of " + userName(::geteuid()) +
                      ") is changing it (" + lockFile + ")");
        // Both files are checked after each command, and the refused OK must not end the program.
        EXPECT_EQ(readFile("quillora.txt"), kStoreABC);
        EXPECT_EQ(readFile("APP/PHOTO1.ZAP"), wellFormedHost("B"));
        EXPECT_FALSE(TApplication::instance()->terminateRequested());
        // Removed so that the next round begins without a lock.
        std::filesystem::remove(lockFile);
    }
}

TEST_F(WindowCommands, okOnThePlaceholderTouchesNoFile)
{
    start(kStoreABC, "");
    form->Button3->click();
    EXPECT_FALSE(TApplication::instance()->terminateRequested());
    EXPECT_EQ(readFile("APP/PHOTO1.ZAP"), wellFormedHost(""));
    // Neither a temporary file nor a backup: OK stops before it opens the host file for a change,
    // and the window stays open.
    EXPECT_FALSE(fileExists("photo1.tmp"));
    EXPECT_FALSE(fileExists("photo1.bak"));
}

TEST_F(WindowCommands, aFailingApplyIsShownAndTheToolStaysOpen)
{
    start(kStoreABC, "A");
    // The first 60 bytes cannot hold the 13 records, as record 8 alone needs 225. It is laid after
    // the start, so only OK meets it.
    const std::string broken = wellFormedHost("A").substr(0, 60); // too few records
    writeHostFile(broken);
    form->Button3->click();
    EXPECT_FALSE(TApplication::instance()->terminateRequested());
    ASSERT_EQ(dialogs.callsOf("showError").size(), 1u);
    EXPECT_NE(dialogs.callsOf("showError")[0].arguments[0].find("APP/PHOTO1.ZAP"),
              std::string::npos);
    // A host file that cannot be understood is left byte for byte as it was, and no temporary file
    // remains.
    EXPECT_EQ(readFile("APP/PHOTO1.ZAP"), broken);
    EXPECT_FALSE(fileExists("photo1.tmp"));
}

TEST_F(WindowCommands, cancelAndCloseEndWithoutWritingAnything)
{
    start(kStoreABC, "A");
    tick(20, true);
    form->Button4->click();
    EXPECT_TRUE(TApplication::instance()->terminateRequested());
    // Closing comes on top of the request Cancel has already made and must add neither a write nor
    // a question about the unsaved tick.
    form->close();
    EXPECT_EQ(readFile("quillora.txt"), kStoreABC);
    EXPECT_EQ(readFile("APP/PHOTO1.ZAP"), wellFormedHost("A"));
    EXPECT_TRUE(dialogs.calls().empty());
}

// The real window over `store`, with a host file that holds `applied`, shown
// and active, its list loaded: its prompt and boxes are the real ones.
void startEndToEnd(TForm1& form, const std::string& store, const std::string& applied)
{
    // Both files are laid before the window is shown, because its first activation reads them. The
    // caller needs a ScratchDir already, or they would land in the real working directory.
    writeFile("quillora.txt", store);
    writeHostFile(wellFormedHost(applied));
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
}

// The real prompt and result box, driven by keys, down to the bytes on disk.
TEST(WindowEndToEnd, saveByKeysWritesTheStore)
{
    ScratchDir directory;
    TForm1 form;
    startEndToEnd(form, kStoreABC, "A");
    form.Edit1->setText(QStringLiteral("by keys"));

    // The handler for the result box is set inside the one for the prompt, before the Return that
    // opens that box; set later, nothing would close it and the test would hang.
    onNextModalBox([](QWidget& prompt) {
        onNextModalBox([](QWidget& result) { QTest::keyClick(&result, Qt::Key_Return); });
        // The proposed name is all selected: typing replaces it.
        QTest::keyClicks(prompt.focusWidget(), QStringLiteral("Night"));
        QTest::keyClick(prompt.focusWidget(), Qt::Key_Return);
    });
    form.Button1->setFocus();
    // Does not come back until both boxes are closed, so the checks below see the finished save.
    QTest::keyClick(form.Button1, Qt::Key_Space);

    // The flags are A's, the set on show, under the name typed over the proposal.
    EXPECT_EQ(readFile("quillora.txt"), kStoreABC + "Night;" + kFlagsA + ";by keys\r\n");
    EXPECT_EQ(form.ComboBox1->itemText(form.ComboBox1->count() - 1), QStringLiteral("Night"));
}

// While a box is open over the window, every control of the window is
// disabled (as assistive technology then reports it), and a command that
// reaches the window anyway (a press through accessibility, a signal, the
// Help action) starts nothing; afterwards the controls and the focus are back.
TEST(WindowEndToEnd, anOpenBoxBlocksEveryCommandOfTheWindow)
{
    ScratchDir directory;
    TForm1 form;
    startEndToEnd(form, kStoreABC, "A");
    // Remembered so that a window opened by a blocked command can be told from those already
    // there.
    const QList<QWidget*> windowsBefore = QApplication::topLevelWidgets();

    // Set at the end of the handler: without it the test would pass if no box ever opened.
    bool checked = false;
    onNextModalBox([&](QWidget& box) {
        for (QWidget* control : std::initializer_list<QWidget*>{
                 form.Button1, form.Button2, form.Button3, form.Button4, form.Button5,
                 form.ComboBox1, form.Edit1, form.CheckBox1, form.CheckBox34})
            EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
        // Assistive technology has its own way to a button, so both the reported state and a press
        // through it are tried.
        QAccessibleInterface* ok = QAccessible::queryAccessibleInterface(form.Button3);
        ASSERT_NE(ok, nullptr);
        EXPECT_TRUE(ok->state().disabled);
        ok->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // Emitting the signal goes round the disabled state of the button, so here the command
        // itself has to refuse.
        emit form.Button3->clicked(false);
        emit form.Button4->clicked(false);
        form.Aide1->trigger();
        // Lets anything the attempts may have queued run now, while the box is still open.
        QApplication::processEvents();
        // Three traces are looked for: a backup would mean that OK applied, a request to end that
        // Cancel ran, and a new visible window that Help opened.
        EXPECT_FALSE(fileExists("photo1.bak"));
        EXPECT_FALSE(TApplication::instance()->terminateRequested());
        for (QWidget* window : QApplication::topLevelWidgets())
            EXPECT_TRUE(windowsBefore.contains(window) || window == &box || !window->isVisible())
                << window->metaObject()->className();
        checked = true;
        // Escape answers no, so B's neighbours and A itself stay in the store, as checked below.
        QTest::keyClick(&box, Qt::Key_Escape);
    });
    form.Button2->setFocus();
    QTest::keyClick(form.Button2, Qt::Key_Space);

    EXPECT_TRUE(checked);
    EXPECT_TRUE(form.Button3->isEnabled() && form.ComboBox1->isEnabled());
    EXPECT_EQ(form.focusWidget(), form.Button2);
    EXPECT_EQ(readFile("quillora.txt"), kStoreABC);
    EXPECT_FALSE(fileExists("photo1.bak"));
}

// A box opens on the screen that holds the window, wherever the user moved
// it (with two screens: window_test_two_screens).
TEST(WindowEndToEnd, aBoxOpensOnTheScreenThatHoldsTheWindow)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.size() < 2)
        GTEST_SKIP() << "one screen here";
    // Picks a screen that is not the primary one, since a box that ignored the window would most
    // likely open there.
    QScreen* other =
        screens.at(1) == QGuiApplication::primaryScreen() ? screens.at(0) : screens.at(1);
    ScratchDir directory;
    TForm1 form;
    startEndToEnd(form, kStoreABC, "A");
    form.move(other->availableGeometry().center() - form.rect().center());
    // A move is carried out by the window system and may take a while, so the box is opened only
    // once the window reports the other screen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.screen() == other; }));

    bool checked = false;
    onNextModalBox([&](QWidget& box) {
        EXPECT_EQ(box.screen(), other);
        // Judged by the centre of the frame; a border that reaches past the edge does no harm.
        EXPECT_TRUE(other->availableGeometry().contains(box.frameGeometry().center()));
        checked = true;
        QTest::keyClick(&box, Qt::Key_Escape);
    });
    form.Button2->click();
    EXPECT_TRUE(checked);
}

// A name longer than what the prompt lets type, put into the store by other
// means, is saved back in place under the very same name.
TEST(WindowEndToEnd, saveOfALongSelectedNameReplacesItInPlace)
{
    ScratchDir directory;
    const std::string longName(300, 'L');
    TForm1 form;
    // The fourth set has a name of 300 characters and is also the applied one, so the window
    // selects it at index 4 without any typing.
    startEndToEnd(form, kStoreABC + longName + ";" + kFlagsB + ";long\r\n", longName);
    ASSERT_EQ(form.ComboBox1->currentIndex(), 4);
    form.Edit1->setText(QStringLiteral("saved back"));

    onNextModalBox([](QWidget& prompt) {
        onNextModalBox([](QWidget& result) { QTest::keyClick(&result, Qt::Key_Return); });
        // Return alone accepts the proposal; typing would bring the prompt's own limit into play.
        QTest::keyClick(prompt.focusWidget(), Qt::Key_Return);
    });
    form.Button1->setFocus();
    QTest::keyClick(form.Button1, Qt::Key_Space);

    // Had the name been cut short on the way, the old line would remain and a new one would follow
    // it.
    EXPECT_EQ(readFile("quillora.txt"), kStoreABC + longName + ";" + kFlagsB + ";saved back\r\n");
}

// Another program removes the set while the window shows the list: picking
// it, or &OK on it, says so, reads the list again and shows the placeholder;
// nothing is applied.
TEST_F(WindowCommands, aSetRemovedByAnotherProgramIsNeitherShownNorApplied)
{
    const std::string withoutB = "A;" + kFlagsA + ";first\r\nC;" + std::string(34, '.') + ";\r\n";
    // The one box expected in both ways, word for word; comparing it with all the calls also rules
    // out an error box.
    const DialogCall told{"inform",
                          {"The configuration B is no longer stored. The list has been read "
                           "again.",
                           "Not found"}};
    // The two ways start from different sets: from A, one Down reaches the vanished B, while OK
    // needs B selected already.
    const struct {
        const char* what;
        const char* applied;
        std::function<void()> act;
    } ways[] = {
        {"picking it", "A", [this] { QTest::keyClick(form->ComboBox1, Qt::Key_Down); }},
        {"&OK on it", "B", [this] { form->Button3->click(); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        start(kStoreABC, way.applied);
        form->ComboBox1->setFocus();
        // An unsaved tick, which the return to the placeholder has to clear here.
        tick(5, true);
        const std::string host = readFile("APP/PHOTO1.ZAP");
        // Comes after the list was loaded, so the window still offers B.
        writeFile("quillora.txt", withoutB);
        dialogs.clearCalls();
        way.act();
        EXPECT_EQ(dialogs.calls(), std::vector<DialogCall>{told});
        EXPECT_EQ(entries(), (QStringList{kPlaceholder, QStringLiteral("A"), QStringLiteral("C")}));
        EXPECT_EQ(form->ComboBox1->currentIndex(), 0);
        EXPECT_EQ(flagsShown(), std::string(34, '.'));
        EXPECT_EQ(remarkShown(), "");
        EXPECT_FALSE(TApplication::instance()->terminateRequested());
        EXPECT_EQ(readFile("APP/PHOTO1.ZAP"), host);
        EXPECT_EQ(readFile("quillora.txt"), withoutB);
    }
}

// What the store cannot hold in a line never gets into the remark box, so
// SAVE never has to refuse the remark: a line break becomes a space, 0x1A and
// NUL go.
TEST_F(WindowCommands, aRemarkTakesNoLineBreakNorEndOfFileNorNulTypedOrPasted)
{
    start(kStoreABC, "");
    struct Case {
        const char* what;
        QString pasted;
        const char* remark;
    };
    // CR LF counts as one break and gives one space, while two CRs in a row give two: "x\r\ry\n"
    // becomes "x  y ". 0x1A and NUL leave no space behind. NUL is added as a QChar of its own
    // because a C string would end at it.
    const Case cases[] = {
        {"LF", QStringLiteral("a\nb"), "a b"},
        {"CR LF", QStringLiteral("first\r\nsecond\r\n"), "first second "},
        {"CR and LF apart", QStringLiteral("x\r\ry\n"), "x  y "},
        {"0x1A and NUL",
         QString::fromUtf8("p\x1A"
                           "q") +
             QChar(0) + QStringLiteral("r"),
         "pqr"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied first, so each case sees only its own paste.
        form->Edit1->clear();
        form->Edit1->setFocus();
        QGuiApplication::clipboard()->setText(c.pasted);
        QTest::keyClick(form->Edit1, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(remarkShown(), c.remark);
        // Typed, the same characters do nothing.
        for (const QChar typed : {QChar(0x0A), QChar(0x0D), QChar(0x1A), QChar(0)})
            QTest::sendKeyEvent(QTest::Click, form->Edit1, Qt::Key_unknown, QString(typed), {});
        // Unlike a pasted line break, a typed one does not even become a space.
        EXPECT_EQ(remarkShown(), c.remark);
    }
    // The remark of the last case, "pqr", is still in the box and is what gets saved.
    dialogs.answerName("New one");
    form->Button1->click();
    // Asked once means that the save was not refused and the prompt did not come back.
    EXPECT_EQ(dialogs.callsOf("askName").size(), 1u);
    EXPECT_EQ(dialogs.callsOf("inform"),
              (std::vector<DialogCall>{{"inform", {"Configuration saved", "Saved."}}}));
    EXPECT_NE(readFile("quillora.txt").find("New one;" + std::string(34, '.') + ";pqr\r\n"),
              std::string::npos);
}
