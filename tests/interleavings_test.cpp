// Every interleaving of two or three instances, up to a bound, on every kind
// of share, against the host application's saves: the file layer's promise
// (I1 to I4, linefile/Rewrite.h) held, every refusal true, and a crash at any
// call repaired by running the operation again.
//
// QUILLORA_EXPLORE=deep explores further (every pair of switches, a crash at
// every call with a switch anywhere, many random schedules), =light less (the
// sanitizers' runs); QUILLORA_REPLAY="first=1 switch=4,17 crash=0@12 seed=0"
// replays one schedule of a reported fault on every scenario, and
// QUILLORA_TRACE=1 prints its calls.
#include "host/HostFile.h"
#include "linefile/BackupKeeper.h"
#include "store/ConfigStore.h"
#include "support/Interleavings.h"
#include "support/TestSupport.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sstream>

using namespace quillora;
using namespace quillora::test;

namespace {

const std::string kFlags(34, '.');
const std::string kStore = "A;" + kFlags + ";a\r\n";

Ticks someTicks()
{
    Ticks ticks{};
    ticks[3] = true;
    return ticks;
}

// A lock left by an instance of the first machine whose process has ended.
std::string staleLock()
{
    return "quillora-lock " + SimulatedShare::markOf(0, 4000).text() + " token=00000000deadbeef\n";
}

const std::string kHost = "APP/PHOTO1.ZAP";

void layFiles(SimulatedShare& share, uid_t owner = 0, uid_t hostOwner = 0)
{
    share.addDirectory("APP");
    share.addFile(kStoreFileName, kStore, owner);
    share.addFile(kHost, wellFormedHost("Current"), hostOwner);
    share.addFile(kHostBackup, wellFormedHost("Earlier"), owner);
}

Operation save(const std::string& name)
{
    return {"save " + name, [name](FileServices& s) { saveConfiguration(name, kFlags + ";r", s); }};
}

Operation remove(const std::string& name)
{
    return {"delete " + name, [name](FileServices& s) { removeConfiguration(name, s); }};
}

Operation apply(const std::string& name)
{
    return {"apply " + name, [name](FileServices& s) { applyToHost(name, someTicks(), s); }};
}

Operation restore()
{
    return {"restore", [](FileServices& s) { restoreHost(s); }};
}

// The host application saving its file as many programs do: a new file,
// renamed over the old one.
Operation hostSavesByRename()
{
    return {"the host application saves by rename",
            [](FileServices& s) {
                const Place saved("APP/PHOTO1.NEW");
                const std::string bytes = wellFormedHost("Host's own");
                int fd = -1;
                throwIfFailed(s.open(saved, OpenMode::Truncate, fd, 0644), saved.name);
                throwIfFailed(s.write(fd, bytes.data(), bytes.size()), saved.name);
                throwIfFailed(s.close(fd), saved.name);
                throwIfFailed(s.rename(saved, Place(kHost)), kHost);
            },
            true};
}

// ... or writing into it where it stands: opened as `open` opens it, the
// bytes written and flushed.
Operation hostWrites(const std::string& what,
                     const std::function<int(FileServices&, int& fd)>& open,
                     const std::string& bytes)
{
    return {.what = "the host application " + what,
            .run =
                [open, bytes](FileServices& s) {
                    int fd = -1;
                    throwIfFailed(open(s, fd), kHost);
                    throwIfFailed(s.write(fd, bytes.data(), bytes.size()), kHost);
                    throwIfFailed(s.sync(fd), kHost);
                    throwIfFailed(s.close(fd), kHost);
                },
            .foreign = true};
}

// A line added at its end.
Operation hostWritesInPlace()
{
    return hostWrites(
        "writes in place",
        [](FileServices& s, int& fd) { return s.open(Place(kHost), OpenMode::Append, fd); },
        "host\r\n");
}

// As many bytes written over it from its start (pwrite), as a program that
// keeps records of fixed size does.
Operation hostOverwritesInPlace()
{
    return hostWrites(
        "overwrites in place, the same size",
        [](FileServices& s, int& fd) {
            return dynamic_cast<SimulatedProcess&>(s).openToOverwrite(Place(kHost), fd);
        },
        wellFormedHost("HostApp")); // as long as "Current"
}

// Emptied and written anew.
Operation hostTruncatesAndRewrites()
{
    return hostWrites(
        "truncates and rewrites",
        [](FileServices& s, int& fd) { return s.open(Place(kHost), OpenMode::Truncate, fd, 0644); },
        wellFormedHost("Host's own"));
}

// ... or only reading it: a handle open on it for a moment.
Operation hostReads()
{
    return {.what = "the host application reads its file",
            .run =
                [](FileServices& s) {
                    int fd = -1;
                    throwIfFailed(s.open(Place(kHost), OpenMode::Read, fd), kHost);
                    char buffer[64];
                    std::size_t got = 0;
                    throwIfFailed(s.read(fd, buffer, sizeof buffer, got), kHost);
                    throwIfFailed(s.close(fd), kHost);
                },
            .foreign = true};
}

// The window's SAVE as it calls the store: saved only while the name still
// holds what the window showed, else refused as changed meanwhile.
using ChangedMeanwhile = ChangedMeanwhileError;
void saveAsShown(const std::string& name, const std::string& value,
                 const std::optional<std::string>& shown, FileServices& s)
{
    saveConfiguration(name, value, s, nullptr, &shown);
}

// What a store's bytes hold for a name, as findValue reads them.
std::string heldIn(const std::string& store, const std::string& name)
{
    std::string held = "nothing";
    for (std::size_t at = 0; at < store.size();) {
        const std::size_t end = std::min(store.find("\r\n", at), store.size());
        const std::string_view line(store.data() + at, end - at);
        if (nameField(line) == name)
            held = "value " + std::string(configurationValue(line));
        at = end + 2;
    }
    return held;
}

// The window as an actor: it shows a set (reads its value), its user thinks
// while others run, then SAVE stores the set edited; it decides on what it
// showed, the value of that one name.
Operation windowSaves(const std::string& name)
{
    return {.what = "the window shows and saves " + name,
            .run =
                [name](FileServices& s) {
                    const std::optional<std::string> shown = findValue(name, s);
                    s.pause(); // the user thinks
                    try {
                        saveAsShown(name, kFlags + ";w", shown, s);
                    } catch (const ChangedMeanwhile& e) {
                        throw EndedAs(Ending::ChangedMeanwhile, e.what());
                    }
                },
            .decides = Operation::Decides::AtItsFirstRead,
            .view = [name](const std::string& store) { return heldIn(store, name); }};
}

Operation import(const std::string& name)
{
    return {"import " + name, [name](FileServices& s) {
                importConfigurations({{name, kFlags + ";i"}, {"A", kFlags + ";i"}}, s);
            }};
}

struct Mix {
    std::string what;
    std::vector<Operation> operations;
    bool staleStoreLock = false;
    // Against the host application: only where the file system exchanges
    // names in one step and has leases. Elsewhere a save that lands between
    // the last look and the rename is lost, the gap that the README states.
    bool hostApplication = false;
    // An instance whose crashes are explored apart, where they wait for a mend.
    int crashedApart = -1;
};

std::vector<Mix> mixes()
{
    std::vector<Mix> all = {
        {"save against save", {save("B"), save("C")}},
        {"save against save, over a stale lock", {save("B"), save("C")}, true},
        {"save against delete", {save("B"), remove("A")}},
        {"import against save, over a stale lock", {import("D"), save("C")}, true},
        {"apply against restore", {apply("First"), restore()}},
        {"apply against apply", {apply("First"), apply("Second")}},
        {"three at once, over a stale lock", {save("B"), remove("A"), save("C")}, true},
    };
    const auto against = [&](const Operation& host, bool andApply) {
        if (andApply)
            all.push_back({.what = "apply against " + host.what,
                           .operations = {apply("First"), host},
                           .hostApplication = true});
        all.push_back({.what = "restore against " + host.what,
                       .operations = {restore(), host},
                       .hostApplication = true,
                       .crashedApart = 0});
    };
    for (const Operation& host :
         {hostSavesByRename(), hostWritesInPlace(), hostOverwritesInPlace()})
        against(host, true);
    against(hostTruncatesAndRewrites(), false); // an apply against it: apart, below
    return all;
}

std::string depth()
{
    const char* depth = std::getenv("QUILLORA_EXPLORE");
    return depth != nullptr ? depth : "";
}

std::optional<Schedule> replayed()
{
    const char* text = std::getenv("QUILLORA_REPLAY");
    if (text == nullptr)
        return std::nullopt;
    Schedule schedule;
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        const std::string key = word.substr(0, word.find('='));
        std::string value = word.substr(word.find('=') + 1);
        if (key == "first")
            schedule.first = std::stoi(value);
        else if (key == "seed")
            schedule.seed = static_cast<unsigned>(std::stoul(value));
        else if (key == "crash") {
            schedule.crashed = std::stoi(value.substr(0, value.find('@')));
            schedule.crashAt = std::stoi(value.substr(value.find('@') + 1));
        } else if (key == "switch") {
            for (std::size_t at = 0; at < value.size();) {
                const std::size_t comma = value.find(',', at);
                schedule.switchAt.push_back(std::stoi(value.substr(at, comma - at)));
                at = comma == std::string::npos ? value.size() : comma + 1;
            }
        }
    }
    return schedule;
}

