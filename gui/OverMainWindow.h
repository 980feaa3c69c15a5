// A box or the prompt over the main window.
#pragma once

class QDialog;

namespace quillora {

// Runs `dialog` (a box or the prompt, the main window its parent) until it is
// closed, and gives exec()'s result. While it is open, every control of the
// main window is disabled, so that neither the mouse nor assistive technology
// (a screen reader's activate, voice control, an automation tool) can start a
// command behind it, and TApplication refuses any handler that arrives
// anyway; whenever the main window is activated or shown, the dialog is
// raised and activated again (on Wayland: hidden and shown again), as a
// compositor may put the owner on top.
// Afterwards the controls come back as they were, and the focus with them.
int runOverMainWindow(QDialog& dialog);

} // namespace quillora
