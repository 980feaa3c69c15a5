#include "OverMainWindow.h"

#include "Screen.h"
#include "TApplication.h"

#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <vector>

namespace quillora {

namespace {

// The main window's controls disabled while a dialog is open above it, and
// the dialog raised again when the main window comes to the front.
class OwnerBlocked : public QObject {
public:
    OwnerBlocked(QWidget* owner, QDialog& dialog) : owner_(owner), dialog_(&dialog)
    {
        TApplication::boxOpened();
        if (owner == nullptr)
            return;
        focus_ = owner->focusWidget();
        for (QWidget* child : owner->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (child->isWindow() || !child->isEnabled())
                continue;
            child->setEnabled(false);
            disabled_.emplace_back(child);
        }
        owner->installEventFilter(this);
    }
    ~OwnerBlocked() override
    {
        if (owner_ != nullptr)
            owner_->removeEventFilter(this);
        for (const QPointer<QWidget>& child : disabled_)
            if (child != nullptr)
                child->setEnabled(true);
        if (focus_ != nullptr)
            focus_->setFocus();
        TApplication::boxClosed();
    }
    OwnerBlocked(const OwnerBlocked&) = delete;
    OwnerBlocked& operator=(const OwnerBlocked&) = delete;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (dialog_ != nullptr && dialog_->isVisible() &&
            (type == QEvent::WindowActivate || type == QEvent::Show)) {
            dialog_->raise();
            dialog_->activateWindow();
        }
        return false;
    }

private:
    QPointer<QWidget> owner_;
    QPointer<QDialog> dialog_;
    QPointer<QWidget> focus_;
    std::vector<QPointer<QWidget>> disabled_;
};

} // namespace

int runOverMainWindow(QDialog& dialog)
{
    centreOnScreen(dialog);
    const OwnerBlocked blocked(TApplication::mainWindow(), dialog);
    return dialog.exec();
}

} // namespace quillora
