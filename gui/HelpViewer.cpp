#include "HelpViewer.h"

#include "MessageBox.h"
#include "TApplication.h"
#include "Windows1252Text.h"

#include "platform/Descriptor.h"
#include "platform/FileServices.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <algorithm>

namespace quillora {

namespace {

constexpr int kWidth = 560;
constexpr int kHeight = 440;
constexpr int kTextPixelHeight = 13;
// JumpID("file", "topic"); the file argument names the help file already shown.
constexpr auto kJumpIdPattern = R"re(^\s*JumpID\s*\(\s*"([^"]*)"\s*,\s*"([^"]*)"\s*\)\s*$)re";

bool looksLikeHtml(const QString& text)
{
    return text.trimmed().startsWith(QLatin1Char('<'));
}

// What the text layout takes in reasonable time: the help file of the project
// is a few kilobytes, nested three deep. A file beyond these (the working
// directory, where it is looked for first, may be shared) is shown as plain
// text: deeply nested tables or lists make the layout recurse until the
// program crashes, or work for minutes.
constexpr qsizetype kLargestHtml = 1024 * 1024;
constexpr int kDeepestNesting = 64;
// More than this is not shown at all, as plain text either.
constexpr std::size_t kLargestHelpFile = 16 * 1024 * 1024;

// How deep the elements that the layout nests (tables, lists, blocks) go.
int nestingDepth(const QString& html)
{
    static const QRegularExpression tag(
        QStringLiteral("<(/?)(table|tr|td|th|ul|ol|li|dl|dd|dt|div|blockquote)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    int depth = 0;
    int deepest = 0;
    for (auto match = tag.globalMatch(html); match.hasNext();) {
        const bool closing = !match.next().captured(1).isEmpty();
        depth = closing ? std::max(0, depth - 1) : depth + 1;
        deepest = std::max(deepest, depth);
    }
    return deepest;
}

bool layoutCanTake(const QString& html)
{
    return html.size() <= kLargestHtml && nestingDepth(html) <= kDeepestNesting;
}

// The help file's bytes, the first kLargestHelpFile of them, read through the
// file services; none when it cannot be opened. A failing read ends the text
// where it failed.
std::optional<std::string> readHelpFile(const QString& path)
{
    FileServices& services = fileServices();
    int fd = -1;
    if (services.open(QFile::encodeName(path).toStdString(), OpenMode::Read, fd) != 0)
        return std::nullopt;
    std::string bytes;
    readUpTo(services, fd, kLargestHelpFile, bytes);
    services.close(fd);
    return bytes;
}

} // namespace

HelpViewer::HelpViewer() : QWidget(nullptr, Qt::Window)
{
    setObjectName(QStringLiteral("HelpViewer"));
    // Closing the main window ends the program even while help stays open.
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(kWidth, kHeight);

    browser_ = new QTextBrowser(this);
    browser_->setOpenLinks(true);
    browser_->setOpenExternalLinks(false);
    QFont font = browser_->font();
    font.setPixelSize(kTextPixelHeight);
    browser_->setFont(font);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser_);
}

std::optional<QString> HelpViewer::locate(const std::string& helpFile)
{
    const QString name = QFile::decodeName(QByteArray::fromStdString(helpFile));
    const QString programDir = QCoreApplication::applicationDirPath();
    const QString candidates[] = {
        QDir::current().filePath(name),
        QDir(programDir).filePath(name),
        QDir(programDir).filePath(QStringLiteral("../share/quillora/") + name),
    };
    for (const QString& path : candidates) {
        if (QFileInfo(path).isFile())
            return QDir::cleanPath(path);
    }
    return std::nullopt;
}

bool HelpViewer::load(const std::string& helpFile)
{
    const std::optional<QString> path = locate(helpFile);
    const std::optional<std::string> bytes = path ? readHelpFile(*path) : std::nullopt;
    if (!bytes) {
        MessageBox box(MessageBox::Icon::Warning, QStringLiteral("Help"),
                       QStringLiteral("Cannot find the help file \"%1\".").arg(fromBytes(helpFile)),
                       MessageBox::Buttons::Ok, TApplication::mainWindow());
        box.setObjectName(QStringLiteral("HelpFileMissing"));
        box.execCentred();
        return false;
    }
    const QString text = fromBytes(*bytes);
    browser_->setSearchPaths({QFileInfo(*path).absolutePath()});
    const bool html = looksLikeHtml(text);
    const bool shownAsWritten = !html || layoutCanTake(text);
    // Markup shown as text has long runs without a space, which the layout
    // would search to their end for a word boundary at every line it breaks.
    browser_->setWordWrapMode(shownAsWritten ? QTextOption::WrapAtWordBoundaryOrAnywhere
                                             : QTextOption::WrapAnywhere);
    if (html && shownAsWritten)
        browser_->setHtml(text);
    else
        browser_->setPlainText(text);
    const QString title = browser_->documentTitle();
    setWindowTitle(title.isEmpty() ? QFileInfo(*path).fileName() : title);
    shownPath_ = *path;
    return true;
}

bool HelpViewer::showContents(const std::string& helpFile)
{
    if (!load(helpFile))
        return false;
    browser_->moveCursor(QTextCursor::Start);
    browser_->ensureCursorVisible();
    show();
    raise();
    activateWindow();
    return true;
}

bool HelpViewer::runMacro(const std::string& helpFile, const std::string& macro)
{
    static const QRegularExpression jumpId(QLatin1String(kJumpIdPattern),
                                           QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = jumpId.match(fromBytes(macro));
    if (!match.hasMatch())
        return false;
    if (shownPath_.isEmpty() && !showContents(helpFile))
        return false;
    const QString topic = match.captured(2);
    if (!topic.isEmpty())
        browser_->scrollToAnchor(topic);
    return true;
}

} // namespace quillora
