/*
 * Puts the program's questions and messages to the user in Qt windows, converting byte strings to
 * QString on the way in and answers back to bytes on the way out. Boxes, the prompt and the
 * directory chooser live on the stack for one call, which blocks until they close; leaving one
 * without accepting gives false or nullopt. Help does not block, and its one viewer is kept
 * between calls, so a macro can act on the page already shown.
 */
#include "QtDialogs.h"

#include "HelpViewer.h"
#include "MessageBox.h"
#include "NamePrompt.h"
#include "OverMainWindow.h"
#include "Screen.h"
#include "TApplication.h"
#include "Windows1252Text.h"
#include "platform/Errors.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>

namespace quillora {

namespace {

bool runMessageBox(MessageBox::Icon icon, const std::string& text, const std::string& caption,
                   MessageBox::Buttons buttons, const std::string& detail = {})
{
    // The detail is read as UTF-8, while caption and text go through fromBytes() as Windows-1252.
    MessageBox box(icon, fromBytes(caption), fromBytes(text), buttons, TApplication::mainWindow(),
                   QString::fromStdString(detail));
    return box.execCentred();
}

} // namespace

// Defined here, where HelpViewer is complete, since the header only declares it and unique_ptr
// needs the full type to delete it.
QtDialogs::QtDialogs() = default;
QtDialogs::~QtDialogs() = default;

void QtDialogs::inform(const std::string& text, const std::string& caption)
{
    runMessageBox(MessageBox::Icon::None, text, caption, MessageBox::Buttons::Ok);
}

bool QtDialogs::confirm(const std::string& text, const std::string& caption)
{
    return runMessageBox(MessageBox::Icon::None, text, caption, MessageBox::Buttons::OkCancel);
}

bool QtDialogs::choose(const std::string& text, const std::string& caption, const std::string& act,
                       const std::string& keep)
{
    // True means `act`; Esc and the close box count as `keep`.
    MessageBox box(MessageBox::Icon::Warning, fromBytes(caption), fromBytes(text),
                   MessageBox::Choice{fromBytes(act), fromBytes(keep)}, TApplication::mainWindow());
    return box.execCentred();
}

void QtDialogs::showError(const std::string& text, const std::string& caption,
                          const std::string& detail)
{
    runMessageBox(MessageBox::Icon::Stop, text, caption, MessageBox::Buttons::Ok, detail);
}

std::optional<std::string> QtDialogs::askDirectory(const std::string& caption)
{
    QFileDialog chooser(TApplication::mainWindow(), fromBytes(caption), QDir::homePath());
    chooser.setFileMode(QFileDialog::Directory);
    chooser.setOption(QFileDialog::ShowDirsOnly);
    if (runOverMainWindow(chooser) != QDialog::Accepted || chooser.selectedFiles().isEmpty())
        return std::nullopt;
    // A path goes back in the file system's encoding, not through toBytes(), so a directory name
    // outside Windows-1252 is not refused.
    return QFile::encodeName(chooser.selectedFiles().constFirst()).toStdString();
}

std::optional<std::string> QtDialogs::askName(const std::string& caption, const std::string& prompt,
                                              const std::string& initialName)
{
    NamePrompt dialog(fromBytes(caption), fromBytes(prompt), fromBytes(initialName),
                      TApplication::mainWindow());
    // Nullopt means the prompt was left without OK; an accepted empty line is not filtered out
    // here.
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
    // The viewer loads helpFile only if it has shown nothing yet; a macro that is not a JumpID
    // gives false without a message.
    return viewer().runMacro(helpFile, macro);
}

// The viewer has no parent widget, so viewer_ is what deletes it; closing its window merely hides
// it, and the next call reuses it.
HelpViewer& QtDialogs::viewer()
{
    if (!viewer_)
        viewer_ = std::make_unique<HelpViewer>();
    return *viewer_;
}

} // namespace quillora
