// The working directory chosen on an earlier start, kept in the desktop's
// configuration directory as the INI file
// $XDG_CONFIG_HOME/quillora/quillora.conf (by default under ~/.config):
//
//   [General]
//   WorkingDirectory=/srv/host
#pragma once

#include <optional>
#include <string>

namespace quillora {

// The file's path, in the encoding of file names.
std::string rememberedDirectoryFile();

// Nothing when no directory is remembered, or when the file cannot be read,
// which is told on standard error.
std::optional<std::string> rememberedDirectory();

// Replaces the file in one step and flushes its directory; a RefusalError
// naming the file when it cannot be written.
void rememberDirectory(const std::string& directory);

} // namespace quillora
