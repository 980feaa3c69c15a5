#include "Init.h"

#include "Terminal.h"

#include "host/HostFile.h"
#include "linefile/FileLocation.h"
#include "store/CreateStore.h"

#include <climits>
#include <unistd.h>

namespace quillora::cli {

std::string currentDirectoryForMessages(bool utf8)
{
    char path[PATH_MAX];
    if (::getcwd(path, sizeof path) == nullptr)
        return ".";
    return pathForMessages(path, utf8);
}

void initStore(Output& out, bool utf8)
{
    const std::string created = createStore();
    out << "Created an empty " << created << " in " << currentDirectoryForMessages(utf8) << ".\n";
    bool hostFound = false;
    try {
        hostFound = FileLocation(kHostFile).found();
    } catch (const std::exception&) {
        // No APP directory, or one that cannot be read: no host file to be seen.
    }
    if (!hostFound)
        out << "Note: there is no APP/PHOTO1.ZAP here. 'apply' and 'status' need the host "
               "application's data file: run quillora-cli in its working directory.\n";
}

} // namespace quillora::cli