// The files that Quillora changes, and what a cut apply leaves for its user.
const std::vector<WatchedFile> kWatched = {
    {.name = kStoreFileName, .guards = "quillora."},
    {.name = kHost},
    {.name = kHostBackup, .backupOf = kHost},
};
const char* const kLockMark = ".quillora-lock";
const std::vector<Scenario::Told> kToldAfterACrash = {
    // A staging that cannot be judged (the host file changed since the
    // crash) is kept under a name of its own, and the user told to run the
    // operation again.
    {.says = "An interrupted apply left",
     .leaves = std::string(kHostBackup) + kKeptSuffix,
     .thenAgain = true,
     .standsFor = kHostBackup},
    // Where no link can be made, a lock file is made and then written: a
    // crash in between leaves one that nobody can tell from one being
    // written, which the user is told to remove.
    {.says = "holds no complete mark", .leaves = kLockMark},
};

Scenario scenarioOf(const ShareModel& model, const Mix& mix)
{
    const bool stale = mix.staleStoreLock;
    return {&model,
            [stale](SimulatedShare& share) {
                layFiles(share);
                if (stale)
                    share.addFile(std::string(kStoreFileName) + kLockMark, staleLock());
            },
            mix.operations,
            kWatched,
            kLockMark,
            kToldAfterACrash};
}

