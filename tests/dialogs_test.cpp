// The real boxes and the help viewer, driven through a timer while they run
// their own event loop.
#include "gui/HelpViewer.h"
#include "gui/MessageBox.h"
#include "gui/NamePrompt.h"
#include "gui/QtDialogs.h"
#include "gui/TApplication.h"
#include "support/ModalBox.h"
#include "support/TestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <gtest/gtest.h>

#include <filesystem>

using namespace quillora;
using namespace quillora::test;

namespace {

// Runs the real prompt and gives what it returned: the name, or nothing when it was cancelled. The
// action must end the prompt itself, by a key, a click or a close, since askName comes back only
// then.
std::optional<std::string> askName(std::function<void(NamePrompt&)> action,
                                   const std::string& initialName = "Config1")
{
    // Set up before the prompt opens, because the call below blocks in the prompt's own event
    // loop. The cast to a reference throws if the box that comes up is of another type.
    onNextModalBox([action](QWidget& box) { action(dynamic_cast<NamePrompt&>(box)); });
    return QtDialogs().askName("Entry box.", "Save as ?", initialName);
}

// Types text as the keyboard does, any character (QTest::keyClicks takes ASCII only).
void type(QWidget* widget, const QString& text)
{
    // Each character goes as a press and a release under an unknown key code, so the edit box has
    // only the text to go by. The loop takes UTF-16 units, so a character beyond U+FFFF would
    // arrive as two halves.
    for (QChar character : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(character), {});
}

} // namespace

TEST(NamePrompt, startsWithTheInitialNameSelectedAndGivesItOnEnter)
{
    const auto name = askName([](NamePrompt& prompt) {
        EXPECT_EQ(prompt.windowTitle(), QStringLiteral("Entry box."));
        EXPECT_EQ(prompt.findChild<QLabel*>()->text(), QStringLiteral("Save as ?"));
        EXPECT_EQ(prompt.nameEdit()->text(), QStringLiteral("Config1"));
        EXPECT_EQ(prompt.nameEdit()->selectedText(), QStringLiteral("Config1"));
        EXPECT_EQ(prompt.focusWidget(), prompt.nameEdit());
        EXPECT_EQ(prompt.nameEdit()->maxLength(), 255);
        EXPECT_TRUE(prompt.okButton()->isDefault());
        EXPECT_EQ(prompt.cancelButton()->text(), QStringLiteral("Annuler"));
        // The layout is checked by relations, not by pixels, so it holds under any style: OK left
        // of Annuler, both on one row, that row below the edit box.
        EXPECT_LT(prompt.okButton()->x(), prompt.cancelButton()->x());
        EXPECT_EQ(prompt.okButton()->y(), prompt.cancelButton()->y());
        EXPECT_GT(prompt.okButton()->y(), prompt.nameEdit()->y());
        EXPECT_FALSE(prompt.windowFlags() & Qt::WindowMinMaxButtonsHint);
        // Equal minimum and maximum sizes mean that the user cannot resize the prompt.
        EXPECT_EQ(prompt.minimumSize(), prompt.maximumSize());
        // A screen reader names the edit box by the caption above it.
        EXPECT_EQ(QAccessible::queryAccessibleInterface(prompt.nameEdit())->text(QAccessible::Name),
                  QStringLiteral("Save as ?"));
        EXPECT_EQ(prompt.findChild<QLabel*>()->buddy(), prompt.nameEdit());
        QTest::keyClick(prompt.nameEdit(), Qt::Key_Return);
    });
    EXPECT_EQ(name, "Config1");
}

// Text enters the edit box as Unicode and leaves as single bytes: U+00E9, typed from the UTF-8
// pair C3 A9, comes back as E9, and U+00B0 as B0.
TEST(NamePrompt, typingReplacesTheSelectedNameAndKeepsItsBytes)
{
    const auto name = askName([](NamePrompt& prompt) {
        // The literal is cut before the 1 because a hex escape takes in every hex digit that
        // follows: \xB01 would be read as one number.
        type(prompt.nameEdit(), QString::fromUtf8("Caf\xC3\xA9 n\xC2\xB0"
                                                  "1"));
        type(prompt.nameEdit(), QString::fromUtf8("\xCE\xA9")); // no byte: refused
        QTest::mouseClick(prompt.okButton(), Qt::LeftButton);
    });
    EXPECT_EQ(name, "Caf\xE9 n\xB0"
                    "1");
}

