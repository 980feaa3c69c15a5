// Each entry is copied whole under a staging directory of ours and flushed,
// then moved to its name in one step: a file by link(), which fails wherever
// anything stands at the name (by rename, of a name looked at as free, where
// the file system has no links); a directory by rename(), which replaces at
// most an empty directory.
#include "DirectoryCopy.h"

#include "FileCopy.h"
#include "FileLocation.h"

#include "platform/Errors.h"
#include "platform/FileKind.h"
#include "platform/NewFiles.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cerrno>
#include <set>
#include <sys/stat.h>

namespace quillora {

namespace {

constexpr std::string_view kStagingPrefix = "quillora-copy.";

std::string joined(const std::string& directory, const std::string& name)
{
    return directory + "/" + name;
}

std::string topOf(const std::string& relative)
{
    return relative.substr(0, relative.find('/'));
}

class EntriesCopy {
public:
    EntriesCopy(const std::string& from, const std::string& fromShown, const std::string& to,
                const std::string& toShown, FileServices& services)
        : from_(from), fromShown_(fromShown), to_(to), toShown_(toShown), services_(services),
          target_(services)
    {}

    void run(const std::vector<std::string>& names)
    {
        openTarget();
        refuseWhatStands(names);
        staging_ = std::string(kStagingPrefix) + services_.newToken();
        throwIfNotMade(services_.makeDirectory(here(staging_), 0700), here(staging_),
                       joined(toShown_, staging_), services_);
        stagingMade_ = true;
        for (const std::string& name : names)
            copyTree(name);
        throwIfFailed(services_.syncDirectory(here(staging_)), joined(toShown_, staging_));
        for (const std::string& name : names)
            moveIntoPlace(name);
        throwIfFailed(services_.removeDirectory(here(staging_)), joined(toShown_, staging_));
        stagingMade_ = false;
        throwIfFailed(services_.syncDirectory(here(".")), toShown_);
    }

    // Removes what this copy made, wherever it stands now, and reports
    // nothing: the failure that led here is the one to tell.
    void undo() noexcept
    {
        for (auto made = made_.rbegin(); made != made_.rend(); ++made) {
            const auto& [relative, directory] = *made;
            const auto remove = [&](const Place& place) {
                directory ? services_.removeDirectory(place) : services_.remove(place);
            };
            remove(here(joined(staging_, relative)));
            if (moved_.contains(topOf(relative)))
                remove(here(relative));
        }
        if (stagingMade_)
            services_.removeDirectory(here(staging_));
        if (targetMade_)
            services_.removeDirectory(to_);
    }

private:
    Place here(const std::string& name) const { return {target_.fd, name}; }

    void openTarget()
    {
        const int made = services_.makeDirectory(to_, 0777);
        if (made == 0) {
            targetMade_ = true;
            // The new directory's own entry, in its parent.
            throwIfFailed(services_.syncDirectory(directoryOf(to_)), toShown_);
        } else if (made != EEXIST) {
            // Without its parent, the path is not found (code 3), not the file.
            throwIfFailed(made == ENOENT ? ENOTDIR : made, toShown_);
        }
        FileIdentity there;
        throwIfFailed(services_.identifyPath(to_, there), toShown_);
        if (!S_ISDIR(there.mode))
            throw RefusalError(toShown_ + " is " + fileKindName(there.mode) +
                               ", not a directory. Nothing was copied");
        throwIfFailed(services_.openDirectory(to_, target_.fd), toShown_);
    }

    void refuseWhatStands(const std::vector<std::string>& names)
    {
        std::vector<std::string> standing;
        throwIfFailed(services_.listDirectory(here("."), standing), toShown_);
        std::sort(standing.begin(), standing.end());
        std::string found;
        for (const std::string& there : standing)
            if (std::any_of(names.begin(), names.end(),
                            [&](const std::string& name) { return sameIgnoringCase(name, there); }))
                found += (found.empty() ? "" : ", ") + there;
        if (!found.empty())
            throw RefusalError(toShown_ + " holds " + found +
                               " already, and the copy replaces nothing: name a new or empty "
                               "directory. Nothing was copied");
    }

    // `relative` and what it holds, from `from` into the staging directory.
    void copyTree(const std::string& relative)
    {
        const std::string source = joined(from_, relative);
        const std::string sourceShown = joined(fromShown_, relative);
        const Place target = here(joined(staging_, relative));
        const std::string targetShown = joined(toShown_, joined(staging_, relative));
        FileIdentity identity;
        throwIfFailed(services_.identifyPath(source, identity), sourceShown);
        if (S_ISDIR(identity.mode)) {
            throwIfNotMade(services_.makeDirectory(target, identity.mode & 0777), target,
                           targetShown, services_);
            made_.emplace_back(relative, true);
            std::vector<std::string> names;
            throwIfFailed(services_.listDirectory(source, names), sourceShown);
            std::sort(names.begin(), names.end());
            for (const std::string& name : names)
                copyTree(joined(relative, name));
            throwIfFailed(services_.syncDirectory(target), targetShown);
            return;
        }
        Descriptor in(services_);
        openSource(source, sourceShown, OpenMode::Read, in, services_);
        made_.emplace_back(relative, false);
        copyIntoNew(in, sourceShown, target, targetShown, identity.mode & 0777, services_);
        in.close(sourceShown);
    }

    [[noreturn]] void refuseAppeared(const std::string& name) const
    {
        throw RefusalError(joined(toShown_, name) +
                           " appeared while the copy was made, and a copy replaces nothing. "
                           "Nothing was copied");
    }

    void moveIntoPlace(const std::string& name)
    {
        const Place staged = here(joined(staging_, name));
        const Place placed = here(name);
        const std::string shown = joined(toShown_, name);
        const bool directory = std::any_of(made_.begin(), made_.end(), [&](const auto& made) {
            return made.first == name && made.second;
        });
        if (!directory) {
            const int linked = services_.link(staged, placed);
            if (linked == 0) {
                moved_.insert(name);
                throwIfFailed(services_.remove(staged), joined(toShown_, joined(staging_, name)));
                return;
            }
            if (linked == EEXIST)
                refuseAppeared(name);
            if (!cannotLink(linked))
                throwIfFailed(linked, shown);
        }
        FileIdentity there;
        const int look = services_.identifyLink(placed, there);
        if (look == 0)
            refuseAppeared(name);
        if (look != ENOENT)
            throwIfFailed(look, shown);
        const int renamed = services_.rename(staged, placed);
        if (renamed == ENOTEMPTY || renamed == EEXIST || renamed == ENOTDIR || renamed == EISDIR)
            refuseAppeared(name);
        throwIfFailed(renamed, shown);
        moved_.insert(name);
    }

    const std::string& from_;
    const std::string& fromShown_;
    const std::string& to_;
    const std::string& toShown_;
    FileServices& services_;
    Descriptor target_; // `to`, where every later call is anchored
    std::string staging_;
    bool targetMade_ = false;
    bool stagingMade_ = false;
    // What was made under the staging directory, in order: the path below
    // it, and whether a directory.
    std::vector<std::pair<std::string, bool>> made_;
    std::set<std::string> moved_; // the names moved into place
};

} // namespace

void copyEntries(const std::string& from, const std::string& fromShown,
                 const std::vector<std::string>& names, const std::string& to,
                 const std::string& toShown, FileServices& services)
{
    EntriesCopy copy(from, fromShown, to, toShown, services);
    try {
        copy.run(names);
    } catch (...) {
        copy.undo();
        throw;
    }
}

} // namespace quillora
