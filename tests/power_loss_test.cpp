// What a power cut at any moment of a save, a delete, an apply or a restore
// leaves on disk, under the two ways a disk may come back (see
// PowerCutFileServices), and that every flush the code makes is needed.
#include "capabilities/Capabilities.h"
#include "host/HostFile.h"
#include "platform/Errors.h"
#include "store/ConfigStore.h"
#include "support/PowerCutFileServices.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <optional>

using namespace quillora;
using namespace quillora::test;

namespace {

using Survives = PowerCutFileServices::Survives;
using Bytes = std::optional<std::string>;

const std::string kFlags(34, '.');
const std::string kStore = "A;" + kFlags + ";a\r\nB;" + kFlags + ";b\r\n";
const std::string kHost = "APP/PHOTO1.ZAP";
// A staging that no record names, as an older Quillora's crash left it.
const std::string kStaged = std::string(kHostBackup) + ".quillora-old";

struct Files {
    Bytes store, host, backup, staged, temporary;
};

// What an apply put aside under its token, or else what stands at kStaged.
Bytes stagedOn(PowerCutFileServices& disk)
{
    std::vector<std::string> names;
    disk.listDirectory(Place("."), names);
    for (const std::string& name : names)
        if (name.starts_with(kStaged + "."))
            return disk.bytesAt(name);
    return disk.bytesAt(kStaged);
}

// Whether a file kept aside under a name of its own holds `bytes`.
bool keptHolds(PowerCutFileServices& disk, const Bytes& bytes)
{
    std::vector<std::string> names;
    disk.listDirectory(Place("."), names);
    return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
        return name.starts_with(std::string(kHostBackup) + ".kept-") && disk.bytesAt(name) == bytes;
    });
}

Files filesOf(PowerCutFileServices& disk)
{
    return {disk.bytesAt(kStoreFileName), disk.bytesAt(kHost), disk.bytesAt(kHostBackup),
            stagedOn(disk), disk.bytesAt(kHostTemporary)};
}

// The versions a sweep knows by name, so that a message says which one a file is
// ("293 bytes (the old host file)"): fixtures of one size differ only inside.
using Labels = std::vector<std::pair<Bytes, std::string>>;

Labels labelsOf(const Files& before, const Files& after)
{
    return {{before.store, "the old store"},
            {after.store, "the new store"},
            {before.host, "the old host file"},
            {after.host, "the new host file"},
            {before.backup, "the old backup"},
            {after.backup, "the new backup"},
            {before.staged, "the staged file found before"}};
}

std::string show(const Bytes& bytes, const Labels& labels)
{
    if (!bytes)
        return "nothing";
    std::string shown = bytes->size() > 60 ? std::to_string(bytes->size()) + " bytes"
                                           : testing::PrintToString(*bytes);
    for (const auto& [version, label] : labels) {
        if (version == bytes)
            return shown + " (" + label + ")";
    }
    return shown + " (no version of this operation)";
}

struct Scenario {
    std::string what;
    std::function<void(PowerCutFileServices&)> setUp;
    std::function<void(FileServices&)> run;
    bool host = false; // the host file and its backup, not the store
    // A staging left by a cut that its record proves to be the file that the
    // last apply replaced (else the backup is).
    bool stagingProven = false;
    bool linksRefused = false;
    // A host file that the operation puts back on its way (undoing an apply
    // that was cut before it checked what its exchange took out).
    Bytes undone = std::nullopt;
    // The file system's rename over the host file removes it and then fails:
    // the operation fails, and a cut may find the host file gone, with the
    // staging or a kept file holding it.
    bool renameFailsMidway = false;
};

// An operation; where it kept a staging that it could not judge under a name
// of its own and refused, the same operation that the user runs again, as told.
void runAgainWhereKept(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const RefusalError& e) {
        if (!std::string(e.what()).starts_with("An interrupted apply left"))
            throw;
        operation();
    }
}

void restoreKeepingWhatIsUnclear(FileServices& services)
{
    runAgainWhereKept([&] { restoreHost(services); });
}