TEST(NamePrompt, takesAtMost255Characters)
{
    // The first key replaces the selected initial name, so the limit counts typed characters
    // alone: of 300, the first 255 stay and the other 45 are dropped.
    const auto name = askName([](NamePrompt& prompt) {
        QTest::keyClicks(prompt.nameEdit(), QString(300, QLatin1Char('n')));
        QTest::keyClick(prompt.nameEdit(), Qt::Key_Enter);
    });
    EXPECT_EQ(name, std::string(255, 'n'));
}

TEST(NamePrompt, enterPressesTheFocusedButtonOrOkFromTheEditBox)
{
    struct Case {
        const char* what;
        std::function<QWidget*(NamePrompt&)> focus;
        bool accepted;
    };
    const Case cases[] = {
        {"edit box", [](NamePrompt& p) -> QWidget* { return p.nameEdit(); }, true},
        {"OK", [](NamePrompt& p) -> QWidget* { return p.okButton(); }, true},
        {"Annuler", [](NamePrompt& p) -> QWidget* { return p.cancelButton(); }, false},
    };
    for (const Case& c : cases) {
        // Key_Return is the main Enter key and Key_Enter the one on the keypad; both must act
        // alike on each of the three widgets.
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            SCOPED_TRACE(c.what);
            // Capturing c and key by reference works because the action runs inside askName, while
            // both are still alive.
            const auto name = askName([&](NamePrompt& prompt) {
                QWidget* focused = c.focus(prompt);
                focused->setFocus();
                QTest::keyClick(focused, key);
            });
            // Only the presence of a name matters here, as the edit box still holds the initial
            // one in every case.
            EXPECT_EQ(name.has_value(), c.accepted);
        }
    }
}

TEST(NamePrompt, aLongerInitialNameComesWholeAndTypingCannotLengthenIt)
{
    // 300 characters exceed the limit of 255 that the edit box has for typing, so this name would
    // be cut to 255 if that limit applied to it.
    const std::string initial(300, 'x');
    const auto name = askName(
        [](NamePrompt& prompt) {
            EXPECT_EQ(prompt.nameEdit()->text().size(), 300);
            // End drops the selection and puts the cursor after the last character. Without it the
            // first typed letter would replace the whole name instead of trying to lengthen it.
            QTest::keyClick(prompt.nameEdit(), Qt::Key_End);
            QTest::keyClicks(prompt.nameEdit(), QStringLiteral("more"));
            QTest::keyClick(prompt.nameEdit(), Qt::Key_Return);
        },
        initial);
    EXPECT_EQ(name, initial);
}

TEST(NamePrompt, isLeftWithoutANameThroughAnnulerEscOrTheCloseBox)
{
    const std::function<void(NamePrompt&)> ways[] = {
        [](NamePrompt& prompt) { QTest::mouseClick(prompt.cancelButton(), Qt::LeftButton); },
        [](NamePrompt& prompt) { QTest::keyClick(prompt.nameEdit(), Qt::Key_Escape); },
        [](NamePrompt& prompt) { prompt.close(); },
    };
    for (const auto& way : ways) {
        const auto name = askName([&](NamePrompt& prompt) {
            // The text is changed first, so that leaving the prompt is shown to discard an edited
            // name as well as an untouched one.
            QTest::keyClicks(prompt.nameEdit(), QStringLiteral("Other"));
            way(prompt);
        });
        EXPECT_EQ(name, std::nullopt);
    }
}

