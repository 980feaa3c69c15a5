// Files of our own made at names of our own (temporary files, stagings, lock
// files): the name freed before the file is made, a failure to make it told
// with what the user can act on, and the link failures after which the file
// is made another way.
#pragma once

#include "platform/FileServices.h"

#include <string>

namespace quillora {

// Frees a temporary or staging name for a new file of ours: whatever stands
// there is removed, and removing never follows a link. A directory there is
// nothing we may remove: refused, naming it.
void clearName(const Place& place, FileServices& services);

// throwIfFailed for the creation of a new file at `place`: where its
// directory refuses it, the message also names that directory, which the new
// file's name says nothing of.
void throwIfNotMade(int error, const Place& place, FileServices& services);

// The link failures that mean that no link can be made here, after which a
// copy can still do what the link would.
bool cannotLink(int error);

// Gives the file at `from` the name `to` where no file stands, never over one
// that appears meanwhile: a link, which fails where the name is taken, and
// `from` then names the file too; where no link can be made, a rename just
// after a look (`from` goes). 0 or the failure of the step that failed
// (EEXIST where a file stands at `to`).
int putWhereNothingStands(const Place& from, const Place& to, FileServices& services);

} // namespace quillora
