/*
 * Records the successive contents of each watched file in a run and, per instance, the index of
 * the version it first read, last read and last looked at, so that the run can be judged
 * afterwards. begin() lays version 0 and sizes the tables, so it comes before the recording calls.
 * changed() compares the share with the newest versions, appends what differs and notes where one
 * instance replaced another's version. lostUpdates() later filters those notes by what the
 * instance knew at that moment and what it wrote afterwards.
 */
#include "WriteHistory.h"

#include <algorithm>

namespace quillora::test {

WriteHistory::WriteHistory(const Scenario& scenario) : scenario_(scenario) {}

void WriteHistory::begin(const ShareState& laid)
{
    versions_.clear();
    for (const std::optional<std::string>& bytes : laid)
        versions_.push_back({Version{bytes}});
    // -1 means no version yet; it compares as older than version 0, the laid one, which the tests
    // with < rely on.
    const std::vector<int> none(scenario_.watched.size(), -1);
    firstRead_.assign(scenario_.operations.size(), none);
    lastRead_ = lastLook_ = firstRead_;
}

int WriteHistory::fileAt(const std::string& path) const
{
    for (std::size_t f = 0; f < scenario_.watched.size(); ++f)
        if (scenario_.watched[f].name == path)
            return static_cast<int>(f);
    return -1;
}

// To be told after each changing call: two writes reported at once would become one version
// credited to the last instance. A file whose bytes stay the same gets no new version.
void WriteHistory::changed(int instance, const ShareState& now)
{
    const Operation& operation = scenario_.operations[static_cast<std::size_t>(instance)];
    for (std::size_t f = 0; f < versions_.size(); ++f) {
        const Version& before = versions_[f].back();
        if (now[f] == before.bytes)
            continue;
        const std::size_t me = static_cast<std::size_t>(instance);
        // Noted before the new version is appended, so size() - 1 is the version being replaced:
        // after the laid file and one write by another, lost is 1. Replacing the laid version (by
        // -1) or one's own is not noted, nor is a write to a backup or by a foreign operation.
        // `before` refers into the vector and is not valid after the push_back below.
        if (scenario_.watched[f].backupOf.empty() && !operation.foreign && before.by >= 0 &&
            before.by != instance)
            overwrites_.push_back({instance, f, static_cast<int>(versions_[f].size()) - 1,
                                   lastRead_[me][f], firstRead_[me][f], lastLook_[me][f]});
        versions_[f].push_back({now[f], instance, !operation.foreign});
    }
}

void WriteHistory::read(int instance, const std::string& path)
{
    const int f = fileAt(path);
    if (f < 0)
        return;
    const std::size_t me = static_cast<std::size_t>(instance);
    const std::size_t file = static_cast<std::size_t>(f);
    const int now = static_cast<int>(versions_[file].size()) - 1;
    // The first read stands for the moment of decision, so later reads leave it alone until
    // startedAgain() clears it.
    if (firstRead_[me][file] < 0)
        firstRead_[me][file] = now;
    lastRead_[me][file] = now;
}

void WriteHistory::looked(int instance, const std::string& path)
{
    const int f = fileAt(path);
    if (f < 0)
        return;
    const std::size_t file = static_cast<std::size_t>(f);
    lastLook_[static_cast<std::size_t>(instance)][file] =
        static_cast<int>(versions_[file].size()) - 1;
}

void WriteHistory::startedAgain(int instance)
{
    const std::size_t me = static_cast<std::size_t>(instance);
    for (auto* reads : {&firstRead_, &lastRead_, &lastLook_})
        std::fill((*reads)[me].begin(), (*reads)[me].end(), -1);
}

void WriteHistory::ended(int instance)
{
    for (std::vector<Version>& versions : versions_) {
        // The search runs from the newest version back and marks one: a version the operation
        // itself wrote over on the way stays incomplete, and lostUpdates() passes it over.
        const auto last = std::find_if(versions.rbegin(), versions.rend(),
                                       [&](const Version& v) { return v.by == instance; });
        if (last != versions.rend())
            last->complete = true;
    }
}

bool WriteHistory::anotherProgramMade(std::size_t file, const std::string& bytes) const
{
    return std::any_of(versions_[file].begin(), versions_[file].end(), [&](const Version& v) {
        // The laid version has no operation, so by is tested before it serves as an index.
        return v.by >= 0 && scenario_.operations[static_cast<std::size_t>(v.by)].foreign &&
               v.bytes == bytes;
    });
}

bool WriteHistory::earlierFile(std::size_t backup, const std::string& bytes) const
{
    if (versions_[backup].front().bytes == bytes ||
        (scenario_.model->fuse && anotherProgramMade(backup, bytes)))
        return true;
    const int target = fileAt(scenario_.watched[backup].backupOf);
    if (target < 0)
        return false;
    const std::vector<Version>& earlier = versions_[static_cast<std::size_t>(target)];
    return std::any_of(earlier.begin(), earlier.end(),
                       [&](const Version& v) { return v.bytes == bytes; });
}

std::string WriteHistory::viewOf(int instance, std::size_t file, int version) const
{
    const std::optional<std::string>& bytes =
        versions_[file][static_cast<std::size_t>(version)].bytes;
    const Operation& operation = scenario_.operations[static_cast<std::size_t>(instance)];
    // A missing file gives the same view as one whose view is empty.
    if (!bytes)
        return {};
    return operation.view ? operation.view(*bytes) : *bytes;
}

bool WriteHistory::changedSinceDecided(int instance) const
{
    for (std::size_t f = 0; f < versions_.size(); ++f) {
        const int decided = firstRead_[static_cast<std::size_t>(instance)][f];
        if (decided < 0)
            continue;
        // Every version after the decision is compared, not just the newest, so a view that
        // changed and came back still counts: decided on version 1 of four, it compares 2 and 3.
        for (int v = decided + 1; v < static_cast<int>(versions_[f].size()); ++v)
            if (viewOf(instance, f, v) != viewOf(instance, f, decided))
                return true;
    }
    return false;
}

// Whether the instance replaced the version without its change resting on it:
// it had not read it (nor the same bytes), or, deciding on what it showed
// first, that view has changed since.
bool WriteHistory::stale(const Overwrite& o) const
{
    const auto& versions = versions_[o.file];
    const auto bytesOf = [&](int v) { return versions[static_cast<std::size_t>(v)].bytes; };
    // An older read is good enough when its bytes equal the lost ones: with lastRead 1 and lost 3,
    // only a difference between those two makes it stale.
    if (o.lastRead < o.lost && (o.lastRead < 0 || bytesOf(o.lastRead) != bytesOf(o.lost)))
        return true;
    const Operation& operation = scenario_.operations[static_cast<std::size_t>(o.instance)];
    return operation.decides == Operation::Decides::AtItsFirstRead && o.firstRead < o.lost &&
           (o.firstRead < 0 ||
            viewOf(o.instance, o.file, o.firstRead) != viewOf(o.instance, o.file, o.lost));
}

// Whether the instance put the version it replaced back later.
bool WriteHistory::putBack(const Overwrite& o) const
{
    const auto& versions = versions_[o.file];
    // Only the instance's own later write counts; the same bytes written by another do not restore
    // its good standing.
    return std::any_of(versions.begin() + o.lost + 1, versions.end(), [&](const Version& v) {
        return v.by == o.instance && v.bytes == versions[static_cast<std::size_t>(o.lost)].bytes;
    });
}

std::vector<std::string>
WriteHistory::lostUpdates(const std::function<std::string(int)>& name,
                          const std::function<std::string(int)>& ending) const
{
    // Without an exchange of two names, a version that lands after the
    // instance's last look at the target is not seen (Rewrite.h, I4).
    const bool lookCloses = !scenario_.model->fuse;
    std::vector<std::string> lost;
    for (const Overwrite& o : overwrites_) {
        const Version& version = versions_[o.file][static_cast<std::size_t>(o.lost)];
        // Passed over are a foreign version whose operation had not ended, a replacement that
        // rested on what it replaced, one that came after the last look where that gap is allowed,
        // and one undone later.
        if (!version.complete || !stale(o) || (!lookCloses && o.lastLook < o.lost) || putBack(o))
            continue;
        const bool decidedFirst =
            scenario_.operations[static_cast<std::size_t>(o.instance)].decides ==
            Operation::Decides::AtItsFirstRead;
        lost.push_back(
            name(o.instance) + " replaced " + scenario_.watched[o.file].name + " as " +
            name(version.by) + " had left it (version " + std::to_string(o.lost) + "), having " +
            (decidedFirst ? "decided on version " + std::to_string(o.firstRead) + ", "
                          : std::string()) +
            "read version " + std::to_string(o.lastRead) + " and last looked at version " +
            std::to_string(o.lastLook) + ", and " + ending(o.instance));
    }
    return lost;
}

} // namespace quillora::test