TEST(MessageBoxes, confirmationHasOkAsDefaultAndCancelAndNoIcon)
{
    for (const auto& [key, expected] : {std::pair{Qt::Key_Return, true}, {Qt::Key_Escape, false}}) {
        // key = key makes a variable of the lambda's own from the structured binding, which C++17
        // does not let a lambda capture by name.
        onNextModalBox([key = key](QWidget& widget) {
            auto& box = dynamic_cast<MessageBox&>(widget);
            EXPECT_EQ(box.windowTitle(), QStringLiteral("Deletion ?"));
            // The message is passed below with the single byte E9 and must show as the one
            // character that UTF-8 writes as C3 A9.
            EXPECT_EQ(box.text(), QString::fromUtf8("Please confirm deletion of Caf\xC3\xA9"));
            EXPECT_EQ(box.icon(), MessageBox::Icon::None);
            EXPECT_EQ(box.okButton()->text(), QStringLiteral("OK"));
            // A failed ASSERT_NE leaves only this lambda, not the test, and does so before the
            // null pointer would be used on the next line.
            ASSERT_NE(box.cancelButton(), nullptr);
            EXPECT_EQ(box.cancelButton()->text(), QStringLiteral("Cancel"));
            EXPECT_TRUE(box.okButton()->isDefault());
            EXPECT_FALSE(box.windowFlags() & Qt::WindowMinMaxButtonsHint);
            EXPECT_EQ(box.minimumSize(), box.maximumSize());
            // Apart, whatever spacing the style gives.
            EXPECT_GE(box.cancelButton()->geometry().left() - box.okButton()->geometry().right(),
                      8);
            // The key goes to the box and not to a button, so it is the box that must turn Return
            // into its default button and Esc into a cancel.
            QTest::keyClick(&box, key);
        });
        EXPECT_EQ(QtDialogs().confirm("Please confirm deletion of Caf\xE9", "Deletion ?"),
                  expected);
    }
}

// Only the act button acts: Enter, Esc and the close box keep things as they are.
TEST(MessageBoxes, questionKeepsByDefault)
{
    const struct {
        const char* what;
        // Each way ends the box by itself. acted is what choose must then return: true for the
        // first of the two button captions passed, false for the second.
        std::function<void(MessageBox&)> answer;
        bool acted;
    } ways[] = {
        {"Enter", [](MessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); }, false},
        {"Esc", [](MessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); }, false},
        {"close box", [](MessageBox& box) { box.close(); }, false},
        {"act", [](MessageBox& box) { QTest::mouseClick(box.okButton(), Qt::LeftButton); }, true},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        onNextModalBox([&](QWidget& widget) {
            auto& box = dynamic_cast<MessageBox&>(widget);
            EXPECT_EQ(box.windowTitle(), QStringLiteral("Changed"));
            EXPECT_EQ(box.text(), QString::fromUtf8("Caf\xC3\xA9 changed"));
            EXPECT_EQ(box.icon(), MessageBox::Icon::Warning);
            EXPECT_EQ(box.okButton()->text(), QStringLiteral("Replace"));
            ASSERT_NE(box.cancelButton(), nullptr);
            EXPECT_EQ(box.cancelButton()->text(), QStringLiteral("Keep theirs"));
            // The button that changes nothing is both the default and the focused one, which is
            // why a bare Enter gives false here while it gives true in the confirmation.
            EXPECT_TRUE(box.cancelButton()->isDefault());
            EXPECT_FALSE(box.okButton()->isDefault());
            EXPECT_EQ(box.focusWidget(), box.cancelButton());
            way.answer(box);
        });
        EXPECT_EQ(QtDialogs().choose("Caf\xE9 changed", "Changed", "Replace", "Keep theirs"),
                  way.acted);
    }
}

TEST(MessageBoxes, resultBoxHasOneOkAndErrorBoxTheStopIcon)
{
    // Both boxes get the same text and title, so the icon is the one difference expected between
    // them. The error box is given an empty detail, which must leave it as plain as the other.
    const struct {
        MessageBox::Icon icon;
        std::function<void(QtDialogs&)> show;
    } boxes[] = {
        {MessageBox::Icon::None, [](QtDialogs& d) { d.inform("Configuration saved", "Saved."); }},
        {MessageBox::Icon::Stop,
         [](QtDialogs& d) { d.showError("Configuration saved", "Saved.", {}); }},
    };
    for (const auto& expected : boxes) {
        onNextModalBox([&](QWidget& widget) {
            auto& box = dynamic_cast<MessageBox&>(widget);
            EXPECT_EQ(box.windowTitle(), QStringLiteral("Saved."));
            EXPECT_EQ(box.text(), QStringLiteral("Configuration saved"));
            EXPECT_EQ(box.icon(), expected.icon);
            // With no second button there is nothing to choose, and neither call returns an answer
            // to check.
            EXPECT_EQ(box.cancelButton(), nullptr);
            QTest::keyClick(&box, Qt::Key_Return);
        });
        QtDialogs dialogs;
        expected.show(dialogs);
    }
}

