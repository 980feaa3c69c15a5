/*
 * Copies bytes from an open source into a file that must not exist yet. openSource opens and vets
 * the source by its descriptor; copyInto and copyIntoNew each create the target and differ in how
 * it gets its permissions, then share copyBytes, which writes, flushes and closes it. copyFile
 * chains the first two. Failures raise an exception, and nothing here removes a target already
 * created, so that falls to the caller.
 */
#include "FileCopy.h"

#include "platform/Errors.h"
#include "platform/NewFiles.h"
#include "platform/UserName.h"

#include <cerrno>
#include <memory>

namespace quillora {

namespace {

constexpr std::size_t kCopyBufferSize = 1024 * 1024;

// The bytes from where `in` stands to its end, written to `out` and flushed.
void copyBytes(const Descriptor& in, const std::string& fromShown, Descriptor& out,
               const std::string& toShown, FileServices& services)
{
    // Left uninitialised because only the first `got` bytes, just filled by the read, are ever
    // written out.
    const auto buffer = std::make_unique_for_overwrite<char[]>(kCopyBufferSize);
    for (;;) {
        std::size_t got = 0;
        throwIfFailed(services.read(in.fd, buffer.get(), kCopyBufferSize, got), fromShown);
        // Zero bytes with no error means the end. A short read does not end the loop.
        if (got == 0)
            break;
        throwIfFailed(services.write(out.fd, buffer.get(), got), toShown);
    }
    throwIfFailed(services.sync(out.fd), toShown);
    out.close(toShown);
}

} // namespace

void openSource(const Place& place, OpenMode how, Descriptor& in, FileServices& services,
                OwnerRule* rule)
{
    const std::string& shown = place.shown;
    const int error = services.open(place, how, in.fd);
    if (error == ELOOP && how == OpenMode::ReadNotLink)
        throw RefusalError(shown + " is a symbolic link: Quillora takes only a file that stands "
                                   "there itself");
    throwIfFailed(error, shown);
    // The checks use the open descriptor, not the path, so they judge the very file that will be
    // read, even if its name is given to another meanwhile.
    FileIdentity source;
    throwIfFailed(services.identify(in.fd, source), shown);
    requireRegularFile(source, shown);
    if (rule != nullptr && !rule->trusts(source.owner))
        throw RefusalError(shown + " belongs to " + userName(source.owner) +
                           ", who could have written anything into it: Quillora takes it only "
                           "when it is yours");
}

void copyInto(const Descriptor& in, const std::string& fromShown, const Place& to,
              const FileIdentity& like, Adopt adopt, FileServices& services)
{
    const std::string& toShown = to.shown;
    Descriptor out(services);
    // The file starts as 0600 and gets its final owner and mode before the first byte goes in, so
    // no content is ever under interim permissions.
    throwIfNotMade(services.open(to, OpenMode::CreateNew, out.fd, 0600), to, services);
    throwIfFailed(adoptOwnerAndMode(services, out.fd, like, adopt), toShown);
    copyBytes(in, fromShown, out, toShown, services);
}

void copyIntoNew(const Descriptor& in, const std::string& fromShown, const Place& to, mode_t mode,
                 FileServices& services)
{
    Descriptor out(services);
    // The mode goes straight to the creating open, where the system takes off the umask; no owner
    // is adopted.
    throwIfNotMade(services.open(to, OpenMode::CreateNew, out.fd, mode), to, services);
    copyBytes(in, fromShown, out, to.shown, services);
}

void copyFile(const Place& from, const Place& to, const FileIdentity& like, FileServices& services,
              Adopt adopt, OwnerRule* rule)
{
    Descriptor in(services);
    openSource(from, OpenMode::ReadNotLink, in, services, rule);
    copyInto(in, from.shown, to, like, adopt, services);
    in.close(from.shown);
}

} // namespace quillora
