/*
 * Holds the one current Dialogs pointer without owning it; dialogs() throws while none is
 * installed, so installDialogs() comes first.
 */
#include "Dialogs.h"

#include <stdexcept>

namespace quillora {

namespace {
Dialogs* current = nullptr;
}

Dialogs& dialogs()
{
    if (current == nullptr)
        throw std::logic_error("no dialogs: the application object does not exist");
    return *current;
}

Dialogs* installDialogs(Dialogs* replacement)
{
    Dialogs* previous = current;
    current = replacement;
    return previous;
}

} // namespace quillora
