// What a screen reader learns of the window: a frame named by its title whose
// controls each have a name of their own, and nothing that is never shown.
#pragma once

namespace quillora {

class TForm1;

// Names each capability box after its group and caption ("Aperture 8",
// "Shutter speed 8": the captions alone repeat between the rows) and the
// remark box after its group; the visible captions stay as they are. The
// window itself is told as a frame, and its hidden menu is left out.
void describeForScreenReaders(TForm1& form);

} // namespace quillora
