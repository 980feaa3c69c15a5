#include "FixedFrame.h"

#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QVariant>
#include <QWidget>

namespace quillora {

namespace {

constexpr char kBackToNormal[] = "quilloraBackToNormal";
constexpr Qt::WindowStates kLarge = Qt::WindowMaximized | Qt::WindowFullScreen;

// Follows the window's state on Wayland. A state change comes as soon as the
// program asks for a state, before the compositor's size arrives, or after
// the compositor has imposed one, its size then cut to the maximum: either
// way the maximum is lifted at once, so that a size still to come is taken.
// Once the window has taken the compositor's size, or the compositor has had
// its time to send one, the window asks to be normal again, and it is fixed
// again when it is back at its size.
class BackToNormal : public QObject {
public:
    BackToNormal(QWidget& window, QSize size) : QObject(&window), window_(window), size_(size)
    {
        settle_.setSingleShot(true);
        settle_.setInterval(500);
        connect(&settle_, &QTimer::timeout, this, [this] { askNormal(); });
        window.installEventFilter(this);
    }

    void setSize(QSize size) { size_ = size; }

    bool eventFilter(QObject*, QEvent* event) override
    {
        const bool large = (window_.windowState() & kLarge) != 0;
        if (event->type() == QEvent::WindowStateChange && !asking_) {
            if (large) {
                window_.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
                if (!settle_.isActive())
                    settle_.start();
            } else if (fits()) {
                window_.setMaximumSize(size_);
            }
        } else if (event->type() == QEvent::Resize) {
            if (large && window_.size() != size_ && settle_.isActive()) {
                settle_.stop();
                QTimer::singleShot(0, this, [this] { askNormal(); });
            } else if (!large && fits()) {
                window_.setMaximumSize(size_);
            }
        }
        return false;
    }

private:
    // At its size, or smaller where the minimum is lifted (ScrollWhenCut.h).
    bool fits() const { return window_.size().boundedTo(size_) == window_.size(); }

    void askNormal()
    {
        if (!(window_.windowState() & kLarge))
            return;
        asking_ = true;
        window_.setWindowState(window_.windowState() & ~kLarge);
        asking_ = false;
        // Never grown: the compositor's size was cut, or none came.
        if (fits())
            window_.setMaximumSize(size_);
    }

    QWidget& window_;
    QSize size_;
    QTimer settle_;
    bool asking_ = false;
};

} // namespace

bool onWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void keepFixedSize(QWidget& window, QSize size)
{
    window.setFixedSize(size);
    if (!onWayland())
        return;
    if (auto* follower =
            static_cast<BackToNormal*>(window.property(kBackToNormal).value<QObject*>()))
        follower->setSize(size);
    else
        window.setProperty(kBackToNormal,
                           QVariant::fromValue<QObject*>(new BackToNormal(window, size)));
    if (window.windowState() & kLarge)
        window.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

} // namespace quillora
