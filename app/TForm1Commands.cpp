// The window's commands: one handler per user event.
#include "TForm1.h"

#include "platform/Dialogs.h"

namespace quillora {

namespace {
// Opens the help file at its contents topic; both arguments empty.
constexpr auto kContentsMacro = "JumpID(\"\", \"\")";
} // namespace

void TForm1::FormActivate() {}

void TForm1::ComboBox1Change() {}

void TForm1::Button1Click() {}

void TForm1::Button2Click() {}

void TForm1::Button3Click() {}

void TForm1::Button4Click() {}

void TForm1::Aide1Click()
{
    if (dialogs().showHelp(kHelpFile))
        dialogs().runHelpMacro(kHelpFile, kContentsMacro);
}

} // namespace quillora