// The detail comes below the text, which stays as without it, and the box
// grows to hold it; none is shown where there is none.
TEST(MessageBoxes, errorBoxShowsADetailBelowItsText)
{
    // toStdString gives UTF-8, and the box must read the detail as UTF-8 too. That differs from
    // the texts of the other boxes, where one byte such as E9 stands for one character.
    const QString path = QStringLiteral("Not found: /home/jos\u00e9/host/quillora.txt");
    // Outlives the passes of the loop: the first, without a detail, stores its size here and the
    // second compares with it. The empty detail must therefore stay first in the list.
    QSize plain;
    for (const std::string& detail : {std::string(), path.toStdString()}) {
        onNextModalBox([&](QWidget& widget) {
            auto& box = dynamic_cast<MessageBox&>(widget);
            EXPECT_EQ(box.text(), QStringLiteral("Fichier introuvable."));
            EXPECT_EQ(box.detail(), QString::fromStdString(detail));
            if (detail.empty()) {
                plain = box.size();
            } else {
                // Both labels are found by object name, since the box holds more than one QLabel
                // and a search by type alone could give either.
                const QWidget* shown = box.findChild<QLabel*>(QStringLiteral("detail"));
                const QWidget* text = box.findChild<QLabel*>(QStringLiteral("text"));
                ASSERT_NE(shown, nullptr);
                EXPECT_GT(shown->y(), text->y());
                EXPECT_GT(box.height(), plain.height());
            }
            QTest::keyClick(&box, Qt::Key_Return);
        });
        QtDialogs().showError("Fichier introuvable.", "Quillora", detail);
    }
}

// The real chooser: a directory, with the caption as its title, or nothing when cancelled.
TEST(FolderChooser, givesTheDirectoryChosenOrNothing)
{
    ScratchDir directory;
    // The relative name lands in the scratch directory, which is the working directory while that
    // object lives; the expected result below relies on this.
    std::filesystem::create_directory("host");
    for (const bool choose : {true, false}) {
        onNextModalBox([&](QWidget& widget) {
            auto& chooser = dynamic_cast<QFileDialog&>(widget);
            EXPECT_EQ(chooser.windowTitle(), QStringLiteral("Where is it?"));
            EXPECT_EQ(chooser.fileMode(), QFileDialog::Directory);
            // Done in both passes, so when the chooser is cancelled a directory was there to give
            // and only Esc explains the empty result.
            chooser.setDirectory(QString::fromStdString(directory.path() + "/host"));
            // QFileDialog::accept() is protected but QDialog's is public, so the call goes through
            // the base class and, being virtual, still runs the chooser's own version.
            if (choose)
                static_cast<QDialog&>(chooser).accept(); // as its Choose button does
            else
                QTest::keyClick(&chooser, Qt::Key_Escape);
        });
        EXPECT_EQ(QtDialogs().askDirectory("Where is it?"),
                  choose ? std::optional(directory.path() + "/host") : std::nullopt);
    }
}

TEST(HelpViewer, saysItselfWhenTheHelpFileIsMissing)
{
    // A fresh directory holds no help file, which makes the lookup fail.
    ScratchDir dir;
    QtDialogs dialogs;
    // Stays false if no box comes up at all, so the check at the end also catches a viewer that
    // fails silently.
    bool told = false;
    onNextModalBox([&](QWidget& box) {
        // The object name is tested first: && then skips the cast, which would throw, for a box
        // that does not bear this name.
        told = box.objectName() == QStringLiteral("HelpFileMissing") &&
               dynamic_cast<MessageBox&>(box).text().contains(QStringLiteral("quillora.hlp"));
        QTest::keyClick(&box, Qt::Key_Return);
    });
    EXPECT_FALSE(dialogs.showHelp("quillora.hlp"));
    EXPECT_TRUE(told);
}