// A restore after a cut. Where no link can be made, a lock file is made and
// then written and flushed: a cut before the flush may leave one without its
// mark, which nobody can tell from one being written. The refusal names it,
// and the user removes it as told.
void restoreAsTheUserWould(PowerCutFileServices& disk, bool unwrittenLockMayStay)
{
    try {
        restoreKeepingWhatIsUnclear(disk);
    } catch (const EInOutError& e) {
        const std::string lock = kHost + ".quillora-lock";
        if (!unwrittenLockMayStay || e.code() != kSharingViolation ||
            e.detail().find(lock + " holds no complete mark") == std::string::npos)
            throw;
        disk.remove(Place(lock));
        restoreKeepingWhatIsUnclear(disk);
    }
}

Ticks someTicks()
{
    Ticks ticks{};
    ticks[0] = ticks[20] = true;
    return ticks;
}

void withStore(PowerCutFileServices& disk)
{
    disk.addFile(kStoreFileName, kStore);
}

void withHost(PowerCutFileServices& disk, const Bytes& host, const Bytes& backup,
              const Bytes& staged = std::nullopt)
{
    disk.addDirectory("APP");
    if (host)
        disk.addFile(kHost, *host);
    if (backup)
        disk.addFile(kHostBackup, *backup);
    if (staged)
        disk.addFile(kStaged, *staged);
}

// An apply of "Cut" with the power cut after its n-th call.
void cutApply(PowerCutFileServices& disk, int n, Survives rule = Survives::Flushed)
{
    withHost(disk, wellFormedHost("Current"), wellFormedHost("Earlier"));
    disk.cutPowerAfter(n, rule);
    try {
        applyToHost("Cut", Ticks{}, disk);
    } catch (const std::exception&) {
    }
    disk.revive();
}

// An apply cut off once it has replaced the host file, before the replaced
// file became the backup: what it leaves staged, with its record.
void afterACutAfterTheReplace(PowerCutFileServices& disk)
{
    for (int n = 1;; ++n) {
        PowerCutFileServices probe;
        cutApply(probe, n);
        if (stagedOn(probe) && probe.bytesAt(kHost) != wellFormedHost("Current")) {
            cutApply(disk, n);
            return;
        }
    }
}

// An apply cut off between exchanging its file in and checking what came
// out, which its temporary name still holds: the host application's own save,
// which it had renamed in just before.
void afterACutBeforeTheCheck(PowerCutFileServices& disk)
{
    for (int n = 1;; ++n) {
        PowerCutFileServices probe;
        cutApply(probe, n, Survives::EntriesToo);
        if (probe.bytesAt(kHostTemporary) == wellFormedHost("Current")) {
            cutApply(disk, n, Survives::EntriesToo);
            disk.addFile(kHostTemporary, wellFormedHost("Host's own"));
            return;
        }
    }
}

