#include "FileLocation.h"

#include "platform/Errors.h"
#include "platform/Paths.h"
#include "platform/UserName.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace quillora {

namespace {

// How many links in a row are followed before the path counts as a loop.
constexpr int kMostLinks = 8;

std::string joined(const std::string& directory, const std::string& name)
{
    return directory == "." ? name : directory + "/" + name;
}

// Whether a link of `linkOwner` may lead to something of `owner`.
bool mayFollow(uid_t linkOwner, uid_t owner)
{
    return linkOwner == ::geteuid() || linkOwner == 0 || linkOwner == owner;
}

[[noreturn]] void refuseLink(const std::string& shown, uid_t linkOwner, uid_t owner)
{
    throw RefusalError(shown + " is a symbolic link that belongs to " + userName(linkOwner) +
                       " and leads to a file of " + userName(owner) +
                       ": Quillora follows a link only when it belongs to you, to root or to "
                       "the owner of what it leads to. Remove the link, or have its owner "
                       "replace it, and try again");
}

// A name in a directory, and what stands there (not through a link).
struct Entry {
    std::string name;
    FileIdentity standing;
};

// The entry at `wanted`, or the single one of its directory whose name differs
// only in letter case; nothing when none does. Raises RefusalError, naming
// them, when several differ only in case.
std::optional<Entry> findEntry(FileServices& services, const Place& wanted)
{
    const std::string& shown = wanted.shown;
    Entry entry{wanted.name, {}};
    int error = services.identifyLink(wanted, entry.standing);
    if (error == 0)
        return entry;
    if (error != ENOENT)
        throw EInOutError(errorCodeFromErrno(error), shown);
    std::vector<std::string> names;
    throwIfFailed(services.listDirectory({wanted.directory, "."}, names), directoryOf(shown));
    std::vector<std::string> matches;
    std::copy_if(names.begin(), names.end(), std::back_inserter(matches),
                 [&](const std::string& other) { return sameIgnoringCase(other, wanted.name); });
    if (matches.size() == 1) {
        entry.name = matches.front();
        error = services.identifyLink({wanted.directory, entry.name}, entry.standing);
        if (error == ENOENT)
            return std::nullopt; // gone meanwhile
        throwIfFailed(error, joined(directoryOf(shown), entry.name));
        return entry;
    }
    if (matches.empty())
        return std::nullopt;
    std::sort(matches.begin(), matches.end());
    std::string listed;
    for (const std::string& match : matches)
        listed += (listed.empty() ? "" : ", ") + joined(directoryOf(shown), match);
    throw RefusalError(shown +
                       " is not there by that name, and several names differ from it "
                       "only in letter case: " +
                       listed +
                       ". Quillora cannot tell which one is meant: rename or remove all but one "
                       "and try again");
}

} // namespace

FileLocation::FileLocation(const std::string& path, FileServices& services) : services_(services)
{
    const std::string native = nativePath(path);
    const std::string directory = directoryOf(native);
    try {
        if (directory != ".")
            anchorDirectory(directory);
        const std::string wanted = fileNameOf(native);
        const std::string base = directory == "." ? std::string() : shown_ + "/";
        const std::optional<Entry> entry =
            findEntry(services_, Place(directory_, wanted, base + wanted));
        name_ = entry ? entry->name : wanted;
        shown_ = base + name_;
        if (entry)
            followLinks(shown_, entry->standing);
    } catch (...) {
        for (const int fd : owned_)
            services_.close(fd);
        throw;
    }
}

FileLocation::~FileLocation()
{
    for (const int fd : owned_)
        services_.close(fd);
}

int FileLocation::openOwned(const Place& place)
{
    int fd = -1;
    const int error = services_.openDirectory(place, fd);
    if (error == 0)
        owned_.push_back(fd);
    return error == 0 ? fd : -error;
}

void FileLocation::anchorDirectory(const std::string& directory)
{
    // A directory given with several parts or from the root is taken as it
    // stands; the tool's own (APP) is found by the name rules.
    const bool own = directory.find('/') == std::string::npos;
    Entry entry{directory, {}};
    if (own) {
        const std::optional<Entry> found = findEntry(services_, Place(directory));
        if (!found)
            throw EInOutError(errorCodeFromErrno(ENOTDIR), directory);
        entry = *found;
    } else if (const int error = services_.identifyLink(Place(directory), entry.standing)) {
        throw EInOutError(errorCodeFromErrno(error == ENOENT ? ENOTDIR : error), directory);
    }
    const std::string& name = entry.name;
    const FileIdentity& standing = entry.standing;
    shown_ = name;
    const int fd = openOwned(Place(name));
    if (fd < 0)
        throw EInOutError(errorCodeFromErrno(-fd), name);
    FileIdentity opened;
    throwIfFailed(services_.identify(fd, opened), name);
    if (S_ISLNK(standing.mode)) {
        if (own && !mayFollow(standing.owner, opened.owner))
            refuseLink(name, standing.owner, opened.owner);
    } else if (!(standing == opened)) {
        // Swapped for something else between the look and the open.
        throw EInOutError(kSharingViolation, name);
    }
    // The link looked at is the link that was followed: a link cannot change
    // what it says, only be replaced.
    FileIdentity still;
    throwIfFailed(services_.identifyLink(Place(name), still), name);
    if (!(still == standing))
        throw EInOutError(kSharingViolation, name);
    directory_ = fd;
}

void FileLocation::followLinks(const std::string& shown, FileIdentity standing)
{
    std::vector<uid_t> linkOwners;
    int directory = directory_;
    std::string name = name_;
    for (int hops = 0;; ++hops) {
        if (hops > 0) {
            const int error = services_.identifyLink({directory, name}, standing);
            if (error == ENOENT)
                return; // a dangling link: nothing is found, and the link stays where it is
            throwIfFailed(error, shown);
        }
        if (!S_ISLNK(standing.mode)) {
            for (const uid_t owner : linkOwners)
                if (!mayFollow(owner, standing.owner))
                    refuseLink(shown, owner, standing.owner);
            directory_ = directory;
            name_ = name;
            found_ = true;
            return;
        }
        if (hops == kMostLinks)
            throw EInOutError(errorCodeFromErrno(ELOOP), shown);
        linkOwners.push_back(standing.owner);
        std::string target;
        throwIfFailed(services_.readLink({directory, name}, target), shown);
        const std::string targetDirectory = directoryOf(target);
        if (targetDirectory != ".") {
            const int fd = openOwned({directory, targetDirectory});
            if (fd == -ENOENT)
                return;
            if (fd < 0)
                throw EInOutError(errorCodeFromErrno(-fd), shown);
            directory = fd;
        }
        name = fileNameOf(target);
    }
}

} // namespace quillora
