/*
 * Accepts or refuses a file's owner, making a probe file only when that owner is neither the
 * caller nor the host file's.
 */
#include "OwnerRule.h"

#include <unistd.h>

namespace quillora {

OwnerRule::OwnerRule(FileServices& services, Place directory, std::string probe,
                     std::optional<uid_t> hostOwner)
    : services_(services), directory_(std::move(directory)), probe_(std::move(probe)),
      hostOwner_(hostOwner)
{}

bool OwnerRule::trusts(uid_t owner)
{
    // An empty hostOwner_ equals no uid.
    return owner == services_.self().user || owner == hostOwner_ || !holdsOwners(owner);
}

bool OwnerRule::holdsOwners(uid_t owner)
{
    FileIdentity directory;
    // A failure here or below answers true, so an owner left in doubt is refused.
    if (services_.identifyPath(directory_, directory) != 0 || directory.owner != owner)
        return true;
    const Place probe(directory_.directory, probe_ + "." + services_.newToken());
    int fd = -1;
    if (services_.open(probe, OpenMode::CreateNew, fd, 0600) != 0)
        return true;
    FileIdentity made;
    const bool identified = services_.identify(fd, made) == 0;
    services_.close(fd);
    services_.remove(probe);
    // With caller 1000 and owner 0, a probe shown as 0 gives false and 0 is accepted; shown as
    // 1000, it is refused.
    return !identified || made.owner == services_.self().user || made.owner != owner;
}

} // namespace quillora
