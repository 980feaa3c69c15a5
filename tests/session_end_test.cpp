// SIGTERM, SIGHUP and the end of the session end the tool as &Cancel does:
// the event loop ends with 0, an open box closes unanswered, no file changes.
#include "app/TForm1.h"
#include "gui/TApplication.h"
#include "support/ModalBox.h"
#include "support/TestSupport.h"

#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

using namespace quillora;
using namespace quillora::test;

namespace {

const std::string kStore = "Night sky;" + std::string(34, 'X') + ";stars\r\n";

// Runs the tool's event loop on a window over a store and a host file; once
// the window is active, act runs. Gives run()'s exit code.
int runUntilEnd(const std::function<void(TForm1&)>& act)
{
    TForm1 form;
    QTimer::singleShot(0, &form, [&] {
        if (!QTest::qWaitForWindowActive(&form)) {
            ADD_FAILURE() << "the window did not become active";
            TApplication::terminate();
            return;
        }
        act(form);
    });
    // Should nothing end the loop, the test fails instead of waiting.
    QTimer::singleShot(20000, &form, [] {
        ADD_FAILURE() << "the tool did not end";
        TApplication::terminate();
    });
    return TApplication::instance()->run(form);
}

} // namespace

TEST(SessionEnd, aSignalOrTheSessionsEndEndsTheToolAsCancelDoes)
{
    const struct {
        const char* what;
        std::function<void()> end;
    } ends[] = {
        {"SIGTERM", [] { std::raise(SIGTERM); }},
        {"SIGHUP", [] { std::raise(SIGHUP); }},
        {"SIGTERM twice", [] { std::raise(SIGTERM), std::raise(SIGTERM); }},
    };
    for (const auto& end : ends) {
        SCOPED_TRACE(end.what);
        ScratchDir directory;
        writeFile("quillora.txt", kStore);
        std::filesystem::create_directory("APP");
        writeFile("APP/PHOTO1.ZAP", "");
        // With the window alone, and with the name prompt of SAVE open.
        EXPECT_EQ(runUntilEnd([&](TForm1&) { end.end(); }), 0);
        EXPECT_EQ(runUntilEnd([&](TForm1& form) {
                      onNextModalBox([&](QWidget&) { end.end(); });
                      form.Button1->click();
                  }),
                  0);
        EXPECT_EQ(readFile("quillora.txt"), kStore);
        EXPECT_EQ(readFile("APP/PHOTO1.ZAP"), "");
        EXPECT_FALSE(std::filesystem::exists("quillora.tmp"));
    }
}
