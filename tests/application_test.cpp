// The application object: its title, the error box's text, where failures are
// caught, and the terminate request.
#include "gui/HelpViewer.h"
#include "gui/TApplication.h"
#include "platform/Errors.h"
#include "support/ScriptedDialogs.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

using namespace quillora;
using namespace quillora::test;

// Directories are dropped before the cut, so the period in "/opt/x.d/CamTool" does not count. The
// first letter keeps its case: "quillora" stays as it is, and "QUILLORA" becomes "Quillora". A
// name that begins with its period leaves an empty title.
TEST(ApplicationTitle, isTheProgramFileNameCutAtItsFirstPeriodWithTheRestInLowerCase)
{
    const struct {
        const char* path;
        const char* title;
    } cases[] = {
        {"quillora", "quillora"},
        {"/usr/local/bin/quillora", "quillora"},
        {"./build/QUILLORA.EXE", "Quillora"},
        {"QUILLORA", "Quillora"},
        {"my.tool.v2", "my"},
        {"/opt/x.d/CamTool", "Camtool"},
        {"\xC9TAT.BIN", "\xC9tat"}, // É stays, the rest goes to lower case in Windows-1252
        {".hidden", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TApplication::titleFromProgramPath(c.path), c.title) << c.path;
}

namespace {

// Fails in its own event handling, outside any handler of the tool.
class FailingObject : public QObject {
public:
    // Throws for QEvent::User alone; other events go to QObject as usual.
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::User)
            throw RefusalError("The host file is not in the expected form");
        return QObject::event(event);
    }
};

} // namespace

// sendEvent delivers at once, so the dialog call is already recorded when it returns. The expected
// text ends in a period that the exception's own message lacks.
TEST(FailureDisplay, catchesWhatLeavesAnEventAndShowsItUnderTheTitle)
{
    ScriptedDialogs dialogs;
    FailingObject object;
    QEvent event(QEvent::User);
    QCoreApplication::sendEvent(&object, &event);
    const std::string title = TApplication::instance()->title();
    const std::vector<DialogCall> expected = {
        {"showError", {"The host file is not in the expected form.", title}}};
    EXPECT_EQ(dialogs.calls(), expected);
}

// An int has no message to show, so the test asks only for some text, not for its wording. The
// size is an ASSERT because the lines after it index the first call.
TEST(FailureDisplay, showsAFailureThatIsNoStandardExceptionToo)
{
    ScriptedDialogs dialogs;
    TApplication::runHandler([] { throw 42; });
    ASSERT_EQ(dialogs.calls().size(), 1u);
    EXPECT_EQ(dialogs.calls()[0].kind, "showError");
    EXPECT_FALSE(dialogs.calls()[0].arguments[0].empty());
}

// The request waits in a zero timer, so it comes once run() has its event loop going. It still
// stands after run() returns and is cleared here, because the application object is shared with
// other tests.
TEST(TerminateRequest, endsTheEventLoopWithExitCodeZero)
{
    TApplication* application = TApplication::instance();
    QWidget window;
    QTimer::singleShot(0, [] { TApplication::terminate(); });
    EXPECT_EQ(application->run(window), 0);
    EXPECT_TRUE(application->terminateRequested());
    application->clearTerminateRequest();
}

// The help view is opened first and stays open, so closing the main window alone must end the
// loop. If it does not, the second timer ends the loop with code 1, and the comparison with 0
// fails.
TEST(TerminateRequest, isMadeByClosingTheMainWindowAlsoWhileHelpIsOpen)
{
    ScratchDir dir;
    writeFile("quillora.hlp", "Help text");
    HelpViewer help;
    ASSERT_TRUE(help.showContents("quillora.hlp"));
    QWidget window;
    QTimer::singleShot(0, [&] { window.close(); });
    QTimer::singleShot(5000, [] { QCoreApplication::exit(1); }); // rather than hang
    EXPECT_EQ(TApplication::instance()->run(window), 0);
}
