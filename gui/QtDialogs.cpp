#include "QtDialogs.h"

#include "HelpViewer.h"
#include "NamePrompt.h"
#include "Screen.h"
#include "Windows1252Text.h"
#include "platform/Errors.h"

#include <QMessageBox>

namespace quillora {

namespace {

QMessageBox::StandardButton runMessageBox(QMessageBox::Icon icon, const std::string& text,
                                          const std::string& caption,
                                          QMessageBox::StandardButtons buttons)
{
    QMessageBox box(icon, fromBytes(caption), fromBytes(text), buttons);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    centreOnScreen(box);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

} // namespace

QtDialogs::QtDialogs() = default;
QtDialogs::~QtDialogs() = default;

void QtDialogs::inform(const std::string& text, const std::string& caption)
{
    runMessageBox(QMessageBox::NoIcon, text, caption, QMessageBox::Ok);
}

bool QtDialogs::confirm(const std::string& text, const std::string& caption)
{
    return runMessageBox(QMessageBox::NoIcon, text, caption,
                         QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

void QtDialogs::showError(const std::string& text, const std::string& caption)
{
    runMessageBox(QMessageBox::Critical, text, caption, QMessageBox::Ok);
}

std::optional<std::string> QtDialogs::askName(const std::string& caption, const std::string& prompt,
                                              const std::string& initialName)
{
    NamePrompt dialog(fromBytes(caption), fromBytes(prompt), fromBytes(initialName));
    if (dialog.execCentred() != QDialog::Accepted)
        return std::nullopt;
    std::string name;
    // The prompt takes only characters that have a byte; this guards a paste
    // that slipped past it.
    if (!toBytes(dialog.name(), name))
        throw RefusalError("The name holds a character that cannot be stored");
    return name;
}

bool QtDialogs::showHelp(const std::string& helpFile)
{
    return viewer().showContents(helpFile);
}

bool QtDialogs::runHelpMacro(const std::string& helpFile, const std::string& macro)
{
    return viewer().runMacro(helpFile, macro);
}

HelpViewer& QtDialogs::viewer()
{
    if (!viewer_)
        viewer_ = std::make_unique<HelpViewer>();
    return *viewer_;
}

} // namespace quillora
