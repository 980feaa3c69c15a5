// Behaviour of the window and its controls that Qt does not have as such:
// the list's change event that only the user raises, the one activation
// event per run, and access keys pressed without Alt.
#pragma once

#include <QList>

#include <functional>

class QComboBox;
class QWidget;

namespace quillora {

// Calls handler each time the user changes the selected entry of a drop-down
// list, with the mouse, the wheel or the keyboard (each arrow-key step counts).
// Never when code fills or empties the list or sets the selected index, and not
// when the user picks the entry that is selected already.
void onUserSelection(QComboBox& list, std::function<void()> handler);

// Calls handler when the window is activated for the first time, and never again.
void onFirstActivation(QWidget& window, std::function<void()> handler);

// A letter typed without modifiers that no control takes presses the button of
// the window whose caption has it as access key ("&OK": O), as Alt+letter does.
void pressButtonsByLetter(QWidget& window);

// Drops the list down as a list of at most maxVisibleItems entries, whatever
// the style would do instead (Fusion drops down a menu of every entry).
void showListPopup(QComboBox& list);

// Keeps a check box's square and the gap after it as large as the window's
// text at most. The window is laid out in pixels with text of a fixed pixel
// height; on a screen of more than 96 dots per inch without scaling the
// style's square grows with the dots and would cover the captions. At 96 dots
// per inch the style's own sizes stay.
void sizeBoxesByText(const QList<QWidget*>& boxes);

} // namespace quillora
