#include "CreateStore.h"

#include "ConfigStore.h"

#include "linefile/DirectoryCopy.h"
#include "linefile/FileLocation.h"
#include "platform/Errors.h"

#include <algorithm>

namespace quillora {

std::string createStore(FileServices& services)
{
    const FileLocation store(kStoreFileName, services);
    if (store.found())
        throw RefusalError(store.shown() + " exists already here; it is left as it is");
    // Made exclusively: another instance that creates it meanwhile wins, and
    // its file is kept.
    int fd = -1;
    throwIfFailed(services.open(store.place(), OpenMode::CreateNew, fd), store.shown());
    int error = services.sync(fd);
    const int closed = services.close(fd);
    if (error == 0)
        error = closed;
    if (error == 0)
        error = services.syncDirectory(store.directory());
    throwIfFailed(error, store.shown());
    return store.shown();
}

std::vector<std::string> createDemo(const Place& demo, const Place& directory,
                                    FileServices& services)
{
    std::vector<std::string> names;
    throwIfFailed(services.listDirectory(demo, names), demo.shown);
    if (std::find(names.begin(), names.end(), kStoreFileName) == names.end())
        throw RefusalError(demo.shown + " holds no " + kStoreFileName +
                           ": it is no demo working directory. Nothing was copied");
    // The store last: until it stands there, no command takes the directory
    // for a working directory.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return std::pair(a == kStoreFileName, a) < std::pair(b == kStoreFileName, b);
    });
    copyEntries(demo, names, directory, services);
    return names;
}

} // namespace quillora
