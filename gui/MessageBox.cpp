/*
 * Lays out a modal box as a grid: the picture in column 0, the text and the detail below it in
 * column 1, a stretching row, then the buttons across both columns. The window is fixed at its
 * size hint once everything is in place, so whatever changes a caption later has to fix the size
 * again, as the question box does. The answer travels as a QDialog result, set by the buttons
 * through accept and reject and turned into a bool by execCentred().
 */
#include "MessageBox.h"

#include "FixedFrame.h"
#include "OverMainWindow.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

namespace quillora {

namespace {

constexpr int kButtonGap = 8;

QStyle::StandardPixmap pixmapOf(MessageBox::Icon icon)
{
    // Any icon but Stop gives the warning picture, None included, so the constructor asks only
    // when there is an icon.
    return icon == MessageBox::Icon::Stop ? QStyle::SP_MessageBoxCritical
                                          : QStyle::SP_MessageBoxWarning;
}

} // namespace

Qt::WindowFlags boxWindowFlags()
{
    // CustomizeWindowHint drops the default title-bar hints, which leaves just those listed here.
    return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
           Qt::WindowCloseButtonHint;
}

MessageBox::MessageBox(Icon icon, const QString& caption, const QString& text, Buttons buttons,
                       QWidget* owner, const QString& detail)
    : QDialog(owner, boxWindowFlags()), icon_(icon)
{
    setWindowTitle(caption);
    setWindowModality(Qt::ApplicationModal);

    auto* grid = new QGridLayout(this);
    grid->setHorizontalSpacing(style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing) * 2);
    if (icon != Icon::None) {
        auto* picture = new QLabel(this);
        picture->setObjectName(QStringLiteral("icon"));
        const int extent = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
        picture->setPixmap(style()->standardIcon(pixmapOf(icon), nullptr, this).pixmap(extent));
        grid->addWidget(picture, 0, 0, Qt::AlignTop);
    }
    text_ = new QLabel(text, this);
    text_->setObjectName(QStringLiteral("text"));
    // Plain text, because a label left to detect the format would render a message that looks like
    // markup.
    text_->setTextFormat(Qt::PlainText);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(text_, 0, 1, Qt::AlignTop | Qt::AlignLeft);
    if (!detail.isEmpty()) {
        // Selectable like the text, so that a path it names can be copied.
        detail_ = new QLabel(detail, this);
        detail_->setObjectName(QStringLiteral("detail"));
        detail_->setTextFormat(Qt::PlainText);
        detail_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(detail_, 1, 1, Qt::AlignTop | Qt::AlignLeft);
    }
    // What a larger size than the box's own adds goes here, below the text.
    grid->setRowStretch(2, 1);
    // Extra width goes to the text, and the picture's column keeps its own.
    grid->setColumnStretch(1, 1);

    okButton_ = new QPushButton(QStringLiteral("OK"), this);
    okButton_->setObjectName(QStringLiteral("ok"));
    okButton_->setDefault(true);
    connect(okButton_, &QPushButton::clicked, this, &QDialog::accept);
    auto* row = new QHBoxLayout;
    // OK and Cancel apart, whatever spacing the style gives (some give none).
    row->setSpacing(kButtonGap);
    row->addStretch();
    row->addWidget(okButton_);
    if (buttons == Buttons::OkCancel) {
        cancelButton_ = new QPushButton(QStringLiteral("Cancel"), this);
        cancelButton_->setObjectName(QStringLiteral("cancel"));
        cancelButton_->setAutoDefault(true);
        connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
        row->addWidget(cancelButton_);
    }
    row->addStretch();
    grid->addLayout(row, 3, 0, 1, 2);
    okButton_->setFocus();
    keepFixedSize(*this, sizeHint());
}

// Builds the box with OkCancel, so that cancelButton_ exists, then moves default and focus to it:
// Enter keeps things as they are unless the user goes to the other button, which as an
// auto-default takes Enter while focused.
MessageBox::MessageBox(Icon icon, const QString& caption, const QString& text, const Choice& choice,
                       QWidget* owner)
    : MessageBox(icon, caption, text, Buttons::OkCancel, owner)
{
    okButton_->setText(choice.act);
    okButton_->setDefault(false);
    okButton_->setAutoDefault(true);
    cancelButton_->setText(choice.keep);
    cancelButton_->setDefault(true);
    cancelButton_->setFocus();
    // The first fixed size was measured with "OK" and "Cancel"; longer captions need a new one.
    keepFixedSize(*this, sizeHint());
}

QString MessageBox::text() const
{
    return text_->text();
}

QString MessageBox::detail() const
{
    return detail_ == nullptr ? QString() : detail_->text();
}

bool MessageBox::execCentred()
{
    // Cancel, Esc and the close box all end as Rejected, thus false.
    return runOverMainWindow(*this) == QDialog::Accepted;
}

} // namespace quillora
