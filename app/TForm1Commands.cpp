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

// Asks whether SAVE (or DELETE) is to replace what another program did to
// `name` since the window read it (`read`), so that the store now holds
// `held`; keeping theirs is the default answer.
bool askToReplaceTheirs(const std::string& name, const LastRead& read, const LastRead& held,
                        bool deleting)
{
    std::string question = !read ? "Another program added a configuration " + name +
                                       " since this window read the list."
                                 : "Another program " + std::string(held ? "changed" : "deleted") +
                                       " the configuration " + name + " since this window read it.";
    const char* act = "Replace";
    if (deleting) {
        question += " Delete it all the same?";
        act = "Delete";
    } else if (!held) {
        question += " Save it again with the ticks and the remark shown here?";
        act = "Save";
    } else {
        question += " Replace theirs with the ticks and the remark shown here?";
    }
    return dialogs().choose(question, "Changed meanwhile", act, "Keep theirs");
}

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
    lastReads_.shown(selectedName(), std::move(*value));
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
    if (saveOrAsk(name, value))
        dialogs().inform("Configuration saved", "Saved.");
}

void TForm1::Button2Click()
{
    if (ComboBox1->currentIndex() <= kPlaceholderIndex)
        return;
    const std::string name = selectedName();
    if (!dialogs().confirm("Please confirm deletion of " + name, "Deletion ?"))
        return;
    saveOrAsk(name, {});
}

bool TForm1::saveOrAsk(const std::string& name, const std::string& value)
{
    const bool deleting = value.empty();
    LastRead expected = lastReads_.of(name);
    for (;;) {
        try {
            save(name, value, expected);
            return true;
        } catch (const ChangedMeanwhileError& changed) {
            // A DELETE of a set that another program deleted meanwhile has
            // nothing left to do: the list read again shows the set gone.
            const bool nothingLeft = deleting && !changed.held();
            if (nothingLeft || !askToReplaceTheirs(name, expected, changed.held(), deleting)) {
                load(LoadMode::List);
                return false;
            }
            // Judged again under the lock: a writer that came since asks again.
            expected = changed.held();
        }
    }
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
