#include "Rewrite.h"

namespace quillora {

namespace {

// Where the new content goes: the file that the target names, through any
// symbolic links, so that a link stays a link.
std::string destinationOf(const std::string& target, FileServices& services)
{
    std::string resolved;
    throwIfFailed(services.resolve(target, resolved));
    return resolved;
}

// The temporary file's path: as given, unless its directory lies on another
// filesystem than the destination, where a rename could not be atomic.
std::string temporaryPathFor(const std::string& temporary, const std::string& destination,
                             const FileIdentity& target, FileServices& services)
{
    FileIdentity directory;
    throwIfFailed(services.identifyPath(directoryOf(temporary), directory));
    if (directory.device == target.device)
        return temporary;
    return directoryOf(destination) + "/" + fileNameOf(temporary);
}

} // namespace

void rewriteFile(const std::string& targetName, const std::string& temporaryName,
                 const LineRewriter& perLine, const TailWriter& atEnd, FileServices& services)
{
    // The target is locked before the temporary file is touched: another
    // instance rewriting the same target uses the same temporary name.
    LineFile in(services);
    in.openRead(targetName, LockMode::Exclusive);
    const FileIdentity target = in.identity();
    const std::string destination = destinationOf(nativePath(targetName), services);
    const std::string temporary =
        temporaryPathFor(nativePath(temporaryName), destination, target, services);

    LineFile out(services);
    try {
        out.openNew(temporary, target.mode & 07777);
        while (!in.atEnd())
            perLine(in.readLineView(), out);
        if (atEnd)
            atEnd(out);
        out.flushToDisk();
        out.close();
        throwIfFailed(services.rename(temporary, destination));
    } catch (...) {
        out.release();
        services.remove(temporary);
        throw;
    }
    // The rename is done; a failure to make it durable is still reported.
    throwIfFailed(services.syncDirectory(directoryOf(destination)));
    in.close();
}

} // namespace quillora
