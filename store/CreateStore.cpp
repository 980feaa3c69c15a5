#include "CreateStore.h"

#include "ConfigStore.h"

#include "linefile/FileLocation.h"
#include "platform/Errors.h"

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

} // namespace quillora
