// When the window's handlers run: the list's change only on the user's
// selection, the activation once per run, and a failing handler shown once.
#include "app/TForm1.h"
#include "app/WindowBehaviour.h"
#include "gui/TApplication.h"
#include "platform/Errors.h"
#include "support/ScriptedDialogs.h"
#include "support/WindowTestSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace quillora;
using namespace quillora::test;

namespace {

void showActive(QWidget& window)
{
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

// The real list of the window, filled, with a second watch that counts the
// user's changes and notes the entry selected when each is reported.
class UserSelection : public testing::Test {
protected:
    void SetUp() override
    {
        // The store holds the listed sets, so that the window's own handler finds each.
        writeFile("quillora.txt",
                  "Alpha;\r\nBravo;\r\nCharlie;\r\nDelta;\r\nEcho;\r\nFoxtrot;\r\n");
        showActive(form);
        list = form.ComboBox1;
        list->clear();
        for (const char* name : {"Choose a configuration :", "Alpha", "Bravo", "Charlie", "Delta"})
            list->addItem(QLatin1String(name));
        onUserSelection(*list, [this] { seen.push_back(list->currentIndex()); });
        list->setFocus();
    }

    void pickInDroppedDownList(int index)
    {
        list->showPopup();
        QAbstractItemView* view = list->view();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));
        const QRect row = view->visualRect(list->model()->index(index, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, row.center());
        ASSERT_FALSE(view->isVisible());
    }

    ToolDirectory directory;
    ScriptedDialogs dialogs;
    TForm1 form;
    QComboBox* list = nullptr;
    std::vector<int> seen;
};

} // namespace

TEST_F(UserSelection, eachArrowKeyStepIsAChange)
{
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_End);
    QTest::keyClick(list, Qt::Key_Down); // already at the last entry
    QTest::keyClicks(list, QStringLiteral("b"));
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 1, 4, 2}));
}

TEST_F(UserSelection, aPickWithTheMouseIsAChangeUnlessTheEntryWasSelected)
{
    pickInDroppedDownList(3);
    pickInDroppedDownList(3);
    pickInDroppedDownList(0);
    EXPECT_EQ(seen, (std::vector<int>{3, 0}));
}

// In the dropped-down list each arrow step to another entry selects it and is
// a change; Enter, Esc or a click then adds none for that entry.
TEST_F(UserSelection, eachArrowStepInTheDroppedDownListIsAChange)
{
    struct Case {
        const char* what;
        std::vector<Qt::Key> keys;
        Qt::Key closing;
        std::vector<int> expected;
        int selected;
    };
    const Case cases[] = {
        {"Down twice, Enter", {Qt::Key_Down, Qt::Key_Down}, Qt::Key_Return, {1, 2}, 2},
        {"Down, Esc", {Qt::Key_Down}, Qt::Key_Escape, {1}, 1},
        {"End, Home, Page Down",
         {Qt::Key_End, Qt::Key_Home, Qt::Key_PageDown},
         Qt::Key_Return,
         {4, 0, 4},
         4},
        {"Up at the first entry, Enter", {Qt::Key_Up}, Qt::Key_Return, {}, 0},
        // The one case with a letter: letters typed quickly make one search.
        {"Down, type-ahead D, Esc", {Qt::Key_Down, Qt::Key_D}, Qt::Key_Escape, {1, 4}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        list->setCurrentIndex(0);
        seen.clear();
        list->showPopup();
        QAbstractItemView* view = list->view();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));
        for (const Qt::Key key : c.keys)
            QTest::keyClick(view, key);
        EXPECT_TRUE(view->isVisible());
        EXPECT_EQ(seen, c.expected);
        QTest::keyClick(view, c.closing);
        EXPECT_FALSE(view->isVisible());
        EXPECT_EQ(seen, c.expected);
        EXPECT_EQ(list->currentIndex(), c.selected);
    }
}

TEST_F(UserSelection, theMouseOverTheDroppedDownListIsNoChangeUntilItClicks)
{
    list->showPopup();
    QAbstractItemView* view = list->view();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));
    const QRect row = view->visualRect(list->model()->index(3, 0));
    QTest::mouseMove(view->viewport(), row.center());
    view->setCurrentIndex(list->model()->index(3, 0)); // as hovering does
    EXPECT_TRUE(seen.empty());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_EQ(seen, std::vector<int>{3});
}

TEST_F(UserSelection, codeThatFillsEmptiesOrSelectsIsNoChange)
{
    list->setCurrentIndex(3);
    list->clear();
    list->addItem(QStringLiteral("Choose a configuration :"));
    list->addItems({QStringLiteral("Echo"), QStringLiteral("Foxtrot")});
    list->setCurrentIndex(2);
    list->setCurrentIndex(0);
    EXPECT_TRUE(seen.empty());
    // And a user change after the code's own one is seen as such.
    list->setCurrentIndex(2);
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(seen, std::vector<int>{1});
}

TEST(FirstActivation, runsOnceAlthoughTheWindowIsActivatedAgain)
{
    ToolDirectory directory;
    ScriptedDialogs dialogs;
    TForm1 form;
    int runs = 0;
    onFirstActivation(form, [&] {
        ++runs;
        EXPECT_TRUE(form.isActiveWindow());
    });
    EXPECT_EQ(runs, 0);
    showActive(form);
    EXPECT_EQ(runs, 1);

    QWidget other;
    showActive(other);
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.hide();
    showActive(form);
    EXPECT_EQ(runs, 1);
}

TEST(FailureDisplay, aFailureInAHandlerIsShownOnceAndTheWindowStaysUsable)
{
    ToolDirectory directory;
    ScriptedDialogs dialogs;
    TForm1 form;
    showActive(form);
    dialogs.clearCalls();

    dialogs.failNextCall(std::make_exception_ptr(EInOutError(2)));
    QTest::mouseClick(form.Button5, Qt::LeftButton);
    const std::string title = TApplication::instance()->title();
    EXPECT_NE(title, "Quillora");
    EXPECT_EQ(dialogs.calls(),
              (std::vector<DialogCall>{{"showHelp", {"quillora.hlp"}},
                                       {"showError", {"Fichier introuvable.", title}}}));

    // The rest of the handler did not run, and the window works on.
    dialogs.clearCalls();
    QTest::keyClick(form.Edit1, Qt::Key_A);
    QTest::keyClick(form.Edit1, Qt::Key_F1);
    EXPECT_EQ(form.Edit1->text(), QStringLiteral("a"));
    EXPECT_EQ(dialogs.callsOf("showHelp").size(), 1u);
    EXPECT_EQ(dialogs.callsOf("runHelpMacro").size(), 1u);
    EXPECT_TRUE(dialogs.callsOf("showError").empty());
}

TEST(FailureDisplay, aFailureDuringTheFirstActivationIsShownOnceAndNotAgain)
{
    ToolDirectory directory;
    ScriptedDialogs dialogs;
    TForm1 form;
    onFirstActivation(form, [] { TApplication::runHandler([] { throw EInOutError(2); }); });
    showActive(form);
    QWidget other;
    showActive(other);
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    EXPECT_EQ(dialogs.callsOf("showError").size(), 1u);
}