TEST(HelpViewer, showsTheHelpFileOfTheWorkingDirectoryAndRunsJumpId)
{
    ScratchDir dir;
    // The page carries what the checks below look for: a title for the window, a byte E9 that must
    // show as one accented character, and an anchor to jump to.
    writeFile("quillora.hlp", "<html><head><title>Test help</title></head><body>"
                              "<p>Caf\xE9</p><a name=\"keys\">Keys</a></body></html>");
    HelpViewer viewer;
    ASSERT_TRUE(viewer.showContents("quillora.hlp"));
    EXPECT_TRUE(viewer.isVisible());
    EXPECT_EQ(viewer.windowTitle(), QStringLiteral("Test help"));
    EXPECT_TRUE(viewer.browser()->toPlainText().contains(QString::fromUtf8("Caf\xC3\xA9")));
    // An empty topic is accepted as well as the name of an anchor in the page. A macro other than
    // JumpID gives false.
    EXPECT_TRUE(viewer.runMacro("quillora.hlp", "JumpID(\"\", \"\")"));
    EXPECT_TRUE(viewer.runMacro("quillora.hlp", "JumpID(\"\", \"keys\")"));
    EXPECT_FALSE(viewer.runMacro("quillora.hlp", "ExecFile(\"rm\")"));

    // Written over the same name while the viewer is open, so the second showContents must read
    // the file again. Without HTML at its start the text is shown as it stands: <text> stays
    // visible, CR LF becomes one line end, and the title falls back to the file name.
    writeFile("quillora.hlp", "Plain <text> help\r\n");
    ASSERT_TRUE(viewer.showContents("quillora.hlp"));
    EXPECT_EQ(viewer.browser()->toPlainText(), QStringLiteral("Plain <text> help\n"));
    EXPECT_EQ(viewer.windowTitle(), QStringLiteral("quillora.hlp"));
}

// A help file made to crash or freeze the text layout (the working directory,
// where it is looked for first, may be shared) is shown as plain text.
TEST(HelpViewer, showsAHelpFileTooDeepForTheLayoutAsPlainText)
{
    std::string tables = "<html><body>";
    // No tag is closed, so each pass opens a table inside the cell of the one before, 3000 deep;
    // the lists below nest 20000 deep in the same way.
    for (int i = 0; i < 3000; ++i)
        tables += "<table><tr><td>";
    tables += "deep";
    std::string lists = "<html><body>";
    for (int i = 0; i < 20000; ++i)
        lists += "<ul><li>";
    lists += "deep";
    for (const std::string& hostile : {tables, lists}) {
        ScratchDir dir;
        writeFile("quillora.hlp", hostile);
        HelpViewer viewer;
        ASSERT_TRUE(viewer.showContents("quillora.hlp"));
        // Seeing the tags themselves in the text proves that the page was not laid out as HTML,
        // which would have consumed them.
        EXPECT_TRUE(viewer.browser()->toPlainText().startsWith(QStringLiteral("<html><body>")));
    }
}

// Owned by the main window, the prompt and the boxes are transient for it:
// no task-bar entry of their own, never lost behind it. The close box answers
// as Cancel does.
TEST(MessageBoxes, promptAndBoxesBelongToTheMainWindowAndCloseAsCancel)
{
    QWidget mainWindow;
    // Kept so that the last line can put it back: the main window set here is a local object, and
    // the application must not go on pointing to it after the test.
    QWidget* before = TApplication::mainWindow();
    TApplication::setMainWindow(&mainWindow);
    QWidget* owner = nullptr;
    // Shared by all three boxes. It notes the parent while the box is open, since the box itself
    // is out of reach once the call has returned.
    const auto closeIt = [&](QWidget& box) {
        owner = box.parentWidget();
        EXPECT_TRUE(box.isWindow());
        box.close();
    };
    onNextModalBox(closeIt);
    EXPECT_EQ(QtDialogs().askName("Entry box.", "Save as ?", "Config1"), std::nullopt);
    EXPECT_EQ(owner, &mainWindow);
    // Cleared before each further box; otherwise the parent noted for the previous one would let
    // the check pass even if this box had none or never came up.
    owner = nullptr;
    // Given again for each box, as one call covers only the next box to open.
    onNextModalBox(closeIt);
    EXPECT_FALSE(QtDialogs().confirm("Please confirm deletion of A", "Deletion ?"));
    EXPECT_EQ(owner, &mainWindow);
    owner = nullptr;
    onNextModalBox(closeIt);
    QtDialogs().inform("Configuration saved", "Saved.");
    EXPECT_EQ(owner, &mainWindow);
    TApplication::setMainWindow(before);
}
