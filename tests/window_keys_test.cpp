// The keyboard of the window: tab order, first focus, Enter and Escape, access
// keys and F1.
#include "app/TForm1.h"
#include "support/ScriptedDialogs.h"
#include "support/WindowTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

using namespace quillora;
using namespace quillora::test;

namespace {

// The requests that opening the help contents makes, in this order: the name of the call, then its
// arguments. The tests compare them with what ScriptedDialogs has recorded.
const DialogCall kShowHelp{"showHelp", {"quillora.hlp"}};
const DialogCall kContentsMacro{"runHelpMacro", {"quillora.hlp", "JumpID(\"\", \"\")"}};

// Googletest builds a new fixture for each test, so no focus, text or recorded call passes from
// one test to the next.
class WindowKeys : public testing::Test {
protected:
    void SetUp() override
    {
        form.show();
        form.activateWindow();
        // Without an active window no widget has the focus and press() would have no target. A
        // failed ASSERT in SetUp also keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        // Drops whatever was recorded while the window opened, so that the tests can compare the
        // whole list.
        dialogs.clearCalls();
    }

    // Gives a word for a lost focus instead of dereferencing null, so a comparison fails with a
    // readable name.
    static std::string focusName()
    {
        const QWidget* focus = QApplication::focusWidget();
        return focus == nullptr ? "(none)" : focus->objectName().toStdString();
    }

    // Sends a key to the control with the focus, as the keyboard does.
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Looks up the focus anew for each key, so a key after Tab goes to the control that Tab
        // reached. Some widget must have the focus.
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    }

    // The form comes last, so it is built after the directory and the dialogs and destroyed before
    // them.
    ToolDirectory directory;
    ScriptedDialogs dialogs;
    TForm1 form;
};

} // namespace

TEST_F(WindowKeys, focusStartsOnOkAndTabVisitsTheControlsInOrder)
{
    std::vector<std::string> expected = {"Button3",   "Button4", "Button5",
                                         "ComboBox1", "Button1", "Button2"};
    for (int n = 1; n <= 34; ++n) {
        // CheckBox14 is left out here because Tab reaches it only after the remark box.
        if (n != 14)
            expected.push_back("CheckBox" + std::to_string(n));
    }
    // The closing Button3 shows that Tab wraps round to the start.
    expected.insert(expected.end(), {"Edit1", "CheckBox14", "Button3"});

    std::vector<std::string> visited = {focusName()};
    // Starts at 1 because the first entry is the focus on opening, which needs no key: 42 entries
    // take 41 presses.
    for (std::size_t i = 1; i < expected.size(); ++i) {
        press(Qt::Key_Tab);
        visited.push_back(focusName());
    }
    EXPECT_EQ(visited, expected);

    // The focus is on Button3 again, so one step back wraps to the last control.
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focusName(), "CheckBox14");
}

TEST_F(WindowKeys, enterAndSpacePressOnlyTheFocusedButtonAndEscapeDoesNothing)
{
    QSignalSpy ok(form.Button3, &QPushButton::clicked);
    QSignalSpy cancel(form.Button4, &QPushButton::clicked);
    // Key_Return is the main Enter key and Key_Enter the one on the keypad; with Space that makes
    // the three clicks counted below.
    press(Qt::Key_Return);
    press(Qt::Key_Enter);
    press(Qt::Key_Space);
    EXPECT_EQ(ok.count(), 3);

    // Neither in the remark box nor on a check box has Enter a button to press.
    form.Edit1->setFocus();
    press(Qt::Key_Return);
    form.CheckBox1->setFocus();
    press(Qt::Key_Return);
    press(Qt::Key_Escape);
    form.Button3->setFocus();
    press(Qt::Key_Escape);
    // Still 3: the Enter keys pressed in the remark box and on CheckBox1 reached no button.
    EXPECT_EQ(ok.count(), 3);
    EXPECT_EQ(cancel.count(), 0);
    EXPECT_FALSE(form.CheckBox1->isChecked());
    EXPECT_TRUE(form.isVisible());
}

