#include "OverMainWindow.h"

#include "FixedFrame.h"
#include "Screen.h"
#include "TApplication.h"

#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <utility>
#include <vector>

namespace quillora {

namespace {

// The main window's controls disabled while a dialog is open above it, and
// the dialog brought back above it when the main window comes to the front.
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

    // Whether the dialog was hidden only to be shown again.
    bool takeShowAgain() { return std::exchange(showAgain_, false); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (dialog_ == nullptr || !dialog_->isVisible() ||
            (type != QEvent::WindowActivate && type != QEvent::Show))
            return false;
        if (!onWayland()) {
            dialog_->raise();
            dialog_->activateWindow();
        } else if (!dialog_->isActiveWindow()) {
            // A Wayland client can neither raise a surface nor take the focus
            // (sway at most marks a request for it urgent), but a surface that
            // maps comes up on top and with the focus: hiding ends the
            // dialog's exec(), and runOverMainWindow shows it again, with what
            // it holds.
            showAgain_ = true;
            dialog_->hide();
        }
        return false;
    }

private:
    QPointer<QWidget> owner_;
    QPointer<QDialog> dialog_;
    QPointer<QWidget> focus_;
    std::vector<QPointer<QWidget>> disabled_;
    bool showAgain_ = false;
};

bool endRequested()
{
    const TApplication* application = TApplication::instance();
    return application != nullptr && application->terminateRequested();
}

} // namespace

int runOverMainWindow(QDialog& dialog)
{
    centreOnScreen(dialog);
    OwnerBlocked blocked(TApplication::mainWindow(), dialog);
    int result = dialog.exec();
    // A request to end the program ends the loops that run, not one started after it.
    while (blocked.takeShowAgain() && !endRequested())
        result = dialog.exec();
    return result;
}

} // namespace quillora