const std::vector<Scenario>& scenarios()
{
    static const std::string current = wellFormedHost("Current");
    static const std::string earlier = wellFormedHost("Earlier");
    static const std::string applied = wellFormedHost("Applied");
    static const std::vector<Scenario> list = {
        {"save in place", withStore, [](FileServices& s) { saveConfiguration("B", "x", s); }},
        {"save at the end", withStore, [](FileServices& s) { saveConfiguration("C", "x", s); }},
        {"delete", withStore, [](FileServices& s) { removeConfiguration("A", s); }},
        {"import", withStore,
         [](FileServices& s) {
             importConfigurations({{"C", "x"}, {"B", "y"}}, s);
         }},
        {"import, exclusive", withStore,
         [](FileServices& s) {
             importConfigurations({{"C", "x"}}, s, Import::Exclusive);
         }},
        {"apply", [](PowerCutFileServices& d) { withHost(d, current, earlier); },
         [](FileServices& s) { applyToHost("New", someTicks(), s); }, true},
        {"apply with copies where no link can be made",
         [](PowerCutFileServices& d) {
             withHost(d, current, earlier);
             d.refuseLinks();
         },
         [](FileServices& s) { applyToHost("New", someTicks(), s); }, true, false, true},
        {"apply after a cut left a staging that nothing records",
         [](PowerCutFileServices& d) { withHost(d, applied, earlier, current); },
         [](FileServices& s) { runAgainWhereKept([&] { applyToHost("New", someTicks(), s); }); },
         true},
        {"apply after a cut after the replace", afterACutAfterTheReplace,
         [](FileServices& s) { applyToHost("New", someTicks(), s); }, true, true},
        {"apply after a cut before it checked what its exchange took out", afterACutBeforeTheCheck,
         [](FileServices& s) { applyToHost("New", someTicks(), s); }, true, false, false,
         wellFormedHost("Host's own")},
        {"restore after a cut after the replace", afterACutAfterTheReplace,
         [](FileServices& s) { restoreHost(s); }, true, true},
        {"restore after a cut after the replace, the host file changed since",
         [](PowerCutFileServices& d) {
             afterACutAfterTheReplace(d);
             d.addFile(kHost, wellFormedHost("Host's own"));
         },
         restoreKeepingWhatIsUnclear, true},
        {"restore", [](PowerCutFileServices& d) { withHost(d, current, earlier); },
         [](FileServices& s) { restoreHost(s); }, true},
        {"restore after a cut left a staging that nothing records",
         [](PowerCutFileServices& d) { withHost(d, applied, earlier, current); },
         restoreKeepingWhatIsUnclear, true},
        {"apply whose rename removes the host file and then fails",
         [](PowerCutFileServices& d) {
             withHost(d, current, earlier);
             d.refuseLinks();
             d.renameOverRemovesThenFails(kHost);
         },
         [](FileServices& s) { applyToHost("New", someTicks(), s); }, true, false, true,
         std::nullopt, true},
        {"restore of a missing host file",
         [](PowerCutFileServices& d) { withHost(d, std::nullopt, earlier); },
         [](FileServices& s) { restoreHost(s); }, true},
    };
    return list;
}

// A run with no cut: it succeeds, or fails where its file system fails it.
void runAsDesigned(const Scenario& scenario, PowerCutFileServices& disk)
{
    try {
        scenario.run(disk);
    } catch (const EInOutError&) {
        if (!scenario.renameFailsMidway)
            throw;
    }
}

