/*
 * Runs the operations of a scenario as instances that take turns on a simulated share, and checks
 * that each run looks as if they had run one after the other. SerialRuns first works out what the
 * serial orders make. Run then plays one schedule: each instance has a thread, but a baton lets
 * only one proceed at a time, and switches and crashes happen just before a file call. Changes are
 * judged as they are made and the final files once all instances have ended. explore() repeats
 * this over many schedules with the same serial results and threads.
 */
#include "Interleavings.h"

#include "WriteHistory.h"

#include "platform/Errors.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>

namespace quillora::test {

// Turns the way an operation ends into a kind that trueEnding() can judge. Handlers are tried in
// order, so the one for std::exception must stay last or it would hide more specific kinds.
Ending endingOf(const Operation& operation, FileServices& services)
{
    try {
        operation.run(services);
        return {};
    } catch (const EndedAs& e) {
        return {e.kind, e.what()};
    } catch (const IncompleteChangeError& e) {
        return {Ending::Done, e.what()}; // the change took effect; a later step failed
    } catch (const EInOutError& e) {
        // The message keeps path, text and detail together because restart() searches it for the
        // words of a Told entry.
        const std::string message = e.path() + ": " + e.what() + " " + e.detail();
        return {e.code() == kSharingViolation ? Ending::Busy : Ending::Failed, message};
    } catch (const RefusalError& e) {
        return {Ending::Refused, e.what()};
    } catch (const std::exception& e) {
        return {Ending::Failed, e.what()};
    }
}

namespace {

// What the checks hold the runs to, each fault named by its label.
enum class Check {
    // A target that was laid stays present, and holds bytes that some serial order or another
    // program made.
    WholeTarget,
    // A backup, where there is one, holds an earlier file of its target.
    WholeBackup,
    // No two instances are in sections of the same lock at once.
    OneLockedSection,
    NoLostUpdate,
    // The files at the end, taken together, match one order of the operations that succeeded.
    SerialOrder,
    NothingLeftOver,
    // A refusal or failure has a reason that really held in this run.
    TrueEnding,
    AgainAfterCrash,
};
// Indexed by the value of Check, so both lists must keep the same order.
constexpr const char* kLabels[] = {"I1",           "I2",
                                   "I3",           "I4",
                                   "serial order", "nothing left over",
                                   "true ending",  "again after a crash"};

// Each kind of ending as a fault tells it.
constexpr const char* kEndings[] = {"done", "refused with 32", "refused as changed meanwhile",
                                    "refused", "failed"};

// Entries keep the order of watched, so an index into a state is also an index into
// scenario_.watched and seen_. An absent file is an empty entry.
ShareState stateOf(const SimulatedShare& share, const std::vector<WatchedFile>& watched)
{
    ShareState state;
    for (const WatchedFile& file : watched)
        state.push_back(share.bytesAt(file.name));
    return state;
}

// What the operations make when run one after the other, in every order.
class SerialRuns {
public:
    explicit SerialRuns(const Scenario& scenario)
        : scenario_(scenario), seen_(scenario.watched.size())
    {
        const int count = static_cast<int>(scenario.operations.size());
        std::vector<int> order(static_cast<std::size_t>(count));
        // Each mask is one subset of the operations, run in all its orders. Three operations give
        // 1 + 3 + 6 + 6 = 16 runs, the empty subset included. The indexes are pushed in ascending
        // order, which next_permutation needs to reach every order.
        for (int mask = 0; mask < (1 << count); ++mask) {
            order.clear();
            for (int i = 0; i < count; ++i)
                if ((mask & (1 << i)) != 0)
                    order.push_back(i);
            do {
                run(order, -1);
            } while (std::next_permutation(order.begin(), order.end()));
        }
    }

    // Whether the watched file `file` holds what some serial order makes.
    bool reachable(std::size_t file, const std::optional<std::string>& bytes) const
    {
        // Judges one file alone, since halfway through an operation the files together may match
        // no serial state. Absence passes here; checkFiles() deals with it before asking.
        return !bytes || seen_[file].contains(*bytes);
    }
    // True if the operation was refused in some serial run, so that its refusal needs no other
    // instance at work to explain it.
    bool refusesAlone(int operation) const { return refusing_.contains(operation); }

