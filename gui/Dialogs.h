// The modal boxes and the help viewer, behind one small interface.
//
// Handlers and the application object reach every box through dialogs(), so
// that tests can answer them (see tests/support/ScriptedDialogs.h). Texts are
// Windows-1252 bytes like all of the tool's text. Every box is modal to the
// whole program: while it is open no window of the tool takes input.
#pragma once

#include <optional>
#include <string>

namespace quillora {

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // The message box with the one button OK and no icon.
    virtual void inform(const std::string& text, const std::string& caption) = 0;
    // The message box with OK and Cancel, OK the default, no icon; true for OK.
    virtual bool confirm(const std::string& text, const std::string& caption) = 0;
    // The question box with the warning icon and two buttons, `act` and
    // `keep`: keep is the default, and Esc and the close box answer it too, so
    // that a hasty key changes nothing. True for act.
    virtual bool choose(const std::string& text, const std::string& caption, const std::string& act,
                        const std::string& keep) = 0;
    // The error box: stop icon and one OK button. A detail that is not empty
    // stands below the text, which stays as it is; it names files, so it is in
    // the encoding of file names (UTF-8), unlike the other texts.
    virtual void showError(const std::string& text, const std::string& caption,
                           const std::string& detail) = 0;

    // The name-entry prompt. The name as accepted through "OK", or nothing when
    // the user left through "Annuler", Esc or the close box.
    virtual std::optional<std::string> askName(const std::string& caption,
                                               const std::string& prompt,
                                               const std::string& initialName) = 0;

    // The folder chooser, for an existing directory, starting in the home
    // directory. The chosen directory as the file system names it, or nothing
    // when the user cancelled.
    virtual std::optional<std::string> askDirectory(const std::string& caption) = 0;

    // The help viewer: shows the contents of a help file in a window of its own.
    // When the file cannot be found the viewer says so itself; false then.
    virtual bool showHelp(const std::string& helpFile) = 0;
    // Runs a help macro such as JumpID("", "") for the help file; false when the
    // viewer cannot run it.
    virtual bool runHelpMacro(const std::string& helpFile, const std::string& macro) = 0;
};

// The dialogs in use: the ones installed last. The application object installs
// the real ones while it exists.
Dialogs& dialogs();
// Installs dialogs and returns the ones they replace (nullptr for none).
Dialogs* installDialogs(Dialogs* replacement);

} // namespace quillora
