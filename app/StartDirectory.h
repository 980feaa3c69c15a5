// Where the window starts: in the current directory, in the directory
// remembered from an earlier start, or in one that the user chooses then.
//
// The window works on the files of its working directory. A desktop menu
// starts it in the home directory, where they are not: there it goes to the
// directory remembered from an earlier start, while that one holds them, or
// asks for one before it shows itself and remembers the answer.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace quillora {

enum class StartPlace { Here, Remembered, Ask };

struct StartDecision {
    StartPlace place;
    std::string directory; // the remembered directory, for Remembered
};

// Decides from plain facts, each asked for only where it matters: a current
// directory named on the command line or holding the files is kept without
// looking further, so that an ordinary start reads no settings.
StartDecision decideStart(bool directoryNamed,
                          const std::function<bool(const std::string& directory)>& holdsToolFiles,
                          const std::function<std::optional<std::string>()>& rememberedDirectory);

// Whether the directory holds an entry named APP or quillora.txt: by those
// names (one or two looks), else by one that differs only in letter case, as
// the files themselves are found.
bool holdsToolFiles(const std::string& directory);

// Decides, asks the user through the folder chooser where needed, enters the
// directory and remembers a chosen one. Cancelled, the window starts where it
// was started. A directory that cannot be entered is an EInOutError naming it.
void enterStartDirectory(bool directoryNamed);

} // namespace quillora
