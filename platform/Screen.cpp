/*
 * Centres a window by its own size, leaving it where it is when there is no screen.
 */
#include "Screen.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace quillora {

void centreOnScreen(QWidget& window)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    // Without an explicit size, width() and height() may not fit the contents yet.
    if (!window.testAttribute(Qt::WA_Resized))
        window.adjustSize();
    const QRect area = screen->geometry();
    window.move(area.center() - QPoint(window.width() / 2, window.height() / 2));
}

} // namespace quillora
