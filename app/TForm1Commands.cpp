// The window's commands: one handler per user event. Handlers read and write
// the controls and leave every file to the store and the host file.
#include "TForm1.h"

#include "capabilities/Capabilities.h"
#include "gui/Dialogs.h"
#include "gui/TApplication.h"
#include "gui/Windows1252Text.h"
#include "host/HostFile.h"
#include "store/ConfigStore.h"
#include "store/ConfigurationValue.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

namespace quillora {

namespace {

constexpr int kPlaceholderIndex = 0;
constexpr auto kInitialName = "Config1";
// Opens the help file at its contents topic; both arguments empty.
constexpr auto kContentsMacro = "JumpID(\"\", \"\")";

} // namespace

std::string TForm1::selectedName() const
{
    std::string name;
    toBytes(ComboBox1->currentText(), name); // entries come from bytes: always encodable
    return name;
}

Ticks TForm1::ticks() const
{
    Ticks ticks{};
    for (int n = 1; n <= kCapabilityCount; ++n)
        ticks[n - 1] = capabilityBox(n)->isChecked();
    return ticks;
}

void TForm1::showTicks(const Ticks& ticks)
{
    for (int n = 1; n <= kCapabilityCount; ++n)
        capabilityBox(n)->setChecked(ticks[n - 1]);
}

void TForm1::FormActivate()
{
    load(LoadMode::List);
    // Every entry equal to a candidate is selected and shown in turn; the last stays.
    for (const std::string& candidate : readAppliedNames()) {
        const QString text = fromBytes(candidate);
        for (int a = kPlaceholderIndex + 1; a < ComboBox1->count(); ++a) {
            if (ComboBox1->itemText(a) == text) {
                ComboBox1->setCurrentIndex(a);
                ComboBox1Change();
            }
        }
    }
}

void TForm1::ComboBox1Change()
{
    const int picked = ComboBox1->currentIndex();
    if (picked <= kPlaceholderIndex) {
        Edit1->clear();
        showTicks({});
        shownEntry_ = kPlaceholderIndex;
        return;
    }
    std::optional<std::string> value;
    try {
        value = load(LoadMode::LookUp, selectedName());
    } catch (...) {
        // The name on screen and the boxes below it must belong together, or
        // SAVE and &OK would give one set's ticks to another's name.
        ComboBox1->setCurrentIndex(shownEntry_);
        throw;
    }
    if (!value) {
        showSetGone();
        return;
    }
    const ConfigurationParts set = splitConfigurationValue(*value);
    Edit1->setText(fromBytes(set.remark));
    showTicks(set.ticks);
    shownEntry_ = picked;
}

void TForm1::showSetGone()
{
    dialogs().inform("The configuration " + selectedName() +
                         " is no longer stored. The list has been read again.",
                     "Not found");
    load(LoadMode::List);
    ComboBox1Change();
}

void TForm1::Button1Click()
{
    std::string name =
        ComboBox1->currentIndex() <= kPlaceholderIndex ? kInitialName : selectedName();
    std::string value;
    // A name or remark that the store cannot hold is explained, and the prompt
    // comes back with the name as typed, until the user saves or cancels.
    for (;;) {
        const std::optional<std::string> accepted =
            dialogs().askName("Entry box.", "Save as ?", name);
        if (!accepted)
            return;
        name = *accepted;
        std::string remark;
        if (!toBytes(Edit1->text(), remark)) {
            dialogs().inform("A remark can only hold characters of the Windows-1252 set.",
                             "Not saved");
            continue;
        }
        value = buildConfigurationValue(ticks(), remark);
        const std::optional<std::string> reason = whyNotStorable(name, value);
        if (!reason)
            break;
        dialogs().inform(*reason, "Not saved");
    }
    save(name, value);
    dialogs().inform("Configuration saved", "Saved.");
}

void TForm1::Button2Click()
{
    if (ComboBox1->currentIndex() <= kPlaceholderIndex)
        return;
    const std::string name = selectedName();
    if (!dialogs().confirm("Please confirm deletion of " + name, "Deletion ?"))
        return;
    save(name, {});
}

void TForm1::Button3Click()
{
    if (ComboBox1->currentIndex() <= kPlaceholderIndex)
        return;
    // Another program may have removed the set since it was shown.
    if (!load(LoadMode::LookUp, selectedName())) {
        showSetGone();
        return;
    }
    // An apply that would change no byte replaces nothing; the tool ends alike.
    applyToHost(selectedName(), ticks());
    // Input queued behind this press (a second Return, a key that repeats)
    // reaches a disabled window and runs no other handler before the end.
    setEnabled(false);
    TApplication::terminate();
}

void TForm1::Button4Click()
{
    TApplication::terminate();
}

void TForm1::Aide1Click()
{
    if (dialogs().showHelp(kHelpFile))
        dialogs().runHelpMacro(kHelpFile, kContentsMacro);
}

} // namespace quillora
