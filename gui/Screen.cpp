#include "Screen.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVariant>
#include <QWidget>

namespace quillora {

namespace {

void moveToCentre(QWidget& window)
{
    // A box on the screen of the window it belongs to, wherever the user put
    // that; a window of its own on the primary screen.
    const QWidget* owner = window.parentWidget();
    const QScreen* screen = owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const QRect area = screen->availableGeometry();
    // The frame's size; the window's own until a window manager has framed it.
    // move() places the frame's corner.
    const QSize framed = window.frameGeometry().size();
    window.move(area.center() - QPoint(framed.width() / 2, framed.height() / 2));
}

constexpr char kKeptCentred[] = "quilloraKeptCentred";

// Centres its window when shown, and once more when the window manager's
// frame first changes what the user sees; then it goes. It is no child of the
// window, whose children are its parts.
class KeepCentred : public QObject {
public:
    explicit KeepCentred(QWidget& window)
    {
        window.setProperty(kKeptCentred, true);
        window.installEventFilter(this);
        connect(&window, &QObject::destroyed, this, &QObject::deleteLater);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto& window = static_cast<QWidget&>(*watched);
        if (event->type() == QEvent::Show) {
            moveToCentre(window);
        } else if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) &&
                   window.frameGeometry().size() != window.size()) {
            window.removeEventFilter(this);
            moveToCentre(window);
            deleteLater();
        }
        return false;
    }
};

} // namespace

void centreOnScreen(QWidget& window)
{
    if (!window.testAttribute(Qt::WA_Resized))
        window.adjustSize();
    moveToCentre(window);
    if (!window.isVisible() && !window.property(kKeptCentred).toBool())
        new KeepCentred(window);
}

} // namespace quillora
