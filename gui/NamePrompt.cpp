#include "NamePrompt.h"

#include "FixedFrame.h"
#include "MessageBox.h"
#include "OverMainWindow.h"
#include "Windows1252Text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quillora {

namespace {
constexpr int kEditWidth = 260;
}

NamePrompt::NamePrompt(const QString& caption, const QString& prompt, const QString& initialName,
                       QWidget* owner)
    : QDialog(owner, boxWindowFlags())
{
    setObjectName(QStringLiteral("NamePrompt"));
    setWindowTitle(caption);
    setWindowModality(Qt::ApplicationModal);

    auto* label = new QLabel(prompt, this);
    label->setTextFormat(Qt::PlainText);

    nameEdit_ = new QLineEdit(this);
    nameEdit_->setObjectName(QStringLiteral("name"));
    // The limit is on what is typed: a longer name from the store comes whole,
    // so that accepting it saves the set of that very name.
    nameEdit_->setMaxLength(std::max(kMaxNameLength, static_cast<int>(initialName.size())));
    nameEdit_->setValidator(new Windows1252Validator(nameEdit_));
    nameEdit_->setMinimumWidth(kEditWidth);
    nameEdit_->setText(initialName);
    nameEdit_->selectAll();

    // The button texts are the toolkit's own, French, whatever the language.
    okButton_ = new QPushButton(QStringLiteral("OK"), this);
    okButton_->setObjectName(QStringLiteral("ok"));
    // Enter in the edit box presses OK, the default; on a button it presses
    // the button that has the focus, Annuler included.
    okButton_->setDefault(true);
    cancelButton_ = new QPushButton(QStringLiteral("Annuler"), this);
    cancelButton_->setObjectName(QStringLiteral("cancel"));
    cancelButton_->setAutoDefault(true);
    connect(okButton_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(okButton_);
    buttons->addWidget(cancelButton_);
    buttons->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(nameEdit_);
    // What a larger size than the prompt's own adds goes here, above the buttons.
    layout->addStretch();
    layout->addLayout(buttons);

    // The caption names the edit box for a screen reader.
    label->setBuddy(nameEdit_);
    nameEdit_->setAccessibleName(prompt);

    keepFixedSize(*this, sizeHint());
    nameEdit_->setFocus();
}

QString NamePrompt::name() const
{
    return nameEdit_->text();
}

int NamePrompt::execCentred()
{
    return runOverMainWindow(*this);
}

} // namespace quillora
