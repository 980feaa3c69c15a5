// A window laid out at one size, shown smaller than that.
#pragma once

#include <QSize>

class QWidget;

namespace quillora {

// Keeps every part of `window` within reach when the window is smaller than
// `layout`, the size its parts are placed for: a tiling window manager or
// compositor that the user lets tile the window imposes the size of the tile.
// Then, and only then, scroll bars appear along the right and bottom edges
// and move the parts under them; the part with the focus is kept in view
// (Tab, a screen reader's focus move the view), and the wheel scrolls. The parts
// keep their parents, names and tab order, and the bars take no focus; once
// the window has its size again, the bars go and every part is back in its
// place. A window at its size has no bar at all.
//
// Under sway, which floats the window for its fixed size when it maps and
// later imposes a tile of any size on it, the window's minimum is lifted once
// it is mapped: a window of fixed size takes no smaller size (Qt keeps it at
// its minimum and sway shows a corner of it), and so would never scroll.
void scrollWhenCut(QWidget& window, QSize layout);

} // namespace quillora