// By default the second switch within the next 24 calls, and a switch at
// every sixth call and at each of the four calls just before it with each
// crash.
Bound boundFor(const Mix& mix)
{
    Bound bound;
    if (depth() == "deep") {
        bound.randomRuns = 20000;
    } else if (depth() == "light") {
        bound.within = 8;
        bound.crashStride = 16;
        bound.crashLead = 2;
        bound.randomRuns = 50;
    } else {
        bound.within = 24;
        bound.crashStride = 6;
        bound.crashLead = 4;
        bound.randomRuns = 300;
    }
    if (mix.operations.size() > 2) {
        // Three instances: one switch, then ten times the random schedules.
        bound.switches = 1;
        bound.randomRuns *= 10;
    }
    return bound;
}

// Explores a mix on a share, its instance `crashedApart` crashed only where
// `apart` says so; the faults found fail the test.
void exploreMix(const ShareModel& model, const Mix& mix, bool apart = false)
{
    SCOPED_TRACE(std::string(model.name) + ": " + mix.what);
    const Scenario scenario = scenarioOf(model, mix);
    if (const std::optional<Schedule> schedule = replayed()) {
        if (schedule->first >= static_cast<int>(mix.operations.size()) ||
            schedule->crashed >= static_cast<int>(mix.operations.size()))
            return; // a schedule of more instances than this mix has
        for (const std::string& fault : runSchedule(scenario, *schedule).faults)
            ADD_FAILURE() << fault;
        return;
    }
    Bound bound = boundFor(mix);
    if (!apart)
        bound.uncrashed = mix.crashedApart;
    const Exploration found = explore(scenario, bound);
    for (const std::string& fault : found.faults)
        ADD_FAILURE() << fault;
    std::cout << model.name << ", " << mix.what << ": " << found.runs << " runs\n";
}