    // The states that the operations in `done` make in some order, with
    // `again` (when not -1) run once more at the end, after it may or may not
    // have taken effect before.
    const std::set<ShareState>& finals(int done, int again)
    {
        // The result depends only on the scenario and these two values, so the many runs of
        // explore() share it.
        const auto key = std::make_pair(done, again);
        if (const auto found = finals_.find(key); found != finals_.end())
            return found->second;
        std::set<ShareState>& states = finals_[key];
        const int count = static_cast<int>(scenario_.operations.size());
        // The first pass takes the crashed operation as without effect, the second as done at any
        // place in the order. With done = 1 and again = 1 the orders are 0, then 0 1 and 1 0, each
        // followed by operation 1 once more.
        for (int withAgain = 0; withAgain < (again >= 0 ? 2 : 1); ++withAgain) {
            std::vector<int> order;
            for (int i = 0; i < count; ++i)
                if ((done & (1 << i)) != 0 || (withAgain != 0 && i == again))
                    order.push_back(i);
            std::sort(order.begin(), order.end());
            do {
                states.insert(run(order, again));
            } while (std::next_permutation(order.begin(), order.end()));
        }
        return states;
    }

private:
    // Replays the order on a fresh share with a single process, noting the files after each
    // operation.
    ShareState run(const std::vector<int>& order, int thenAgain)
    {
        SimulatedShare share(*scenario_.model);
        scenario_.lay(share);
        SimulatedProcess process(share, 0, 0, 900);
        const auto note = [&] {
            const ShareState state = stateOf(share, scenario_.watched);
            for (std::size_t f = 0; f < state.size(); ++f)
                if (state[f])
                    seen_[f].insert(*state[f]);
        };
        // The files as laid count as reachable too, since a target may still hold them when the
        // others have changed.
        note();
        for (const int i : order) {
            if (endingOf(scenario_.operations[static_cast<std::size_t>(i)], process).kind ==
                Ending::Refused)
                refusing_.insert(i);
            note();
        }
        // Only the state after the repeat matters: its ending and its bytes do not enter refusing_
        // or seen_.
        if (thenAgain >= 0)
            endingOf(scenario_.operations[static_cast<std::size_t>(thenAgain)], process);
        return stateOf(share, scenario_.watched);
    }

    const Scenario& scenario_;
    std::vector<std::set<std::string>> seen_;
    std::set<int> refusing_;
    std::map<std::pair<int, int>, std::set<ShareState>> finals_;
};

// Hands the one right to run from instance to instance.
class Baton {
public:
    // The state that instances share in Run has no lock of its own: it is touched only while
    // holding the baton, and passing it through this mutex makes one thread's writes visible to
    // the next.
    void waitFor(int instance)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The holder is stored and tested, so a baton given before the instance starts to wait is
        // not missed.
        turn_.wait(lock, [&] { return holder_ == instance; });
    }
    void give(int instance)
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            holder_ = instance;
        }
        // All instances wait on the same condition, so waking just one could wake the wrong one
        // and leave the run stuck.
        turn_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable turn_;
    // With -1 no instance may run: so it is before go() gives the first turn and after the last
    // one ends.
    int holder_ = -1;
};

// Threads kept for the instances of one run after another: each run hands
// every thread its instance's work and waits for all of them.
class Workers {
public:
    explicit Workers(std::size_t count) : jobs_(count)
    {
        // The threads start in the constructor's body, when the mutex, conditions and counters
        // declared after threads_ already exist.
        for (std::size_t i = 0; i < count; ++i)
            threads_.emplace_back([this, i] { serve(i); });
    }
    ~Workers()
    {
        {
            // Set under the mutex, so that a thread between its test and its wait cannot miss the
            // notification.
            const std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        work_.notify_all();
        for (std::thread& thread : threads_)
            thread.join();
    }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    void runAll(std::vector<std::function<void()>> jobs)
    {
        // Threads without work get an empty function, which serve() skips but still counts as
        // finished.
        jobs.resize(threads_.size());
        // Held until the wait below, so a thread sees the jobs, the count and the round number
        // change together.
        std::unique_lock<std::mutex> lock(mutex_);
        jobs_ = std::move(jobs);
        pending_ = threads_.size();
        ++round_;
        work_.notify_all();
        done_.wait(lock, [&] { return pending_ == 0; });
    }

private:
    void serve(std::size_t i)
    {
        std::uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            // The round number tells new work from a spurious wakeup, and keeps a thread that
            // finishes early from running its job twice. It starts equal to seen, so nothing runs
            // before the first runAll().
            work_.wait(lock, [&] { return quit_ || round_ != seen; });
            if (quit_)
                return;
            seen = round_;
            const std::function<void()> job = jobs_[i];
            // Jobs wait for one another through the baton, so they must run at the same time;
            // keeping the mutex here would block them.
            lock.unlock();
            if (job)
                job();
            lock.lock();
            if (--pending_ == 0)
                done_.notify_all();
        }
    }

