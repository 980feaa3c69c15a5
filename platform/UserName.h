// Users as messages name them: the name that the password database gives a
// user ID, with the number.
#pragma once

#include <string>
#include <sys/types.h>

namespace quillora {

// "mal (uid 1001)"; "uid 1001" alone where the database has no such user.
std::string userName(uid_t user);

} // namespace quillora
