// The one window of the tool, Form1: the name list, the 34 capability boxes,
// the remark box and the five buttons.
//
// The window owns all of its parts and keeps no other state: between events the
// controls are the whole state of the tool, with two facts that they cannot
// show: which entry of the list the boxes and the remark belong to, and what
// the window last read of each name, so that SAVE and DELETE never replace
// unasked what another program stored since. Each user event runs one
// handler; a failure leaving a handler is shown by the application object.
#pragma once

#include "LastReads.h"
#include "capabilities/Capabilities.h"

#include <QList>
#include <QWidget>

#include <optional>
#include <string>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenuBar;
class QPushButton;

namespace quillora {

class TForm1 : public QWidget {
    Q_OBJECT

public:
    static constexpr int kCapabilityCount = static_cast<int>(quillora::kCapabilityCount);
    // The window's help file, opened at its contents by &Help and F1.
    static constexpr auto kHelpFile = "quillora.hlp";

    explicit TForm1(QWidget* parent = nullptr);

    // The window's parts, each with its name as object name.
    QMenuBar* MainMenu1 = nullptr;
    QAction* Aide1 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QCheckBox* CheckBox2 = nullptr;
    QCheckBox* CheckBox3 = nullptr;
    QCheckBox* CheckBox4 = nullptr;
    QCheckBox* CheckBox5 = nullptr;
    QCheckBox* CheckBox6 = nullptr;
    QCheckBox* CheckBox7 = nullptr;
    QCheckBox* CheckBox8 = nullptr;
    QCheckBox* CheckBox9 = nullptr;
    QCheckBox* CheckBox10 = nullptr;
    QCheckBox* CheckBox11 = nullptr;
    QCheckBox* CheckBox12 = nullptr;
    QCheckBox* CheckBox13 = nullptr;
    QCheckBox* CheckBox14 = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QCheckBox* CheckBox15 = nullptr;
    QCheckBox* CheckBox16 = nullptr;
    QCheckBox* CheckBox17 = nullptr;
    QCheckBox* CheckBox18 = nullptr;
    QCheckBox* CheckBox19 = nullptr;
    QCheckBox* CheckBox20 = nullptr;
    QCheckBox* CheckBox21 = nullptr;
    QCheckBox* CheckBox22 = nullptr;
    QCheckBox* CheckBox23 = nullptr;
    QCheckBox* CheckBox24 = nullptr;
    QCheckBox* CheckBox25 = nullptr;
    QCheckBox* CheckBox26 = nullptr;
    QCheckBox* CheckBox27 = nullptr;
    QCheckBox* CheckBox28 = nullptr;
    QCheckBox* CheckBox29 = nullptr;
    QCheckBox* CheckBox30 = nullptr;
    QCheckBox* CheckBox31 = nullptr;
    QCheckBox* CheckBox32 = nullptr;
    QCheckBox* CheckBox33 = nullptr;
    QCheckBox* CheckBox34 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QLabel* Label2 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* Button5 = nullptr;
    QGroupBox* GroupBox3 = nullptr;
    QLineEdit* Edit1 = nullptr;

    // The event handlers.
    void FormActivate();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Aide1Click();
    void ComboBox1Change();

    // The store operations on "quillora.txt". List mode rebuilds the name
    // list: the placeholder entry, selected, then every name field in store
    // order; the remark box emptied, the boxes untouched; it gives nothing.
    // Look-up mode changes no control and gives the value of the last line
    // named `name`, or nothing when the store holds no line of that name
    // (another program removed the set).
    enum class LoadMode { List, LookUp };
    std::optional<std::string> load(LoadMode mode, const std::string& name = {});
    // Replaces or adds the configuration of `name` (a value), or removes it (an
    // empty value), then rebuilds the name list. Refused with
    // ChangedMeanwhileError, nothing written, where the store no longer holds
    // for `name` what `expected` says.
    void save(const std::string& name, const std::string& value,
              const std::optional<std::string>& expected);

    // The window's owned parts, in creation order.
    QList<QObject*> parts() const;
    // Capability box n, 1 to 34: the part named "CheckBox" followed by n.
    QCheckBox* capabilityBox(int n) const;

private:
    // The entry whose ticks and remark the window shows; the placeholder's
    // after the list is rebuilt, as the boxes then belong to no listed set.
    int shownEntry_ = 0;
    // What the last list read found, and the look-ups that showed a set since.
    LastReads lastReads_;

    // The text of the selected entry, as the bytes the store holds.
    std::string selectedName() const;
    // Says that the selected set is gone, rebuilds the list and shows what it
    // selects then, so that no gone set is shown or applied.
    void showSetGone();
    // Saves as save does, judged against what the window last read of the
    // name. Where another program changed the name since, asks whether to
    // replace theirs; false where theirs stays, the list read again.
    bool saveOrAsk(const std::string& name, const std::string& value);
    Ticks ticks() const;
    void showTicks(const Ticks& ticks);

    void createParts();
    void orderTabs();
    void bindEvents();
};

} // namespace quillora