void exploreEveryMix(const ShareModel& model)
{
    for (const Mix& mix : mixes())
        if (!mix.hostApplication || !model.fuse)
            exploreMix(model, mix);
}

// Where the restore after a cut apply runs.
enum class Elsewhere { SameMount, OtherMount, Remounted, OtherUser };

// An apply cut at each of its calls in turn; then a restore, elsewhere, must
// put back the host file as it was before the apply where the apply replaced
// it and checked what it replaced, else the backup before it, and leave
// nothing of ours behind. As another
// user (the host file a third user's, in a group directory), the restore is
// refused and leaves what the cut left to the user who applied, whose restore
// then does it.
std::vector<std::string> cutApplyThenRestore(const ShareModel& model, Elsewhere where)
{
    const uid_t applier = where == Elsewhere::OtherUser ? 1000 : 0;
    const std::string current = wellFormedHost("Current");
    std::vector<std::string> faults;
    for (int cut = 1;; ++cut) {
        SimulatedShare share(model);
        layFiles(share, applier, where == Elsewhere::OtherUser ? 1002 : 0);
        const std::vector<std::string> laid = share.names();
        SimulatedProcess applying(share, 0, 0, 1000, applier);
        int calls = 0;
        applying.beforeCall = [&] { return ++calls < cut; };
        endingOf(apply("First"), applying);
        if (!applying.crashed())
            break; // every call has been cut
        // Cut before it checked what its exchange took out (its temporary
        // still stands), the apply is undone as a failed check undoes it.
        const bool replaced = share.bytesAt(kHost) != current && !share.bytesAt(kHostTemporary);
        if (where == Elsewhere::Remounted)
            share.remount();
        const std::string at = std::string(model.name) + ", cut at call " + std::to_string(cut);
        SimulatedProcess restoring(share, where == Elsewhere::OtherMount ? 1 : 0, 0, 2000,
                                   where == Elsewhere::OtherUser ? 1001 : applier);
        Ending outcome = endingOf(restore(), restoring);
        // The other user may take neither what the cut left nor the backup
        // (the applier's, for a third user's host file): refused, changing nothing.
        if (where == Elsewhere::OtherUser && outcome.kind == Ending::Refused) {
            SimulatedProcess owner(share, 0, 0, 3000, applier);
            outcome = endingOf(restore(), owner);
        }
        // Where no link can be made, a lock cut before its mark was written is
        // one that nobody can tell from one being written: the user removes it
        // as told.
        const std::string lock = kHost + ".quillora-lock";
        if (!model.links && outcome.kind == Ending::Busy &&
            outcome.message.find(lock + " holds no complete mark") != std::string::npos) {
            restoring.remove(Place(lock));
            outcome = endingOf(restore(), restoring);
        }
        if (outcome.kind != Ending::Done)
            faults.push_back(at + ": the restore ended with: " + outcome.message);
        else if (share.bytesAt(kHost) != (replaced ? current : wellFormedHost("Earlier")))
            faults.push_back(at + ": the restore put back another file than the one replaced");
        for (const std::string& name : share.names())
            if (name != kHostBackup && std::find(laid.begin(), laid.end(), name) == laid.end())
                faults.push_back(at + ": " + name + " left over");
    }
    return faults;
}

} // namespace

