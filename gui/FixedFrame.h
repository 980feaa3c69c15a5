// Top-level windows of one size: the main window and every box.
#pragma once

#include <QSize>

class QWidget;

namespace quillora {

// Whether the windows are Wayland surfaces, where a client cannot refuse a size.
bool onWayland();

// Gives a top-level window the one size it is drawn for. Where the window
// system takes the client's word (X11, offscreen), the minimum and the maximum
// size are that size, so that nothing offers to resize or maximise it. A
// Wayland compositor may still maximise any surface, and a surface that does
// not take the size it is given is a protocol error that ends the program:
// there the size is only the minimum, the contents keep their places at the
// top left, and a maximised or full-screen window asks to be normal again.
void keepFixedSize(QWidget& window, QSize size);

} // namespace quillora