    std::vector<std::thread> threads_;
    std::vector<std::function<void()>> jobs_;
    std::mutex mutex_;
    std::condition_variable work_, done_;
    std::size_t pending_ = 0;
    std::uint64_t round_ = 0;
    bool quit_ = false;
};

// Plays one schedule on a share of its own. go() is meant for a single call, because the faults,
// history and sections gather in the members.
class Run {
public:
    Run(const Scenario& scenario, const Schedule& schedule, SerialRuns& serial, Workers& workers)
        : scenario_(scenario), schedule_(schedule), serial_(serial), workers_(workers),
          share_(*scenario.model), rng_(schedule.seed), history_(scenario)
    {
        scenario_.lay(share_);
        history_.begin(stateOf(share_, scenario_.watched));
        // Taken after laying the files, to tell what was there from what the instances leave
        // behind.
        initialNames_ = share_.names();
        const std::size_t count = scenario.operations.size();
        report_.ownCalls.assign(count, 0);
        lastLockChange_.assign(count, 0);
        finished_.assign(count, false);
        outcomes_.resize(count);
    }

    RunReport go()
    {
        const int count = static_cast<int>(scenario_.operations.size());
        for (int i = 0; i < count; ++i) {
            processes_.push_back(std::make_unique<SimulatedProcess>(
                share_, share_.mountFor(i), share_.machineFor(i), static_cast<pid_t>(1000 + i)));
            SimulatedProcess& process = *processes_.back();
            // Called before each file operation: the place where the baton may pass on, and where
            // an answer of false means a crash.
            process.beforeCall = [this, i] { return beforeCall(i); };
            process.changed = [this, i](const std::string& path) { changed(i, path); };
            watch(process, i);
            if (std::getenv("QUILLORA_TRACE") != nullptr)
                process.trace = [this, i](const std::string& call) {
                    std::cerr << "  " << report_.calls << " " << i << ": " << call << "\n";
                };
        }
        std::vector<std::function<void()>> instances;
        for (int i = 0; i < count; ++i)
            instances.emplace_back([&, i] {
                baton_.waitFor(i);
                const std::size_t me = static_cast<std::size_t>(i);
                SimulatedProcess& process = *processes_[me];
                outcomes_[me] = endingOf(operation(i), process);
                // Set before the checks and the handover: next() must pass over this instance, and
                // changed() no longer excuses an absent target.
                finished_[me] = true;
                endSection(i);
                if (operation(i).foreign && !process.crashed())
                    history_.ended(i);
                if (process.refusedByTheMount()) // its excuse ends
                    checkFiles(stateOf(share_, scenario_.watched), name(i) + " ended", false);
                process.crash(); // its process ends: its locks go
                // Must come last, since from here on another thread may use the shared members.
                baton_.give(next(i));
            });
        baton_.give(schedule_.first);
        workers_.runAll(std::move(instances));
        // All instances have ended, so the rest runs on this thread alone. The order counts:
        // checkOutcomes() fills done_ and restart() sets told_, and checkEnd() needs both.
        checkSections();
        checkOutcomes();
        if (std::getenv("QUILLORA_TRACE") != nullptr)
            for (int i = 0; i < count; ++i)
                std::cerr << "  " << name(i) << ": "
                          << outcomes_[static_cast<std::size_t>(i)].message << "\n";
        if (schedule_.crashed >= 0)
            restart();
        checkEnd();
        return report_;
    }

private:
    const Operation& operation(int i) const
    {
        return scenario_.operations[static_cast<std::size_t>(i)];
    }

    // What a process reads and looks at, for I4.
    void watch(SimulatedProcess& process, int i)
    {
        for (const WatchedFile& file : scenario_.watched)
            process.watched.insert(file.name);
        process.readFrom = [this, i](const std::string& path) { history_.read(i, path); };
        process.lookedAt = [this, i](const std::string& path) { history_.looked(i, path); };
    }

