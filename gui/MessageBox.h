// The message box: a text under a caption, with OK or with OK and Cancel, and
// for the error box the stop icon; below the text, a detail where there is one. OK is the default
// button (Enter); Esc and the close box answer as Cancel does, or as OK where OK is the only
// button. A question box has two buttons of its own in the places of OK and Cancel, and the
// second, which keeps things as they are, is the default.
//
// Owned by the main window when there is one, so that window managers keep it
// with that window: no task-bar entry of its own, never behind or apart from it.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QWidget;

namespace quillora {

class MessageBox : public QDialog {
    Q_OBJECT

public:
    enum class Icon { None, Stop, Warning };
    enum class Buttons { Ok, OkCancel };

    MessageBox(Icon icon, const QString& caption, const QString& text, Buttons buttons,
               QWidget* owner, const QString& detail = {});
    // The captions of a question box's buttons: `act` where OK stands, `keep`
    // where Cancel does.
    struct Choice {
        QString act;
        QString keep;
    };
    MessageBox(Icon icon, const QString& caption, const QString& text, const Choice& choice,
               QWidget* owner);

    QString text() const;
    // Empty where the box has none.
    QString detail() const;
    Icon icon() const { return icon_; }
    // The first button: OK, or a question box's act.
    QPushButton* okButton() const { return okButton_; }
    // Null for a box with OK only.
    QPushButton* cancelButton() const { return cancelButton_; }

    // Shows the box centred on the screen, waits until it closes and gives
    // whether OK was pressed.
    bool execCentred();

private:
    Icon icon_;
    QLabel* text_;
    QLabel* detail_ = nullptr;
    QPushButton* okButton_;
    QPushButton* cancelButton_ = nullptr;
};

// The flags of every box and of the prompt: a title with a system menu and a
// close box, neither minimise nor maximise.
Qt::WindowFlags boxWindowFlags();

} // namespace quillora
