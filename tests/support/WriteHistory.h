// What each watched file of a run has held, who made each version, and which
// version each instance read and looked at: what the explorer judges a
// backup (I2) and a lost update (I4) by, and a refusal as changed meanwhile.
#pragma once

#include "Interleavings.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillora::test {

class WriteHistory {
public:
    explicit WriteHistory(const Scenario& scenario);
    // The share as laid: the first version of every file.
    void begin(const ShareState& laid);

    // The watched file at a path, or -1.
    int fileAt(const std::string& path) const;
    // After a call of `instance` that changed the share, which now holds
    // `now`: what differs is a new version of its file, made by it.
    void changed(int instance, const ShareState& now);
    void read(int instance, const std::string& path);
    void looked(int instance, const std::string& path);
    // The instance's operation runs anew: it reads and decides anew.
    void startedAgain(int instance);
    // Another program's operation ended whole: its last versions are complete.
    void ended(int instance);

    // Whether another program's write made the bytes stand in the file once
    // (its own state, which an instance may rightly put back).
    bool anotherProgramMade(std::size_t file, const std::string& bytes) const;
    // I2: whether bytes are a whole earlier file of the backup's target (or
    // the backup as laid). Where no lease watches (FUSE), another program's
    // write through a handle it opened before the target was replaced lands
    // in the file that the backup keeps: its own state, the one gap.
    bool earlierFile(std::size_t backup, const std::string& bytes) const;
    // Whether what the instance decided on differs, in some later version,
    // from what it saw when it decided.
    bool changedSinceDecided(int instance) const;
    // I4: each lost update, told with the instances' names and endings.
    std::vector<std::string> lostUpdates(const std::function<std::string(int)>& name,
                                         const std::function<std::string(int)>& ending) const;

private:
    struct Version {
        std::optional<std::string> bytes;
        int by = -1;
        bool complete = true; // another program's, once its operation has ended whole
    };
    // An instance that replaced another writer's version of a target, with
    // what it had read and looked at then; judged once it has ended.
    struct Overwrite {
        int instance;
        std::size_t file;
        int lost;
        int lastRead, firstRead, lastLook;
    };
    std::string viewOf(int instance, std::size_t file, int version) const;
    bool stale(const Overwrite& overwrite) const;
    bool putBack(const Overwrite& overwrite) const;

    const Scenario& scenario_;
    std::vector<std::vector<Version>> versions_; // per watched file
    // Per instance and file: the version at its first and last read and its
    // last look; -1 before any.
    std::vector<std::vector<int>> firstRead_, lastRead_, lastLook_;
    std::vector<Overwrite> overwrites_;
};

} // namespace quillora::test
