#include "FixedFrame.h"

#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QVariant>
#include <QWidget>

namespace quillora {

namespace {

constexpr char kBackToNormal[] = "quilloraBackToNormal";

// Asks the compositor to make a maximised or full-screen window normal again,
// once the state it configured has been taken.
class BackToNormal : public QObject {
public:
    explicit BackToNormal(QWidget& window) : QObject(&window) { window.installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::WindowStateChange)
            return false;
        auto* window = static_cast<QWidget*>(watched);
        if (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
            QTimer::singleShot(0, window, [window] {
                window->setWindowState(window->windowState() &
                                       ~(Qt::WindowMaximized | Qt::WindowFullScreen));
            });
        }
        return false;
    }
};

} // namespace

bool onWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void keepFixedSize(QWidget& window, QSize size)
{
    if (!onWayland()) {
        window.setFixedSize(size);
        return;
    }
    window.setMinimumSize(size);
    window.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    window.resize(size);
    if (!window.property(kBackToNormal).toBool()) {
        window.setProperty(kBackToNormal, true);
        new BackToNormal(window);
    }
}

} // namespace quillora
