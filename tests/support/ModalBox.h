// Acting on a modal box, as a user would, while it runs its own event loop.
#pragma once

#include <functional>

class QWidget;

namespace quillora::test {

// Runs action on the next modal box to open, once it is visible; the action
// must close it. A box that does not open within a few seconds fails the test
// instead of leaving it waiting.
void onNextModalBox(std::function<void(QWidget& box)> action);

} // namespace quillora::test
