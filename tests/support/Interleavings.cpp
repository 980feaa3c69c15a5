#include "Interleavings.h"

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

namespace {

constexpr const char* kStore = "quillora.txt";
constexpr const char* kHost = "APP/PHOTO1.ZAP";
constexpr const char* kBackup = "photo1.bak";
constexpr const char* kLockMark = ".quillora-lock";

} // namespace

Ending endingOf(const Operation& operation, FileServices& services)
{
    try {
        operation.run(services);
        return {};
    } catch (const EInOutError& e) {
        const std::string message = e.path() + ": " + e.what() + " " + e.detail();
        return {e.code() == kSharingViolation ? Ending::Busy : Ending::Failed, message};
    } catch (const RefusalError& e) {
        return {Ending::Refused, e.what()};
    } catch (const std::exception& e) {
        return {Ending::Failed, e.what()};
    }
}

namespace {

ShareState stateOf(const SimulatedShare& share)
{
    return {share.bytesAt(kStore), share.bytesAt(kHost), share.bytesAt(kBackup)};
}

// Which lock guards a file: the store's or the host file's.
bool ofTheStore(const std::string& path)
{
    return path.starts_with("quillora.");
}

// What the operations make when run one after the other, in every order.
class SerialRuns {
public:
    explicit SerialRuns(const Scenario& scenario) : scenario_(scenario)
    {
        const int count = static_cast<int>(scenario.operations.size());
        std::vector<int> order(static_cast<std::size_t>(count));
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

    bool reachable(const ShareState& now) const
    {
        return (!now.store || stores_.contains(*now.store)) &&
               (!now.host || hosts_.contains(*now.host)) &&
               (!now.backup || backups_.contains(*now.backup));
    }
    bool refusesAlone(int operation) const { return refusing_.contains(operation); }

    // The states that the operations in `done` make in some order, with
    // `again` (when not -1) run once more at the end, after it may or may not
    // have taken effect before.
    const std::set<ShareState>& finals(int done, int again)
    {
        const auto key = std::make_pair(done, again);
        if (const auto found = finals_.find(key); found != finals_.end())
            return found->second;
        std::set<ShareState>& states = finals_[key];
        const int count = static_cast<int>(scenario_.operations.size());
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
    ShareState run(const std::vector<int>& order, int thenAgain)
    {
        SimulatedShare share(*scenario_.model);
        scenario_.lay(share);
        SimulatedProcess process(share, 0, 0, 900);
        const auto note = [&] {
            const ShareState state = stateOf(share);
            if (state.store)
                stores_.insert(*state.store);
            if (state.host)
                hosts_.insert(*state.host);
            if (state.backup)
                backups_.insert(*state.backup);
        };
        note();
        for (const int i : order) {
            if (endingOf(scenario_.operations[static_cast<std::size_t>(i)], process).kind ==
                Ending::Refused)
                refusing_.insert(i);
            note();
        }
        if (thenAgain >= 0)
            endingOf(scenario_.operations[static_cast<std::size_t>(thenAgain)], process);
        return stateOf(share);
    }

    const Scenario& scenario_;
    std::set<std::string> stores_, hosts_, backups_;
    std::set<int> refusing_;
    std::map<std::pair<int, int>, std::set<ShareState>> finals_;
};

// Hands the one right to run from instance to instance.
class Baton {
public:
    void waitFor(int instance)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        turn_.wait(lock, [&] { return holder_ == instance; });
    }
    void give(int instance)
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            holder_ = instance;
        }
        turn_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable turn_;
    int holder_ = -1;
};

// Threads kept for the instances of one run after another: each run hands
// every thread its instance's work and waits for all of them.
class Workers {
public:
    explicit Workers(std::size_t count) : jobs_(count)
    {
        for (std::size_t i = 0; i < count; ++i)
            threads_.emplace_back([this, i] { serve(i); });
    }
    ~Workers()
    {
        {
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
        jobs.resize(threads_.size());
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
            work_.wait(lock, [&] { return quit_ || round_ != seen; });
            if (quit_)
                return;
            seen = round_;
            const std::function<void()> job = jobs_[i];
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

class Run {
public:
    Run(const Scenario& scenario, const Schedule& schedule, SerialRuns& serial, Workers& workers)
        : scenario_(scenario), schedule_(schedule), serial_(serial), workers_(workers),
          share_(*scenario.model), rng_(schedule.seed)
    {
        scenario_.lay(share_);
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
        std::vector<std::unique_ptr<SimulatedProcess>> processes;
        for (int i = 0; i < count; ++i) {
            processes.push_back(std::make_unique<SimulatedProcess>(
                share_, share_.mountFor(i), share_.machineFor(i), static_cast<pid_t>(1000 + i)));
            SimulatedProcess& process = *processes.back();
            process.beforeCall = [this, i] { return beforeCall(i); };
            process.changed = [this, i](const std::string& path) { changed(i, path); };
            if (std::getenv("QUILLORA_TRACE") != nullptr)
                process.trace = [this, i](const std::string& call) {
                    std::cerr << "  " << report_.calls << " " << i << ": " << call << "\n";
                };
        }
        std::vector<std::function<void()>> instances;
        for (int i = 0; i < count; ++i)
            instances.emplace_back([&, i] {
                baton_.waitFor(i);
                outcomes_[static_cast<std::size_t>(i)] =
                    endingOf(scenario_.operations[static_cast<std::size_t>(i)], *processes[i]);
                finished_[static_cast<std::size_t>(i)] = true;
                endSection(i);
                processes[i]->crash(); // its process ends: its locks go
                baton_.give(next(i));
            });
        baton_.give(schedule_.first);
        workers_.runAll(std::move(instances));
        checkSections();
        checkOutcomes();
        if (std::getenv("QUILLORA_TRACE") != nullptr)
            for (std::size_t i = 0; i < outcomes_.size(); ++i)
                std::cerr << "  " << name(static_cast<int>(i)) << ": " << outcomes_[i].message
                          << "\n";
        if (schedule_.crashed >= 0)
            restart();
        checkEnd();
        return report_;
    }

private:
    // The next instance to run after `from`, in turn; -1 when all are done.
    int next(int from)
    {
        const int count = static_cast<int>(finished_.size());
        std::vector<int> others;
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
        const int call = ++report_.calls;
        const int own = ++report_.ownCalls[static_cast<std::size_t>(i)];
        const bool switches = schedule_.seed != 0
                                  ? std::uniform_int_distribution<int>(0, 7)(rng_) == 0
                                  : std::find(schedule_.switchAt.begin(), schedule_.switchAt.end(),
                                              call) != schedule_.switchAt.end();
        if (switches) {
            const int to = next(i);
            if (to != i) {
                baton_.give(to);
                baton_.waitFor(i);
            }
        }
        if (i == schedule_.crashed && own >= schedule_.crashAt) {
            endSection(i);
            return false;
        }
        return true;
    }

    void fault(const std::string& what)
    {
        if (report_.faults.size() < 5)
            report_.faults.push_back(what);
    }

    std::string name(int i) const
    {
        return "instance " + std::to_string(i) + " (" +
               scenario_.operations[static_cast<std::size_t>(i)].what + ")";
    }

    // A locked section runs from the instance's last change to its lock
    // files before its first change to a file that the lock guards, to its
    // next change to its lock files (its release), its crash or its end.
    struct Section {
        int instance;
        bool store;
        int from;
        int to = -1; // -1: not over yet
    };

    void endSection(int i)
    {
        for (Section& section : sections_)
            if (section.instance == i && section.to < 0)
                section.to = report_.calls;
    }

    void changed(int i, const std::string& path)
    {
        const std::size_t me = static_cast<std::size_t>(i);
        if (scenario_.operations[me].foreign) {
            // Another program's: checked for what it leaves, not for a lock.
        } else if (path.find(kLockMark) != std::string::npos) {
            endSection(i);
            lastLockChange_[me] = report_.calls;
        } else if (std::none_of(sections_.begin(), sections_.end(),
                                [&](const Section& s) { return s.instance == i && s.to < 0; })) {
            sections_.push_back({i, ofTheStore(path), lastLockChange_[me]});
        }
        const ShareState now = stateOf(share_);
        for (const char* target : {kStore, kHost})
            if (std::find(initialNames_.begin(), initialNames_.end(), target) !=
                    initialNames_.end() &&
                !share_.bytesAt(target))
                fault(std::string(target) + " absent after " + name(i) + " changed " + path);
        if (!serial_.reachable(now))
            fault("a file holds what no serial order makes, after " + name(i) + " changed " + path);
    }

    void checkSections()
    {
        for (const Section& a : sections_)
            for (const Section& b : sections_)
                if (a.instance < b.instance && a.store == b.store && a.from < b.to && b.from < a.to)
                    fault(name(a.instance) + " (calls " + std::to_string(a.from) + " to " +
                          std::to_string(a.to) + ") and " + name(b.instance) + " (calls " +
                          std::to_string(b.from) + " to " + std::to_string(b.to) +
                          ") both held their lock");
    }

    void checkOutcomes()
    {
        for (std::size_t i = 0; i < outcomes_.size(); ++i) {
            const Ending& outcome = outcomes_[i];
            if (static_cast<int>(i) == schedule_.crashed)
                continue;
            const bool true_ =
                outcome.kind == Ending::Done || outcome.kind == Ending::Busy ||
                (outcome.kind == Ending::Refused && serial_.refusesAlone(static_cast<int>(i)));
            if (!true_)
                fault(name(static_cast<int>(i)) + " ended with: " + outcome.message);
            if (outcome.kind == Ending::Done)
                done_ |= 1 << i;
        }
    }

    void restart()
    {
        const int i = schedule_.crashed;
        SimulatedProcess again(share_, share_.mountFor(i), share_.machineFor(i),
                               static_cast<pid_t>(2000 + i));
        if (std::getenv("QUILLORA_TRACE") != nullptr)
            again.trace = [](const std::string& call) { std::cerr << "  again: " << call << "\n"; };
        Ending outcome = endingOf(scenario_.operations[static_cast<std::size_t>(i)], again);
        // A staging that cannot be judged (the host file changed since the
        // crash) is kept under a name of its own, and the user told to run
        // the operation again.
        keptAside_ = outcome.kind == Ending::Refused &&
                     outcome.message.starts_with("An interrupted apply left");
        if (keptAside_)
            outcome = endingOf(scenario_.operations[static_cast<std::size_t>(i)], again);
        // Where no link can be made, a lock file is made and then written: a
        // crash in between leaves one that nobody can tell from one being
        // written, which the user is told to remove.
        unwrittenLock_ = !share_.model().links && outcome.kind == Ending::Busy &&
                         outcome.message.find("holds no complete mark") != std::string::npos;
        if (outcome.kind != Ending::Done && !unwrittenLock_ &&
            !(outcome.kind == Ending::Refused && serial_.refusesAlone(i)))
            fault(name(i) + " run again after its crash ended with: " + outcome.message);
    }

    void checkEnd()
    {
        const ShareState end = stateOf(share_);
        const int again = unwrittenLock_ ? -1 : schedule_.crashed;
        // A file kept aside holds what the backup would hold: nothing is lost.
        ShareState kept = end;
        for (const std::string& name : share_.names())
            if (keptAside_ && name.starts_with(std::string(kBackup) + ".kept-"))
                kept.backup = share_.bytesAt(name);
        const std::set<ShareState>& finals = serial_.finals(done_, again);
        if (!finals.contains(end) && !finals.contains(kept))
            fault("the files at the end are not what the operations that succeeded make");
        for (const std::string& left : share_.names())
            if (left != kBackup && !(unwrittenLock_ && left.find(kLockMark) != std::string::npos) &&
                !(keptAside_ && left.starts_with(std::string(kBackup) + ".kept-")) &&
                std::find(initialNames_.begin(), initialNames_.end(), left) == initialNames_.end())
                fault(left + " left over");
    }

    const Scenario& scenario_;
    const Schedule& schedule_;
    SerialRuns& serial_;
    Workers& workers_;
    SimulatedShare share_;
    std::mt19937 rng_;
    std::vector<std::string> initialNames_;
    RunReport report_;
    Baton baton_;
    std::vector<int> lastLockChange_;
    std::vector<Section> sections_;
    std::vector<bool> finished_;
    std::vector<Ending> outcomes_;
    int done_ = 0;
    bool unwrittenLock_ = false;
    bool keptAside_ = false;
};

} // namespace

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
    const auto enough = [&] { return static_cast<int>(found.faults.size()) >= bound.mostFaults; };
    const int count = static_cast<int>(scenario.operations.size());
    for (int first = 0; first < count && !enough(); ++first) {
        Schedule plain;
        plain.first = first;
        const RunReport alone = attempt(plain);
        // Switch points beyond the calls of an unswitched run: a switch can
        // make a run longer (an instance that waits, or takes a lock over).
        const int last = alone.calls + alone.calls / 2;
        // Every set of up to `switches` switch points.
        std::vector<int> points;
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
            const int own = alone.ownCalls[static_cast<std::size_t>(crashed)];
            // Where its calls start in the unswitched run: after those of the
            // instances that run before it.
            int start = 0;
            for (int i = first; i != crashed; i = (i + 1) % count)
                start += alone.ownCalls[static_cast<std::size_t>(i)];
            for (int at = 1; at <= own && !enough(); ++at) {
                const auto crashWithSwitchAt = [&](int call) {
                    Schedule schedule = plain;
                    schedule.crashed = crashed;
                    schedule.crashAt = at;
                    if (call > 0)
                        schedule.switchAt = {call};
                    attempt(schedule);
                };
                for (int call = 0; call <= last && !enough(); call += bound.crashStride)
                    crashWithSwitchAt(call);
                for (int call = std::max(1, start + at - bound.crashLead);
                     call < start + at && !enough(); ++call)
                    if (call % bound.crashStride != 0)
                        crashWithSwitchAt(call);
            }
        }
    }
    for (int seed = 1; seed <= bound.randomRuns && !enough(); ++seed) {
        Schedule schedule;
        schedule.seed = static_cast<unsigned>(seed);
        schedule.first = seed % count;
        if (seed % 3 == 0) {
            schedule.crashed = seed % count;
            schedule.crashAt = 1 + seed % 40;
        }
        attempt(schedule);
    }
    return found;
}

} // namespace quillora::test
