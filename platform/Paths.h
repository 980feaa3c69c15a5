// Paths as the tool's names are written and as POSIX takes them: the backslash
// separator of "APP\PHOTO1.ZAP", and the two parts of a path.
#pragma once

#include <string>

namespace quillora {

// Turns a path written with the backslash separator ("APP\PHOTO1.ZAP") into
// one that POSIX opens ("APP/PHOTO1.ZAP").
std::string nativePath(const std::string& path);

// The directory part of a path ("." when it has none).
std::string directoryOf(const std::string& path);
std::string fileNameOf(const std::string& path);

// Whether two names differ at most in ASCII letter case, as Windows finds them.
bool sameIgnoringCase(const std::string& a, const std::string& b);

} // namespace quillora
