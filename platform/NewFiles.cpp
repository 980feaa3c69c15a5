/*
 * Handles the steps around making a new file: freeing its name, turning a failed creation into an
 * exception, and giving a file its name without replacing another. The last tries a hard link
 * first and lets cannotLink decide whether a rename may follow.
 */
#include "NewFiles.h"

#include "platform/Errors.h"
#include "platform/Paths.h"

#include <cerrno>
#include <sys/stat.h>

namespace quillora {

void clearName(const Place& place, FileServices& services)
{
    const std::string& shown = place.shown;
    const int error = services.remove(place);
    if (error == 0 || error == ENOENT)
        return;
    // The type is looked at only after the removal has failed, so the usual case costs one call.
    FileIdentity there;
    if (services.identifyLink(place, there) == 0 && S_ISDIR(there.mode))
        throw RefusalError(shown + " is a directory, where Quillora keeps a temporary file of its "
                                   "own: remove or rename that directory and try again");
    throwIfFailed(error, shown);
}

void throwIfNotMade(int error, const Place& place, FileServices& services)
{
    const std::string& shown = place.shown;
    if (error == 0)
        return;
    std::string detail;
    // Taken from place.name, which is relative to place.directory; shown serves only the message.
    // For "a/b.tmp" the question is about "a", for "b.tmp" about ".".
    const std::string directory = directoryOf(place.name);
    if (error == EACCES && services.mayWrite({place.directory, directory}) == EACCES)
        detail = (directoryOf(shown) == "." ? std::string("the working directory")
                                            : "the directory " + directoryOf(shown)) +
                 " is not writable for this user, and Quillora changes a file by writing a new "
                 "one beside it";
    throw EInOutError(errorCodeFromErrno(error), shown, detail);
}

bool cannotLink(int error)
{
    // rclone's mount answers EIO for every link; a real input/output error
    // fails the copy or the write that is tried instead.
    return error == EXDEV || error == EPERM || error == ENOTSUP || error == EMLINK ||
           error == ENOSYS || error == EIO;
}

int putWhereNothingStands(const Place& from, const Place& to, FileServices& services)
{
    const int linked = services.link(from, to);
    // Success and EEXIST both return here, as neither is in cannotLink's list.
    if (!cannotLink(linked))
        return linked;
    FileIdentity standing;
    const int looked = services.identifyLink(to, standing);
    // Only ENOENT lets the rename go on, because a rename replaces a file that stands at its
    // target.
    if (looked != ENOENT)
        return looked == 0 ? EEXIST : looked;
    return services.rename(from, to);
}

} // namespace quillora
