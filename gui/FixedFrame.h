// Top-level windows of one size: the main window and every box.
#pragma once

#include <QSize>

class QWidget;

namespace quillora {

// Whether the windows are Wayland surfaces, where a client cannot refuse a size.
bool onWayland();

// Gives a top-level window the one size it is drawn for: its minimum and its
// maximum size are that size, so that nothing offers to resize or maximise
// it, and a Wayland compositor that tiles (sway) floats it at that size
// instead (under sway, scrollWhenCut then lifts the minimum of a window that
// scrolls). A Wayland compositor may still maximise or make full screen any
// surface, and a surface that does not take the maximised size it is given is
// a protocol error that ends the program: on Wayland, as soon as such a state
// is asked for, the maximum is lifted for as long as it lasts, the contents
// keep their places at the top left, and the window asks to be normal again,
// when the maximum comes back.
void keepFixedSize(QWidget& window, QSize size);

} // namespace quillora
