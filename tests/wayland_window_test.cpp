// The window, the prompt and a box as Wayland surfaces: maximised, full
// screen, minimised and closed by request, each keeps the program running.
// A surface that does not take the size a compositor configures is a protocol
// error that ends the program, so getting to the end is the test.
// Run by tests/wayland_test.sh under a headless weston.
#include "app/TForm1.h"
#include "gui/FixedFrame.h"
#include "gui/QtDialogs.h"
#include "support/ModalBox.h"
#include "support/ScriptedDialogs.h"
#include "support/WindowTestSupport.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

using namespace quillora;
using namespace quillora::test;

namespace {

constexpr int kCompositorBound = 60000; // milliseconds

// Asks for each state the compositor could give a surface, waits until the
// compositor has answered it, and brings the window back.
void throughEveryState(QWidget& window, QSize drawnSize)
{
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (const Qt::WindowState state : {Qt::WindowMaximized, Qt::WindowFullScreen}) {
        bool grown = false;
        window.setWindowState(state);
        // Taken once the compositor's size has come; then it asks to be normal.
        // A bound for a loaded machine (two round trips to the compositor took
        // over 10 s at a load of 12): only a failure waits that long.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                grown = grown || window.width() > drawnSize.width();
                return grown && window.size() == drawnSize;
            },
            kCompositorBound))
            << "state " << state << ", size " << window.width() << "x" << window.height();
        // Fixed again, so that the compositor sees a window of one size.
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return window.maximumSize() == drawnSize; }, kCompositorBound))
            << "state " << state;
    }
    window.setWindowState(Qt::WindowMinimized);
    window.setWindowState(Qt::WindowNoState);
    window.show();
    // A round trip to the compositor, so that any protocol error has come.
    QTest::qWait(0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_GE(window.width(), drawnSize.width());
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
}

} // namespace

TEST(Wayland, theWindowIsWaylandsAndTakesEveryStateTheCompositorGives)
{
    ASSERT_TRUE(onWayland()) << QGuiApplication::platformName().toStdString();
    ToolDirectory directory;
    ScriptedDialogs dialogs;
    TForm1 form;
    form.show();
    throughEveryState(form, QSize(598, 247));
    EXPECT_EQ(form.Button3->pos(), QPoint(208, 217));
}

TEST(Wayland, thePromptAndABoxTakeEveryStateAndCloseAsCancel)
{
    ToolDirectory directory;
    TForm1 form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const auto throughStatesThenClose = [](QWidget& box) {
        throughEveryState(box, box.minimumSize());
        box.close();
    };
    onNextModalBox(throughStatesThenClose);
    EXPECT_EQ(QtDialogs().askName("Entry box.", "Save as ?", "Config1"), std::nullopt);
    onNextModalBox(throughStatesThenClose);
    EXPECT_FALSE(QtDialogs().confirm("Please confirm deletion of A", "Deletion ?"));
    onNextModalBox(throughStatesThenClose);
    QtDialogs().showError("Fichier introuvable.", "Quillora", {});
}

// A compositor that gives the main window the focus puts it above the prompt,
// and a client cannot raise a surface: the prompt is mapped anew, which
// brings it above with the focus, and keeps what was typed and its answer.
TEST(Wayland, thePromptComesBackWhenTheMainWindowIsActivatedWithWhatWasTyped)
{
    ToolDirectory directory;
    TForm1 form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    bool shownAgain = false;
    onNextModalBox([&](QWidget& prompt) {
        prompt.findChild<QLineEdit*>(QStringLiteral("name"))->setText(QStringLiteral("Kept"));
        QApplication::setActiveWindow(&form);
        EXPECT_FALSE(prompt.isVisible());
        onNextModalBox([&shownAgain, first = &prompt](QWidget& again) {
            shownAgain = &again == first;
            again.findChild<QPushButton*>(QStringLiteral("ok"))->click();
        });
    });
    EXPECT_EQ(QtDialogs().askName("Entry box.", "Save as ?", "Config1"), "Kept");
    EXPECT_TRUE(shownAgain);
}