// Every state that a cut after any call may leave, checked; the faults found.
std::vector<std::string> sweep(const Scenario& scenario, int dropFlush = 0)
{
    PowerCutFileServices reference;
    scenario.setUp(reference);
    const Files before = filesOf(reference);
    runAsDesigned(scenario, reference);
    const Files after = filesOf(reference);
    const int calls = reference.calls();
    const Labels labels = labelsOf(before, after);

    std::vector<std::string> faults;
    for (const Survives rule : {Survives::Flushed, Survives::EntriesToo}) {
        for (int n = 1; n <= calls; ++n) {
            PowerCutFileServices disk;
            scenario.setUp(disk);
            disk.dropFlush(dropFlush);
            disk.cutPowerAfter(n, rule);
            bool succeeded = true;
            try {
                scenario.run(disk);
            } catch (const std::exception&) {
                succeeded = false;
            }
            bool lockFlushed = false;
            for (int flush = 1; flush <= disk.flushes(); ++flush)
                lockFlushed =
                    lockFlushed || disk.flushName(flush) == "sync " + kHost + ".quillora-lock";
            disk.revive();
            const Files cut = filesOf(disk);
            const std::string where =
                scenario.what + ", cut after call " + std::to_string(n) +
                (rule == Survives::Flushed ? " (flushed only)" : " (entries too)") + ": ";
            auto fault = [&](const std::string& what) { faults.push_back(where + what); };

            if (!scenario.host) {
                if (cut.store != before.store && cut.store != after.store)
                    fault("the store is neither the old nor the new one, but " +
                          show(cut.store, labels));
                else if (succeeded && cut.store != after.store)
                    fault("the save returned, but the store on disk is the old one");
                // Nothing that the cut left stops the next change.
                try {
                    saveConfiguration("Next", "n", disk);
                } catch (const std::exception& e) {
                    fault(std::string("a save after the cut fails: ") + e.what());
                }
                continue;
            }
            const bool vanished = scenario.renameFailsMidway && !cut.host &&
                                  (cut.staged == before.host || keptHolds(disk, before.host));
            if (!vanished && cut.host != before.host && cut.host != after.host &&
                cut.host != scenario.undone)
                fault("the host file is neither the old nor the new one, but " +
                      show(cut.host, labels));
            else if (succeeded && (cut.host != after.host || cut.backup != after.backup))
                fault("the operation returned, but the disk holds host file " +
                      show(cut.host, labels) + " and backup " + show(cut.backup, labels));
            // The backup is exactly the one due: the file that the last apply replaced
            // until this operation replaces the host file, then the file that it put aside.
            // Until a file put aside is settled as the backup, it waits staged beside the
            // backup before it.
            const Bytes pending = scenario.stagingProven ? before.staged : before.backup;
            const bool replaced = cut.host == after.host && before.host != after.host;
            const Bytes due = replaced ? after.backup : pending;
            const Bytes dueBefore = replaced ? pending : before.backup;
            const bool settling = cut.staged && cut.staged == due;
            if (cut.backup && cut.backup != due && !(settling && cut.backup == dueBefore))
                fault("photo1.bak is " + show(cut.backup, labels) + ", not " + show(due, labels));
            // Nothing lost: the next restore puts back what the last apply replaced,
            // unless it was cut before it checked what its exchange took out (which
            // its temporary name still holds): then the restore undoes it first.
            const bool unchecked = cut.temporary && cut.temporary != after.host;
            const Bytes lastReplaced =
                cut.host == after.host && !unchecked
                    ? after.backup
                    : (scenario.stagingProven ? before.staged : before.backup);
            try {
                restoreAsTheUserWould(disk, scenario.linksRefused && !lockFlushed);
                if (disk.bytesAt(kHost) != lastReplaced)
                    fault("a restore after the cut gives " + show(disk.bytesAt(kHost), labels) +
                          ", not the host file replaced last, " + show(lastReplaced, labels));
            } catch (const std::exception& e) {
                fault(std::string("a restore after the cut fails: ") + e.what());
            }
        }
    }
    return faults;
}

} // namespace

TEST(PowerLoss, aCutAtAnyMomentLeavesTheOldOrTheNewFilesAndLosesNoBackup)
{
    for (const Scenario& scenario : scenarios()) {
        for (const std::string& fault : sweep(scenario))
            ADD_FAILURE() << fault;
    }
}

// Each flush is left out in turn, as if the code did not make it: the sweep
// must then find a fault, or the flush would be one that nothing checks.
TEST(PowerLoss, everyFlushIsNeededAndTheSweepNoticesItsLack)
{
#ifdef QUILLORA_SANITIZED
    // A check of the sweep itself, whose answer is the same in every build;
    // under the sanitizers it would take a quarter of their run.
    GTEST_SKIP() << "Debug and Release check that every flush is needed";
#endif
    for (const Scenario& scenario : scenarios()) {
        // Its flushes up to the failed rename are the apply's, shown needed
        // there; the one after the put back orders the host file's directory
        // before the staging's, which a cut that keeps a directory's changes
        // only where it was flushed cannot tell apart.
        if (scenario.renameFailsMidway)
            continue;
        PowerCutFileServices reference;
        scenario.setUp(reference);
        runAsDesigned(scenario, reference);
        for (int flush = 1; flush <= reference.flushes(); ++flush) {
            // A lock file's own copy is flushed before it is linked to the
            // lock's name; where no link can be made, it serves nothing.
            if (scenario.linksRefused &&
                reference.flushName(flush).find(".quillora-lock.new-") != std::string::npos)
                continue;
            const std::string name = scenario.what + ", without " + reference.flushName(flush);
            const std::vector<std::string> faults = sweep(scenario, flush);
            EXPECT_FALSE(faults.empty()) << name << ": no check notices";
            if (!faults.empty())
                std::cout << "[ flush ] " << name << " -> " << faults.front() << '\n';
        }
    }
}
