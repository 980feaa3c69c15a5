#include "TApplication.h"

#include "Cp1252.h"
#include "QtDialogs.h"
#include "Screen.h"
#include "platform/Errors.h"

#include <QFont>
#include <QFontDatabase>
#include <QIcon>
#include <QWidget>

namespace quillora {

namespace {

// The program icon in the program's own resources.
constexpr auto kIconResource = ":/quillora/icon.png";
// MS Sans Serif 8 pt is 11 pixels high at 96 dpi. The window is laid out in
// pixels, so the text keeps that pixel height on any screen.
constexpr int kFontPixelHeight = 11;
// The message of a failure that is not a std::exception.
constexpr auto kUnknownFailure = "Exception";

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

} // namespace

TApplication::TApplication(int& argc, char** argv)
    : QApplication(argc, argv), title_(titleFromProgramPath(programPath(argc, argv))),
      dialogs_(std::make_unique<QtDialogs>())
{
    setFont(toolkitFont());
    setWindowIcon(QIcon(QLatin1String(kIconResource)));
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
    running_ = true;
    const int code = exec();
    running_ = false;
    return code;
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
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        message = error.what();
    } catch (...) {
        message = kUnknownFailure;
    }
    try {
        if (TApplication* application = instance())
            dialogs().showError(errorBoxText(message), application->title());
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