    // The next instance to run after `from`, in turn; -1 when all are done.
    int next(int from)
    {
        const int count = static_cast<int>(finished_.size());
        std::vector<int> others;
        // Goes round from the instance after `from`. With three unfinished instances and from = 1
        // it collects 2 and 0, and an unseeded schedule takes 2. If no other is left, `from` goes
        // on itself.
        for (int step = 1; step <= count; ++step) {
            const int i = (from + step) % count;
            if (!finished_[static_cast<std::size_t>(i)] && i != from)
                others.push_back(i);
        }
        if (others.empty())
            return finished_[static_cast<std::size_t>(from)] ? -1 : from;
        if (schedule_.seed == 0)
            return others.front();
        return others[std::uniform_int_distribution<std::size_t>(0, others.size() - 1)(rng_)];
    }

    bool beforeCall(int i)
    {
        // Calls count from 1 in two ways: over all instances for switchAt, and for this instance
        // alone for crashAt.
        const int call = ++report_.calls;
        const int own = ++report_.ownCalls[static_cast<std::size_t>(i)];
        // A seeded run switches before one call in eight on average; otherwise exactly the listed
        // call numbers switch.
        const bool switches = schedule_.seed != 0
                                  ? std::uniform_int_distribution<int>(0, 7)(rng_) == 0
                                  : std::find(schedule_.switchAt.begin(), schedule_.switchAt.end(),
                                              call) != schedule_.switchAt.end();
        if (switches) {
            const int to = next(i);
            if (to != i) {
                // The thread stops here until its turn comes back, so the others act between its
                // previous call and this one.
                baton_.give(to);
                baton_.waitFor(i);
            }
        }
        // With >= any further call the instance still makes after its crash is refused as well.
        if (i == schedule_.crashed && own >= schedule_.crashAt) {
            endSection(i);
            return false;
        }
        return true;
    }

    void fault(Check check, const std::string& what)
    {
        // Keeps the first five faults of a run, since one broken step tends to cause many more.
        if (report_.faults.size() < 5)
            report_.faults.push_back(std::string(kLabels[static_cast<int>(check)]) + ": " + what);
    }

    std::string name(int i) const
    {
        if (i < 0)
            return "the share as laid";
        return "instance " + std::to_string(i) + " (" + operation(i).what + ")";
    }

    std::string endingText(int i) const
    {
        // Tested first because a crashed instance also has an entry in outcomes_, made of whatever
        // its broken-off run threw or returned.
        if (i == schedule_.crashed)
            return "crashed";
        return std::string("ended ") + kEndings[outcomes_[static_cast<std::size_t>(i)].kind];
    }

    // The target whose lock guards a path: the one whose prefix it starts
    // with, else the one that guards the rest.
    std::size_t lockOf(const std::string& path) const
    {
        std::size_t rest = 0;
        for (std::size_t f = 0; f < scenario_.watched.size(); ++f) {
            const WatchedFile& file = scenario_.watched[f];
            // Backups have no lock of their own. The loop does not stop at the target without a
            // prefix, because a later one may match the path more closely.
            if (!file.backupOf.empty())
                continue;
            if (file.guards.empty())
                rest = f;
            else if (path.starts_with(file.guards))
                return f;
        }
        return rest;
    }

    // A locked section runs from the instance's last change to its lock
    // files before its first change to a file that the lock guards, to its
    // next change to its lock files (its release), its crash or its end.
    struct Section {
        int instance;
        std::size_t lock;
        // Both ends are values of report_.calls, so sections of different instances can be
        // compared.
        int from;
        int to = -1; // -1: not over yet
    };

    // At most one section per instance is open, as changed() opens another only when there is
    // none. Each instance also comes here on ending, so checkSections() finds no open one.
    void endSection(int i)
    {
        for (Section& section : sections_)
            if (section.instance == i && section.to < 0)
                section.to = report_.calls;
    }

