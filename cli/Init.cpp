#include "Init.h"

#include "Terminal.h"

#include "host/HostFile.h"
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

InitResult initStore(bool utf8)
{
    return {.created = createStore(),
            .directory = currentDirectoryForMessages(utf8),
            .hostFound = hostFileFound()};
}

} // namespace quillora::cli
