// What a file is, and whose: the type check made before a file is trusted, and
// the owner and permission bits that a new file takes from the one it replaces.
#pragma once

#include "platform/FileServices.h"

#include <string>

namespace quillora {

// Refuses, naming the path, anything but a regular file.
void requireRegularFile(const FileIdentity& identity, const std::string& path);

// Gives the file open at fd the permission bits of `like` (less set-user-ID,
// set-group-ID and sticky bits unless `like` is the file replaced), and its
// owner and group as far as the system permits (always as root). A file
// system that holds no owners or modes (FAT, exFAT) is no failure.
enum class Adopt { Replaced, PermissionsOnly };
int adoptOwnerAndMode(FileServices& services, int fd, const FileIdentity& like,
                      Adopt what = Adopt::Replaced);

} // namespace quillora