// A restore after an apply cut between the replace and the promotion (or
// anywhere) judges the staging by what the files hold, through another mount,
// after a remount (a share reconnected, a stick plugged in again) and as
// another user.
TEST(Interleavings, aRestoreAfterACutApplyPutsBackTheFileReplacedWherever)
{
    const std::pair<const ShareModel*, Elsewhere> cases[] = {
        {&kLocalDisk, Elsewhere::SameMount},     {&kLocalDisk, Elsewhere::OtherUser},
        {&kTwoMounts, Elsewhere::OtherMount},    {&kTwoMounts, Elsewhere::Remounted},
        {&kWindowsVolume, Elsewhere::Remounted}, {&kOtherMachine, Elsewhere::OtherMount},
    };
    for (const auto& [model, where] : cases)
        for (const std::string& fault : cutApplyThenRestore(*model, where))
            ADD_FAILURE() << fault;
}

TEST(Interleavings, onALocalDisk)
{
    exploreEveryMix(kLocalDisk);
}

TEST(Interleavings, onOneShareThroughTwoMounts)
{
    exploreEveryMix(kTwoMounts);
}

TEST(Interleavings, onAWindowsVolumeThroughFuse)
{
    exploreEveryMix(kWindowsVolume);
}

TEST(Interleavings, withTheSecondInstanceOnAnotherMachine)
{
    exploreEveryMix(kOtherMachine);
}

// A restore cut between its exchange and its check leaves what came out (the
// host application's save) at its temporary name, where its next run removes
// it (I4).
TEST(Interleavings, aRestoreCutAfterItsExchangeLosesNoSave)
{
    GTEST_SKIP() << "waits for a restore cut between its exchange and its check to be undone "
                    "by its next run, as an apply's is";
    for (const Mix& mix : mixes())
        if (mix.crashedApart >= 0)
            exploreMix(kLocalDisk, mix, true);
}

// A writer that opens the host file while an apply reads it is told with code
// 32, also where what the apply read (the file just emptied) is no host file.
TEST(Interleavings, anApplyThatReadsAFileBeingRewrittenIsRefusedWith32)
{
    GTEST_SKIP() << "waits for the apply to tell a writer that came while it read before what "
                    "it read";
    exploreMix(kLocalDisk, {.what = "apply against the host application truncating and rewriting",
                            .operations = {apply("First"), hostTruncatesAndRewrites()}});
}

// The window decides on what it showed minutes ago: its SAVE never
// overwrites a change to that set that it did not show (I4), and a refusal
// as changed meanwhile is a true one.
TEST(Interleavings, theWindowSavesOnlyOverWhatItShowed)
{
    const Mix windows[] = {
        {"the window against a save of the set it shows", {windowSaves("A"), save("A")}},
        {"the window against a save of another set", {windowSaves("A"), save("B")}},
        {"the window against a delete of the set it shows",
         {windowSaves("A"), remove(std::string("A"))}},
    };
    for (const ShareModel* model : {&kLocalDisk, &kTwoMounts})
        for (const Mix& mix : windows)
            exploreMix(*model, mix);
}

// Over sshfs a write of the same size within the same second looks like the
// file read, to the last look before the rename: it must be seen all the same.
TEST(Interleavings, overSshfsASaveOfTheSameSizeIsNeverLost)
{
    exploreMix(kSshfs, {"apply against the host application overwriting in place, the same size",
                        {apply("First"), hostOverwritesInPlace()}});
}

// A restore reads nothing of the host file that it replaces, so it has
// nothing to compare with after its rename.
TEST(Interleavings, overSshfsARestoreNeverLosesASaveOfTheSameSize)
{
    GTEST_SKIP() << "waits for a restore that compares after its rename what it replaced";
    exploreMix(kSshfs, {"restore against the host application overwriting in place, the same size",
                        {restore(), hostOverwritesInPlace()}});
}

// Over SMB through rclone a rename over a file that another program holds open
// removes it and then fails: the host file must come back, or stay somewhere.
TEST(Interleavings, overSmbThroughRcloneAFailedRenameKeepsTheHostFile)
{
    const Mix renames[] = {
        {"apply while the host application reads its file", {apply("First"), hostReads()}},
        {"restore while the host application reads its file", {restore(), hostReads()}},
    };
    for (const Mix& mix : renames)
        exploreMix(kRcloneSmb, mix);
}