    void changed(int i, const std::string& path)
    {
        const std::size_t me = static_cast<std::size_t>(i);
        if (operation(i).foreign) {
            // Another program's: checked for what it leaves, not for a lock.
        } else if (path.find(scenario_.lockMark) != std::string::npos) {
            // Taking and releasing a lock both come here. With the lock file made at count 3, the
            // first guarded change at 6 and the lock file removed at 9, the section runs from 3 to
            // 9.
            endSection(i);
            lastLockChange_[me] = report_.calls;
        } else if (std::none_of(sections_.begin(), sections_.end(),
                                [&](const Section& s) { return s.instance == i && s.to < 0; })) {
            sections_.push_back({i, lockOf(path), lastLockChange_[me]});
        }
        // The watched files change only where a call names one.
        if (history_.fileAt(path) < 0)
            return;
        const ShareState now = stateOf(share_, scenario_.watched);
        // Recorded before the check, which asks the history about earlier files and about what
        // other programs made.
        history_.changed(i, now);
        // A target that the mount removed in a rename it then refused stays
        // absent, at most, until the instance ends.
        checkFiles(now, name(i) + " changed " + path,
                   processes_[me]->refusedByTheMount() && !finished_[me]);
    }

    // I1 and I2, as the files stand now.
    void checkFiles(const ShareState& now, const std::string& after, bool mayBeAbsent)
    {
        // An absent backup is no fault, and an absent target is one only if it was there at the
        // start. Each target is compared with the serial results for that file alone.
        for (std::size_t f = 0; f < scenario_.watched.size(); ++f) {
            const WatchedFile& file = scenario_.watched[f];
            const std::optional<std::string>& bytes = now[f];
            if (!file.backupOf.empty()) {
                if (bytes && !history_.earlierFile(f, *bytes))
                    fault(Check::WholeBackup, file.name + " holds no earlier file of " +
                                                  file.backupOf + ", after " + after);
            } else if (!bytes) {
                if (!mayBeAbsent && std::find(initialNames_.begin(), initialNames_.end(),
                                              file.name) != initialNames_.end())
                    fault(Check::WholeTarget, file.name + " absent after " + after);
            } else if (!serial_.reachable(f, bytes) && !history_.anotherProgramMade(f, *bytes)) {
                fault(Check::WholeTarget,
                      file.name + " holds what no serial order makes, after " + after);
            }
        }
    }

    void checkSections()
    {
        // Comparing instance numbers takes each pair once and leaves out an instance's own
        // sections. Sections that only touch, such as 3 to 9 and 9 to 12, do not overlap; 3 to 9
        // and 8 to 12 do.
        for (const Section& a : sections_)
            for (const Section& b : sections_)
                if (a.instance < b.instance && a.lock == b.lock && a.from < b.to && b.from < a.to)
                    fault(Check::OneLockedSection,
                          name(a.instance) + " (calls " + std::to_string(a.from) + " to " +
                              std::to_string(a.to) + ") and " + name(b.instance) + " (calls " +
                              std::to_string(b.from) + " to " + std::to_string(b.to) +
                              ") both held their lock of " + scenario_.watched[a.lock].name);
    }

    // Whether an ending is true: a refusal only where its reason holds.
    bool trueEnding(int i, const Ending& ending) const
    {
        // Done and Busy need no reason here: whether a finished operation took effect shows in
        // checkEnd(), and Busy is accepted as it is. The other kinds must be borne out by the
        // history, the serial runs or the mount.
        switch (ending.kind) {
        case Ending::Done:
        case Ending::Busy:
            return true;
        case Ending::ChangedMeanwhile:
            return history_.changedSinceDecided(i);
        case Ending::Refused:
            return serial_.refusesAlone(i);
        case Ending::Failed:
            return processes_[static_cast<std::size_t>(i)]->refusedByTheMount();
        }
        return false;
    }

    void checkOutcomes()
    {
        for (std::size_t i = 0; i < outcomes_.size(); ++i) {
            const Ending& outcome = outcomes_[i];
            // A crashed instance is not added to done_; checkEnd() passes it to finals() as the
            // operation to run again.
            if (static_cast<int>(i) == schedule_.crashed)
                continue;
            if (!trueEnding(static_cast<int>(i), outcome))
                fault(Check::TrueEnding, name(static_cast<int>(i)) + " ended " +
                                             kEndings[outcome.kind] + ": " + outcome.message);
            if (outcome.kind == Ending::Done)
                done_ |= 1 << i;
        }
    }

