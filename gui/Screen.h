// Placing top-level windows.
#pragma once

class QWidget;

namespace quillora {

// Centres a top-level window on the available area of the primary screen (the
// screen less the panels), or of the screen that holds its parent window (a
// box on the main window's screen): what the user sees, the window with its frame. A
// window manager frames a window only once it is shown, so the window is
// centred again when it is shown and once more when its frame is known.
void centreOnScreen(QWidget& window);

} // namespace quillora
