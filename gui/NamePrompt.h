// The name-entry prompt: a caption, a prompt text and one line for a name.
//
// A dialog box with a fixed frame, centred on the screen, made for one use.
// "OK" on the left is the default button; "Annuler" on the right is the cancel
// button: Enter in the edit box accepts, Enter on a focused button presses it,
// Esc leaves. Only characters that the tool can store (Windows-1252) can be
// typed, at most 255 of them, or as many as the initial name has if more.
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace quillora {

class NamePrompt : public QDialog {
    Q_OBJECT

public:
    static constexpr int kMaxNameLength = 255;

    // Owned by the main window when there is one (see MessageBox).
    NamePrompt(const QString& caption, const QString& prompt, const QString& initialName,
               QWidget* owner = nullptr);

    QString name() const;
    QLineEdit* nameEdit() const { return nameEdit_; }
    QPushButton* okButton() const { return okButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }

    // Shows the prompt centred on the screen and waits until it closes.
    int execCentred();

private:
    QLineEdit* nameEdit_;
    QPushButton* okButton_;
    QPushButton* cancelButton_;
};

} // namespace quillora
