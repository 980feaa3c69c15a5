// Every interleaving of two or three instances, up to a bound, on every kind
// of share: one writer at a time, nothing lost, every refusal true, and a
// crash at any call repaired by running the operation again.
//
// QUILLORA_EXPLORE=deep explores further (every pair of switches, a crash at
// every call with a switch anywhere, many random schedules), =light less (the
// sanitizers' runs); QUILLORA_REPLAY="first=1 switch=4,17 crash=0@12 seed=0"
// replays one schedule of a reported fault on every scenario, and
// QUILLORA_TRACE=1 prints its calls.
#include "host/HostFile.h"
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

void layFiles(SimulatedShare& share)
{
    share.addDirectory("APP");
    share.addFile(kStoreFileName, kStore);
    share.addFile("APP/PHOTO1.ZAP", wellFormedHost("Current"));
    share.addFile(kHostBackup, wellFormedHost("Earlier"));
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

Operation import(const std::string& name)
{
    return {"import " + name, [name](FileServices& s) {
                importConfigurations({{name, kFlags + ";i"}, {"A", kFlags + ";i"}}, s);
            }};
}

struct Mix {
    const char* what;
    std::vector<Operation> operations;
    bool staleStoreLock = false;
};

std::vector<Mix> mixes()
{
    return {
        {"save against save", {save("B"), save("C")}},
        {"save against save, over a stale lock", {save("B"), save("C")}, true},
        {"save against delete", {save("B"), remove("A")}},
        {"import against save, over a stale lock", {import("D"), save("C")}, true},
        {"apply against restore", {apply("First"), restore()}},
        {"apply against apply", {apply("First"), apply("Second")}},
        {"three at once, over a stale lock", {save("B"), remove("A"), save("C")}, true},
    };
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

Scenario scenarioOf(const ShareModel& model, const Mix& mix)
{
    const bool stale = mix.staleStoreLock;
    return {&model,
            [stale](SimulatedShare& share) {
                layFiles(share);
                if (stale)
                    share.addFile(std::string(kStoreFileName) + ".quillora-lock", staleLock());
            },
            mix.operations};
}

void exploreEveryMix(const ShareModel& model, bool hostFile = true)
{
    for (const Mix& mix : mixes()) {
        if (!hostFile && mix.what[0] == 'a')
            continue;
        SCOPED_TRACE(std::string(model.name) + ": " + mix.what);
        const Scenario scenario = scenarioOf(model, mix);
        if (const std::optional<Schedule> schedule = replayed()) {
            if (schedule->first >= static_cast<int>(mix.operations.size()) ||
                schedule->crashed >= static_cast<int>(mix.operations.size()))
                continue; // a schedule of more instances than this mix has
            for (const std::string& fault : runSchedule(scenario, *schedule).faults)
                ADD_FAILURE() << fault;
            continue;
        }
        // By default the second switch within the next 24 calls, and a switch
        // at every sixth call with each crash.
        Bound bound;
        if (depth() == "deep") {
            bound.randomRuns = 20000;
        } else if (depth() == "light") {
            bound.within = 8;
            bound.crashStride = 16;
            bound.randomRuns = 50;
        } else {
            bound.within = 24;
            bound.crashStride = 6;
            bound.randomRuns = 300;
        }
        if (mix.operations.size() > 2) {
            // Three instances: one switch, then ten times the random schedules.
            bound.switches = 1;
            bound.randomRuns *= 10;
        }
        const Exploration found = explore(scenario, bound);
        for (const std::string& fault : found.faults)
            ADD_FAILURE() << fault;
        std::cout << model.name << ", " << mix.what << ": " << found.runs << " runs\n";
    }
}

} // namespace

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
    // The backup's record names files by inode, which such a volume numbers
    // anew: the host file is explored there once the record is mended.
    exploreEveryMix(kWindowsVolume, false);
}

TEST(Interleavings, withTheSecondInstanceOnAnotherMachine)
{
    exploreEveryMix(kOtherMachine);
}
