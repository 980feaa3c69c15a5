/*
 * Looks a user ID up in the password database, falling back to its number.
 */
#include "UserName.h"

#include <pwd.h>

namespace quillora {

std::string userName(uid_t user)
{
    std::string buffer(16384, '\0');
    passwd entry{};
    passwd* found = nullptr;
    const std::string number = "uid " + std::to_string(user);
    // An unknown user gives 0 with a null found.
    if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return number;
    return std::string(found->pw_name) + " (" + number + ")";
}

} // namespace quillora
