// An explorer of interleavings: two or three instances of Quillora, each an
// operation on one simulated share, run one file call at a time, switched at
// the calls a schedule names, and any of them stopped for good at any call (a
// crash). Each instance runs on a thread of its own, but only one ever runs:
// the schedule alone decides the order, so a schedule replays a run exactly.
//
// After every call that changes the share, and at the end of a run, the
// invariants of the file layer are checked:
// - never two instances inside their locked sections (from an instance's
//   first change to a file that its lock guards until it next changes its
//   lock file) when one changes a guarded file;
// - the store and the host file never absent, and always whole: byte for byte
//   what some serial order of the operations makes;
// - at the end, every file as a serial order of the operations that
//   succeeded makes them (a crashed one counted or not), nothing of ours left
//   over, and every refusal a true one: code 32 while another instance runs.
// After a crash, the crashed operation is run again alone, as its user would,
// and must succeed.
#pragma once

#include "SimulatedShare.h"

#include <compare>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillora::test {

// One instance's operation, run through the services it is given. A foreign
// one is another program (the host application saving its file): it takes no
// lock, so its changes are no locked section, and it never refuses.
struct Operation {
    std::string what;
    std::function<void(FileServices&)> run;
    bool foreign = false;
};

// How an operation ended: done, refused with code 32 (busy), refused for a
// reason of its own, or failed; with the message.
struct Ending {
    enum Kind { Done, Busy, Refused, Failed } kind = Done;
    std::string message;
};
Ending endingOf(const Operation& operation, FileServices& services);

// The files of a share that the operations change, as one state.
struct ShareState {
    std::optional<std::string> store, host, backup;
    auto operator<=>(const ShareState&) const = default;
};

struct Schedule {
    int first = 0;             // the instance that runs first
    std::vector<int> switchAt; // at these calls (counted over all instances, from 1),
                               // the running instance hands over to the next one
    int crashed = -1;          // the instance stopped for good ...
    int crashAt = 0;           // ... at its own call of this number (from 1)
    unsigned seed = 0;         // not 0: at every call, switch to a random instance
    std::string text() const;  // for replay: "first=1 switch=4,17 crash=0@12 seed=0"
};

// What to explore: the share as it stands before, and the operations.
struct Scenario {
    const ShareModel* model;
    std::function<void(SimulatedShare&)> lay;
    std::vector<Operation> operations;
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
};

// Explores with each instance first in turn; the faults found with the
// schedules that replay them.
Exploration explore(const Scenario& scenario, const Bound& bound);

} // namespace quillora::test