    // Runs the crashed operation again on the share as the run left it, with a different process
    // number on the same mount and machine. It has no beforeCall, so nothing switches or crashes,
    // and its changes go only to the history.
    void restart()
    {
        const int i = schedule_.crashed;
        SimulatedProcess again(share_, share_.mountFor(i), share_.machineFor(i),
                               static_cast<pid_t>(2000 + i));
        again.changed = [this, i](const std::string& path) {
            if (history_.fileAt(path) >= 0)
                history_.changed(i, stateOf(share_, scenario_.watched));
        };
        watch(again, i);
        history_.startedAgain(i);
        if (std::getenv("QUILLORA_TRACE") != nullptr)
            again.trace = [](const std::string& call) { std::cerr << "  again: " << call << "\n"; };
        Ending outcome = endingOf(operation(i), again);
        // What only the user can settle is told: then the operation runs once
        // more, or the user removes what is left.
        for (const Scenario::Told& told : scenario_.afterACrash)
            if (outcome.kind != Ending::Done &&
                outcome.message.find(told.says) != std::string::npos) {
                // Only the first entry that fits is used, and only once. It is remembered for
                // checkEnd(), which must allow for what it leaves.
                told_ = &told;
                // Where the operation is not run again, the default ending stands for success, and
                // checkEnd() then expects the files without this operation.
                outcome = told.thenAgain ? endingOf(operation(i), again) : Ending{};
                break;
            }
        if (outcome.kind != Ending::Done &&
            !(outcome.kind == Ending::Refused && serial_.refusesAlone(i)))
            fault(Check::AgainAfterCrash, name(i) + " run again after its crash ended " +
                                              kEndings[outcome.kind] + ": " + outcome.message);
    }

    bool leftByTold(const std::string& name) const
    {
        return told_ != nullptr && name.find(told_->leaves) != std::string::npos;
    }

    void checkEnd()
    {
        const ShareState end = stateOf(share_, scenario_.watched);
        // -1 when nothing crashed, or when the operation was given up after its crash instead of
        // being run again.
        const int again = told_ != nullptr && !told_->thenAgain ? -1 : schedule_.crashed;
        // A file kept aside holds what the file it stands for would hold:
        // nothing is lost.
        ShareState kept = end;
        if (told_ != nullptr)
            for (std::size_t f = 0; f < scenario_.watched.size(); ++f)
                if (scenario_.watched[f].name == told_->standsFor)
                    for (const std::string& name : share_.names())
                        if (leftByTold(name))
                            kept[f] = share_.bytesAt(name);
        const std::set<ShareState>& finals = serial_.finals(done_, again);
        // Either view may match: the files as they stand, or with the kept file put in the place
        // of the one it stands for.
        if (!finals.contains(end) && !finals.contains(kept))
            fault(Check::SerialOrder,
                  "the files at the end are not what the operations that succeeded make");
        for (const std::string& left : share_.names())
            if (history_.fileAt(left) < 0 && !leftByTold(left) &&
                std::find(initialNames_.begin(), initialNames_.end(), left) == initialNames_.end())
                fault(Check::NothingLeftOver, left + " left over");
        for (const std::string& lost : history_.lostUpdates(
                 [this](int i) { return name(i); }, [this](int i) { return endingText(i); }))
            fault(Check::NoLostUpdate, lost);
    }

    // These references, like the schedule, belong to the caller and must outlive the run.
    const Scenario& scenario_;
    const Schedule& schedule_;
    SerialRuns& serial_;
    Workers& workers_;
    // Declared before processes_, so that the processes, which refer to it, are destroyed first.
    SimulatedShare share_;
    std::mt19937 rng_;
    WriteHistory history_;
    std::vector<std::string> initialNames_;
    RunReport report_;
    Baton baton_;
    std::vector<std::unique_ptr<SimulatedProcess>> processes_;
    std::vector<int> lastLockChange_;
    std::vector<Section> sections_;
    std::vector<bool> finished_;
    std::vector<Ending> outcomes_;
    // Bit i stands for operation i, as in the masks of SerialRuns.
    int done_ = 0;
    const Scenario::Told* told_ = nullptr;
};

} // namespace

// Names a run so that it can be repeated with runSchedule(), for example "first=1 switch=3,7
// crash=0@5 seed=0".
std::string Schedule::text() const
{
    std::ostringstream out;
    out << "first=" << first << " switch=";
    for (std::size_t i = 0; i < switchAt.size(); ++i)
        out << (i == 0 ? "" : ",") << switchAt[i];
    out << " crash=" << crashed << "@" << crashAt << " seed=" << seed;
    return out.str();
}

RunReport runSchedule(const Scenario& scenario, const Schedule& schedule)
{
    SerialRuns serial(scenario);
    Workers workers(scenario.operations.size());
    return Run(scenario, schedule, serial, workers).go();
}

