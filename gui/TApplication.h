// The application object: title, event loop, terminate request and the one
// place where failures are caught and shown.
//
// A failure is an exception that leaves an event handler. It is caught around
// that event, shown in the error box, and the event loop runs on: the rest of
// the handler is skipped, whatever it did before stays done.
#pragma once

#include <QApplication>
#include <QPointer>

#include <exception>
#include <memory>
#include <string>
#include <string_view>

class QWidget;

namespace quillora {

class Dialogs;

class TApplication : public QApplication {
    Q_OBJECT

public:
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    // Null where the application object is a plain QApplication (the
    // build-time geometry writer, the benchmarks).
    static TApplication* instance()
    {
        return qobject_cast<TApplication*>(QCoreApplication::instance());
    }

    // The main window: the first tool window made while none exists. The
    // prompt and the boxes belong to it. Null before it is made and once it is gone.
    static QWidget* mainWindow();
    static void setMainWindow(QWidget* window);

    // Derived from the program file's name when the object is created; the
    // caption of the error box.
    const std::string& title() const { return title_; }

    // Shows the main window centred on the screen, activated, and runs the
    // event loop until the terminate request. Returns the exit code, 0.
    // SIGTERM, SIGHUP and the session manager's end of the session make the
    // terminate request, as &Cancel does: a box that is open closes
    // unanswered, nothing is applied or saved.
    int run(QWidget& mainWindow);
    // Ends the event loop once the running handler has returned. Never refused.
    static void terminate();
    // Whether the terminate request was made; tests read it, as no loop ends there.
    bool terminateRequested() const { return terminateRequested_; }
    void clearTerminateRequest() { terminateRequested_ = false; }

    // Runs one event handler of the tool. A failure is shown here, inside the
    // handler's call, so that it never travels through Qt's own frames. While
    // a box or the prompt is open, a handler that arrives (through assistive
    // technology, behind the box) is refused: nothing starts.
    template <typename Handler> static void runHandler(Handler&& handler) noexcept
    {
        if (boxOpen())
            return;
        try {
            handler();
        } catch (...) {
            showFailure(std::current_exception());
        }
    }

    // Whether a box or the prompt is open (runOverMainWindow), and the calls
    // that say so.
    static bool boxOpen() { return openBoxes_ > 0; }
    static void boxOpened() { ++openBoxes_; }
    static void boxClosed() { --openBoxes_; }

    // Shows a failure in the error box and returns when the box is closed. A
    // file or folder that is not there is named in full, with the working
    // directory, in the box's detail; a file that another Quillora holds, with
    // who holds it.
    static void showFailure(std::exception_ptr failure) noexcept;

    // The title for a program file: its name without directory, cut before its
    // first period, every character after the first in lower case.
    static std::string titleFromProgramPath(std::string_view path);

    // Catches what an event handler of a control or window lets escape.
    bool notify(QObject* receiver, QEvent* event) override;

private:
    void watchEndRequests();

    std::string title_;
    QPointer<QWidget> mainWindow_;
    std::unique_ptr<Dialogs> dialogs_;
    Dialogs* replacedDialogs_ = nullptr;
    bool running_ = false;
    bool terminateRequested_ = false;
    static inline int openBoxes_ = 0;
};

} // namespace quillora
