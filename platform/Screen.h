// Placing top-level windows.
#pragma once

class QWidget;

namespace quillora {

// Moves a top-level window, at its current size, to the centre of the primary screen.
void centreOnScreen(QWidget& window);

} // namespace quillora
