#include "TApplication.h"

#include "QtDialogs.h"
#include "Screen.h"
#include "Windows1252Text.h"
#include "platform/Errors.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QWidget>

#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace quillora {

namespace {

// The program icon in the program's own resources.
constexpr auto kIconResource = ":/quillora/icon.png";
// MS Sans Serif 8 pt is 11 pixels high at 96 dpi. The window is laid out in
// pixels, so the text keeps that pixel height on any screen.
constexpr int kFontPixelHeight = 11;
// The message of a failure that is not a std::exception.
constexpr auto kUnknownFailure = "Exception";

// For a file or folder that is not there, its full path and the working
// directory, below the error box's text: the message names neither. In the
// encoding of file names, as the names are.
std::string notFoundDetail(const EInOutError& error)
{
    if (error.path().empty() ||
        (error.code() != errorCodeFromErrno(ENOENT) && error.code() != errorCodeFromErrno(ENOTDIR)))
        return {};
    const QDir here = QDir::current();
    const QString path = QDir::cleanPath(
        here.absoluteFilePath(QFile::decodeName(QByteArray::fromStdString(error.path()))));
    return QFile::encodeName(QStringLiteral("Not found: %1\nWorking directory: %2")
                                 .arg(path, here.absolutePath()))
        .toStdString();
}

// What the error box shows below its text: for a missing file, its full path;
// for one that another Quillora holds, who holds it, as quillora-cli says it.
std::string failureDetail(const EInOutError& error)
{
    std::string detail = notFoundDetail(error);
    if (detail.empty() && !error.detail().empty())
        detail = error.path().empty() ? error.detail() : error.path() + ": " + error.detail();
    return detail;
}

QFont toolkitFont()
{
    const QString preferred = QStringLiteral("MS Sans Serif");
    QFont font(QFontDatabase::hasFamily(preferred) ? preferred : QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(kFontPixelHeight);
    return font;
}

std::string programPath(int argc, char** argv)
{
    if (argc > 0 && argv[0] != nullptr && argv[0][0] != '\0')
        return argv[0];
    return QCoreApplication::applicationFilePath().toLocal8Bit().toStdString();
}

// The signal handler's end of a socket pair whose other end the event loop
// watches: writing one byte is all that a handler can safely do.
int endRequestWriter = -1;

extern "C" void requestEnd(int)
{
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds a request; nothing is lost.
    [[maybe_unused]] const ssize_t written = ::write(endRequestWriter, &byte, 1);
    errno = saved;
}

} // namespace

TApplication::TApplication(int& argc, char** argv)
    : QApplication(argc, argv), title_(titleFromProgramPath(programPath(argc, argv))),
      dialogs_(std::make_unique<QtDialogs>())
{
    setFont(toolkitFont());
    setWindowIcon(QIcon(QLatin1String(kIconResource)));
    // Logging off: the tool agrees at once and ends as &Cancel does.
    connect(this, &QGuiApplication::commitDataRequest, this, [](QSessionManager&) { terminate(); });
    replacedDialogs_ = installDialogs(dialogs_.get());
}

TApplication::~TApplication()
{
    installDialogs(replacedDialogs_);
}

QWidget* TApplication::mainWindow()
{
    TApplication* application = instance();
    return application == nullptr ? nullptr : application->mainWindow_.data();
}

void TApplication::setMainWindow(QWidget* window)
{
    if (TApplication* application = instance())
        application->mainWindow_ = window;
}

int TApplication::run(QWidget& mainWindow)
{
    centreOnScreen(mainWindow);
    mainWindow.show();
    // Showing activates the window also where no window manager does it.
    mainWindow.activateWindow();
    watchEndRequests();
    running_ = true;
    const int code = exec();
    running_ = false;
    return code;
}

void TApplication::watchEndRequests()
{
    if (endRequestWriter >= 0)
        return;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0)
        return; // the tool runs on; the default actions of the signals stay
    endRequestWriter = ends[1];
    auto* notifier = new QSocketNotifier(ends[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [reader = ends[0]] {
        char bytes[16];
        while (::read(reader, bytes, sizeof bytes) > 0) {
        }
        terminate();
    });
    struct sigaction action = {};
    action.sa_handler = requestEnd;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

void TApplication::terminate()
{
    TApplication* application = instance();
    if (application == nullptr)
        return;
    application->terminateRequested_ = true;
    // Outside the main loop (in tests) exit() would end every later nested
    // loop at once, the modal boxes' included.
    if (application->running_)
        QCoreApplication::exit(0);
}

void TApplication::showFailure(std::exception_ptr failure) noexcept
{
    std::string message;
    std::string detail;
    try {
        std::rethrow_exception(failure);
    } catch (const EInOutError& error) {
        message = error.what();
        detail = failureDetail(error);
    } catch (const std::exception& error) {
        message = error.what();
    } catch (...) {
        message = kUnknownFailure;
    }
    try {
        if (TApplication* application = instance())
            dialogs().showError(errorBoxText(message), application->title(), detail);
    } catch (...) {
        // Showing failed as well; the tool keeps running all the same.
    }
}

std::string TApplication::titleFromProgramPath(std::string_view path)
{
    std::string_view name = path.substr(path.find_last_of('/') + 1);
    name = name.substr(0, name.find('.'));
    if (name.empty())
        return {};
    std::string title;
    toBytes(fromBytes(name.substr(0, 1)) + fromBytes(name.substr(1)).toLower(), title);
    return title;
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        showFailure(std::current_exception());
        return true;
    }
}

} // namespace quillora
