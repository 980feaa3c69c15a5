// An entry staged whole moves to its name in one step: a file by link(), which
// fails wherever anything stands at the name (by rename, of a name looked at as
// free, where the file system has no links); a directory by rename(), which
// replaces at most an empty directory.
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
    EntriesCopy(const Place& from, const Place& to, FileServices& services)
        : from_(from), to_(to), services_(services), target_(services)
    {}

    void run(const std::vector<std::string>& names)
    {
        openTarget();
        refuseWhatStands(names);
        staging_ = std::string(kStagingPrefix) + services_.newToken();
        const Place staging = here(staging_);
        throwIfNotMade(services_.makeDirectory(staging, 0700), staging, services_);
        stagingMade_ = true;
        for (const std::string& name : names)
            copyTree(name);
        throwIfFailed(services_.syncDirectory(staging), staging.shown);
        for (const std::string& name : names)
            moveIntoPlace(name);
        throwIfFailed(services_.removeDirectory(staging), staging.shown);
        stagingMade_ = false;
        throwIfFailed(services_.syncDirectory(here(".")), to_.shown);
    }

    // Removes what this copy made, wherever it stands now, and reports
    // nothing: the failure that led here is the one to tell. In the staging
    // directory, which is ours alone, by name; at the names in `to`, which
    // others may write, only what is still the entry this copy made.
    void undo() noexcept
    {
        for (auto made = made_.rbegin(); made != made_.rend(); ++made) {
            const auto remove = [&](const Place& place) {
                made->directory ? services_.removeDirectory(place) : services_.remove(place);
            };
            remove(here(joined(staging_, made->relative)));
            FileIdentity there;
            if (moved_.contains(topOf(made->relative)) &&
                services_.identifyLink(here(made->relative), there) == 0 && there == made->identity)
                remove(here(made->relative));
        }
        if (stagingMade_)
            services_.removeDirectory(here(staging_));
        if (targetMade_)
            services_.removeDirectory(to_);
    }

private:
    // A name in `to`, anchored there.
    Place here(const std::string& name) const
    {
        return {target_.fd, name, name == "." ? to_.shown : joined(to_.shown, name)};
    }

    void openTarget()
    {
        const int made = services_.makeDirectory(to_, 0777);
        if (made == 0) {
            targetMade_ = true;
            // The new directory's own entry, in its parent.
            throwIfFailed(services_.syncDirectory({to_.directory, directoryOf(to_.name)}),
                          to_.shown);
        } else if (made != EEXIST) {
            // Without its parent, the path is not found (code 3), not the file.
            throwIfFailed(made == ENOENT ? ENOTDIR : made, to_.shown);
        }
        FileIdentity there;
        throwIfFailed(services_.identifyPath(to_, there), to_.shown);
        if (!S_ISDIR(there.mode))
            throw RefusalError(to_.shown + " is " + fileKindName(there.mode) +
                               ", not a directory. Nothing was copied");
        throwIfFailed(services_.openDirectory(to_, target_.fd), to_.shown);
    }

    void refuseWhatStands(const std::vector<std::string>& names)
    {
        std::vector<std::string> standing;
        throwIfFailed(services_.listDirectory(here("."), standing), to_.shown);
        std::sort(standing.begin(), standing.end());
        std::string found;
        for (const std::string& there : standing)
            if (std::any_of(names.begin(), names.end(),
                            [&](const std::string& name) { return sameIgnoringCase(name, there); }))
                found += (found.empty() ? "" : ", ") + there;
        if (!found.empty())
            throw RefusalError(to_.shown + " holds " + found +
                               " already, and the copy replaces nothing: name a new or empty "
                               "directory. Nothing was copied");
    }

    // `relative` and what it holds, from `from` into the staging directory.
    void copyTree(const std::string& relative)
    {
        const Place source{from_.directory, joined(from_.name, relative),
                           joined(from_.shown, relative)};
        const Place target = here(joined(staging_, relative));
        FileIdentity identity;
        throwIfFailed(services_.identifyPath(source, identity), source.shown);
        if (S_ISDIR(identity.mode)) {
            throwIfNotMade(services_.makeDirectory(target, identity.mode & 0777), target,
                           services_);
            made_.push_back({relative, true, {}});
            identifyMade(target);
            std::vector<std::string> names;
            throwIfFailed(services_.listDirectory(source, names), source.shown);
            std::sort(names.begin(), names.end());
            for (const std::string& name : names)
                copyTree(joined(relative, name));
            throwIfFailed(services_.syncDirectory(target), target.shown);
            return;
        }
        Descriptor in(services_);
        openSource(source, OpenMode::Read, in, services_);
        made_.push_back({relative, false, {}});
        copyIntoNew(in, source.shown, target, identity.mode & 0777, services_);
        identifyMade(target);
        in.close(source.shown);
    }

    // Which file the entry made last is, so that an undo knows it again.
    void identifyMade(const Place& target)
    {
        throwIfFailed(services_.identifyLink(target, made_.back().identity), target.shown);
    }

    [[noreturn]] void refuseAppeared(const std::string& name) const
    {
        throw RefusalError(here(name).shown +
                           " appeared while the copy was made, and a copy replaces nothing. "
                           "Nothing was copied");
    }

    void moveIntoPlace(const std::string& name)
    {
        const Place staged = here(joined(staging_, name));
        const Place placed = here(name);
        const std::string& shown = placed.shown;
        const bool directory = std::any_of(made_.begin(), made_.end(), [&](const Made& made) {
            return made.relative == name && made.directory;
        });
        if (!directory) {
            const int linked = services_.link(staged, placed);
            if (linked == 0) {
                moved_.insert(name);
                throwIfFailed(services_.remove(staged), staged.shown);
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

    const Place& from_;
    const Place& to_;
    FileServices& services_;
    Descriptor target_; // `to`, where every later call is anchored
    std::string staging_;
    bool targetMade_ = false;
    bool stagingMade_ = false;
    // What was made under the staging directory, in order.
    struct Made {
        std::string relative; // below the staging directory
        bool directory;
        FileIdentity identity; // where it was found once made
    };
    std::vector<Made> made_;
    std::set<std::string> moved_; // the names moved into place
};

} // namespace

void copyEntries(const Place& from, const std::vector<std::string>& names, const Place& to,
                 FileServices& services)
{
    EntriesCopy copy(from, to, services);
    try {
        copy.run(names);
    } catch (...) {
        copy.undo();
        throw;
    }
}

} // namespace quillora