// Tries schedules in three groups: chosen switch points, crashes with at most one switch, and
// seeded random runs. The first two are repeated for each instance that may go first.
Exploration explore(const Scenario& scenario, const Bound& bound)
{
    SerialRuns serial(scenario);
    Workers workers(scenario.operations.size());
    Exploration found;
    const auto attempt = [&](const Schedule& schedule) {
        const RunReport report = Run(scenario, schedule, serial, workers).go();
        ++found.runs;
        for (const std::string& fault : report.faults)
            found.faults.push_back(fault + " [" + schedule.text() + "]");
        return report;
    };
    // Asked between runs, and one run can add several faults, so the result may hold a few more
    // than mostFaults.
    const auto enough = [&] { return static_cast<int>(found.faults.size()) >= bound.mostFaults; };
    const int count = static_cast<int>(scenario.operations.size());
    for (int first = 0; first < count && !enough(); ++first) {
        Schedule plain;
        plain.first = first;
        // The run without switches also measures how many calls there are in all and for each
        // instance, which sets the ranges below.
        const RunReport alone = attempt(plain);
        // Switch points beyond the calls of an unswitched run: a switch can
        // make a run longer (an instance that waits, or takes a lock over).
        const int last = alone.calls + alone.calls / 2;
        // Every set of up to `switches` switch points.
        std::vector<int> points;
        // Goes depth first: it runs the current set of points, then extends it with later calls
        // only, so no set comes up twice.
        const std::function<void(int)> choose = [&](int from) {
            if (enough())
                return;
            if (!points.empty()) {
                Schedule schedule = plain;
                schedule.switchAt = points;
                attempt(schedule);
            }
            if (static_cast<int>(points.size()) == bound.switches)
                return;
            // The first point may lie anywhere, later ones only near the one before. With last =
            // 60, a previous point of 12 and within = 10, the next lies from 13 to 22.
            const int until = points.empty() ? last : std::min(last, points.back() + bound.within);
            for (int call = from; call <= until && !enough(); ++call) {
                points.push_back(call);
                choose(call + 1);
                points.pop_back();
            }
        };
        choose(1);
        // A crash of each instance at each of its calls, with at most one switch.
        for (int crashed = 0; crashed < count && !enough(); ++crashed) {
            if (crashed == bound.uncrashed)
                continue;
            const int own = alone.ownCalls[static_cast<std::size_t>(crashed)];
            // Where its calls start in the unswitched run: after those of the
            // instances that run before it.
            int start = 0;
            // With three instances, first = 1 and crashed = 0, this adds the calls of 1 and 2. If
            // those are 10 and 12, the calls of instance 0 start after 22.
            for (int i = first; i != crashed; i = (i + 1) % count)
                start += alone.ownCalls[static_cast<std::size_t>(i)];
            for (int at = 1; at <= own && !enough(); ++at) {
                const auto crashWithSwitchAt = [&](int call) {
                    Schedule schedule = plain;
                    schedule.crashed = crashed;
                    schedule.crashAt = at;
                    // Zero stands for no switch, as calls count from 1.
                    if (call > 0)
                        schedule.switchAt = {call};
                    attempt(schedule);
                };
                // A coarse grid over the whole run, starting with the crash without a switch.
                for (int call = 0; call <= last && !enough(); call += bound.crashStride)
                    crashWithSwitchAt(call);
                // Then each call shortly before the crash, except those the grid covers. With
                // start = 22, at = 5 and crashLead = 4 these are 23 to 26, the crash being due at
                // 27.
                for (int call = std::max(1, start + at - bound.crashLead);
                     call < start + at && !enough(); ++call)
                    if (call % bound.crashStride != 0)
                        crashWithSwitchAt(call);
            }
        }
    }
    // Seeds start at 1 because seed 0 means the listed switch points.
    for (int seed = 1; seed <= bound.randomRuns && !enough(); ++seed) {
        Schedule schedule;
        schedule.seed = static_cast<unsigned>(seed);
        schedule.first = seed % count;
        // With two instances, seed 9 starts instance 1 and crashes it at its call 10, unless it is
        // the uncrashed one. If it makes fewer calls it ends normally but is still run again,
        // which finals() covers by counting the operation as done before the repeat.
        if (seed % 3 == 0 && seed % count != bound.uncrashed) {
            schedule.crashed = seed % count;
            schedule.crashAt = 1 + seed % 40;
        }
        attempt(schedule);
    }
    return found;
}

} // namespace quillora::test
