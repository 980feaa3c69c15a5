// An explorer of interleavings: two or three instances of Quillora, each an
// operation on one simulated share, run one file call at a time, switched at
// the calls a schedule names, and any of them stopped for good at any call (a
// crash). Each instance runs on a thread of its own, but only one ever runs:
// the schedule alone decides the order, so a schedule replays a run exactly.
//
// The oracle is the file layer's promise (linefile/Rewrite.h), each part
// checked by its number over the files that a scenario watches, after every
// call that changes the share and at the end of a run:
// - I1: a target that was there is never absent (but where the mount itself
//   removed it in a rename that it then refused, until that instance ends),
//   and whole: what a serial order of the operations makes, unless another
//   program's own write stands there;
// - I2: a backup holds a whole earlier file of its target (or, where no
//   lease watches, what another program wrote into that file through a
//   handle it opened before);
// - I3: never two instances inside their locked sections of one target
//   (from an instance's first change to a file that its lock guards until
//   it next changes its lock file) when one changes a guarded file;
// - I4: a version of a target that another writer completed is replaced only
//   by an instance that had read it (or, for an instance that decides on what
//   it showed, whose view of the file has not changed since), or is put
//   back by it. Where the share cannot exchange two names, a version that
//   lands after the instance's last look at the target is the one gap.
// Beside them: at the end, every file as a serial order of the operations
// that succeeded makes them (a crashed one counted or not), nothing of ours
// left over, and every ending true (a refusal of each kind only where its
// reason holds, a failure only where the mount refused a call). After a
// crash, the crashed operation is run again alone, as its user would, and
// must succeed.
#pragma once

#include "SimulatedShare.h"

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillora::test {

// A file that the operations change, watched by the checks: a target, or the
// backup of one.
struct WatchedFile {
    std::string name;
    std::string backupOf{}; // the target whose earlier files it keeps; empty for a target
    // A target's lock guards the names that start with this; "" guards those
    // that no other target's prefix takes.
    std::string guards{};
};

// One instance's operation, run through the services it is given. A foreign
// one is another program (the host application saving its file): it takes no
// lock, so its changes are no locked section, and it never refuses.
struct Operation {
    std::string what;
    std::function<void(FileServices&)> run;
    bool foreign = false;
    // Where it decides what to write: at its last read of the target (under
    // its lock), or at its first (the window, on what it showed minutes ago).
    enum class Decides { AtItsLastRead, AtItsFirstRead } decides = Decides::AtItsLastRead;
    // What of a target's bytes its decision rests on; all of them when unset.
    std::function<std::string(const std::string& bytes)> view{};
};

// How an operation ended: done, refused with code 32 (busy), refused because
// what it decided on changed meanwhile, refused for a reason of its own, or
// failed; with the message.
struct Ending {
    enum Kind { Done, Busy, ChangedMeanwhile, Refused, Failed } kind = Done;
    std::string message;
};
Ending endingOf(const Operation& operation, FileServices& services);

// Raised by an operation to end as a kind of refusal that the file layer's
// own errors do not tell (the window's "changed meanwhile").
class EndedAs : public std::runtime_error {
public:
    EndedAs(Ending::Kind as, const std::string& message) : std::runtime_error(message), kind(as) {}
    Ending::Kind kind;
};

// The watched files of a share, in the scenario's order, as one state.
using ShareState = std::vector<std::optional<std::string>>;

struct Schedule {
    int first = 0;             // the instance that runs first
    std::vector<int> switchAt; // at these calls (counted over all instances, from 1),
                               // the running instance hands over to the next one
    int crashed = -1;          // the instance stopped for good ...
    int crashAt = 0;           // ... at its own call of this number (from 1)
    unsigned seed = 0;         // not 0: at every call, switch to a random instance
    std::string text() const;  // for replay: "first=1 switch=4,17 crash=0@12 seed=0"
};

// What to explore: the share as it stands before, the operations, and the
// files they change.
struct Scenario {
    const ShareModel* model;
    std::function<void(SimulatedShare&)> lay;
    std::vector<Operation> operations;
    std::vector<WatchedFile> watched;
    // A lock file's names contain this: its changes end a locked section.
    std::string lockMark;
    // Where a crash leaves what only the user can settle: a refusal whose
    // message contains `says`, which may leave names containing `leaves`;
    // `thenAgain`: the operation run once more then succeeds (a staging kept
    // aside, which then stands for `standsFor`); otherwise the user removes
    // what is left (a lock file cut before its mark was written).
    struct Told {
        std::string says;
        std::string leaves{};
        bool thenAgain = false;
        std::string standsFor{};
    };
    std::vector<Told> afterACrash;
};

struct RunReport {
    int calls = 0;             // calls made over all instances
    std::vector<int> ownCalls; // each instance's calls
    std::vector<std::string> faults;
};

// Runs one schedule and checks the invariants; the faults found, none when fine.
RunReport runSchedule(const Scenario& scenario, const Schedule& schedule);

struct Exploration {
    int runs = 0;
    std::vector<std::string> faults; // each with the schedule that replays it
};

// How far to explore.
struct Bound {
    int switches = 2;     // every schedule with this many switches or fewer ...
    int within = 1 << 20; // ... each switch at most this many calls after the one before
    int crashStride = 1;  // a crash of each instance at each of its calls, with no
                          // switch and with one at every crashStride-th call ...
    int crashLead = 0;    // ... and at each of the crashLead calls just before the
                          // crash (another program's step right before it)
    int randomRuns = 0;   // then seeded random schedules
    int mostFaults = 3;   // stop at the first faults
    int uncrashed = -1;   // an instance never crashed, where not -1
};

// Explores with each instance first in turn; the faults found with the
// schedules that replay them.
Exploration explore(const Scenario& scenario, const Bound& bound);

} // namespace quillora::test