TEST_F(WindowKeys, accessKeysPressTheirButtons)
{
    QSignalSpy ok(form.Button3, &QPushButton::clicked);
    QSignalSpy cancel(form.Button4, &QPushButton::clicked);
    form.CheckBox5->setFocus();
    // Alt+letter shows the button pressed for a moment before it acts.
    press(Qt::Key_O, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ok.count() == 1; }));
    press(Qt::Key_C, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return cancel.count() == 1; }));
    press(Qt::Key_H, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialogs.callsOf("showHelp").size() == 1; }));

    // The letter alone, on a control that takes no letters.
    form.CheckBox5->setFocus();
    press(Qt::Key_O);
    // The second click, after the one from Alt+O. It is counted without a wait, as a letter alone
    // acts at once.
    EXPECT_EQ(ok.count(), 2);
    press(Qt::Key_H, Qt::ShiftModifier);
    EXPECT_EQ(dialogs.callsOf("showHelp").size(), 2u);

    // In the remark box a letter is text; other letters press nothing.
    form.Edit1->setFocus();
    press(Qt::Key_O);
    EXPECT_EQ(form.Edit1->text(), QStringLiteral("o"));
    form.Button4->setFocus();
    // S and D begin SAVE and DELETE, but those captions have no ampersand and so no access key.
    press(Qt::Key_S);
    press(Qt::Key_D);
    // A press that must not happen cannot be waited for, so a delayed one gets 50 ms to show
    // itself before the counts are read.
    QTest::qWait(50);
    EXPECT_EQ(focusName(), "Button4");
    EXPECT_EQ(ok.count(), 2);
    EXPECT_EQ(cancel.count(), 1);
}

TEST_F(WindowKeys, f1AloneOpensTheHelpContentsWhereverTheFocusIs)
{
    // Four kinds of control that treat keys differently; F1 has to get past each of them.
    for (QWidget* focus : std::initializer_list<QWidget*>{form.Button3, form.Edit1, form.ComboBox1,
                                                          form.CheckBox20}) {
        SCOPED_TRACE(focus->objectName().toStdString());
        dialogs.clearCalls();
        focus->setFocus();
        press(Qt::Key_F1);
        EXPECT_EQ(dialogs.calls(), (std::vector<DialogCall>{kShowHelp, kContentsMacro}));

        dialogs.clearCalls();
        // With a modifier the key is a different key sequence, so the list has to stay empty.
        press(Qt::Key_F1, Qt::ShiftModifier);
        press(Qt::Key_F1, Qt::ControlModifier);
        press(Qt::Key_F1, Qt::AltModifier);
        EXPECT_TRUE(dialogs.calls().empty());
    }
}

TEST_F(WindowKeys, helpButtonMakesTheSameRequestsAsF1AndNoMacroWhenHelpIsMissing)
{
    QTest::mouseClick(form.Button5, Qt::LeftButton);
    EXPECT_EQ(dialogs.calls(), (std::vector<DialogCall>{kShowHelp, kContentsMacro}));

    dialogs.clearCalls();
    // With the help file not found, the first request fails and the macro must not follow it.
    dialogs.setHelpFound(false);
    press(Qt::Key_F1);
    EXPECT_EQ(dialogs.calls(), std::vector<DialogCall>{kShowHelp});
}

// A letter that the store cannot hold stays out of the remark box, typed or
// pasted, but not in silence: a note by the box names it.
TEST_F(WindowKeys, aLetterThatCannotBeStoredIsRefusedWithANote)
{
    form.Edit1->setFocus();
    QTest::keyClick(form.Edit1, Qt::Key_A);
    // Key code 0 with the letter as its text, as this letter has no key that QTest could click.
    // The box sees only the text.
    QKeyEvent typed(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("\u0141"));
    QApplication::sendEvent(form.Edit1, &typed);
    QTest::keyClick(form.Edit1, Qt::Key_B);
    // The letters before and after the refused one are kept, so a refusal neither clears the box
    // nor blocks further typing.
    EXPECT_EQ(form.Edit1->text(), QStringLiteral("ab"));
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_TRUE(QToolTip::text().startsWith(QStringLiteral("\u201C\u0141\u201D cannot be stored")))
        << QToolTip::text().toStdString();
    // This character takes two UTF-16 units. The note has to quote the pair as one character, not
    // half of it.
    form.Edit1->insert(QStringLiteral("\U0001F4F7"));
    EXPECT_EQ(form.Edit1->text(), QStringLiteral("ab"));
    EXPECT_TRUE(QToolTip::text().startsWith(QStringLiteral("\u201C\U0001F4F7\u201D")));
}
