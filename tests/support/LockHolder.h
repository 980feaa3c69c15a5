// Another Quillora that holds a file: a live process, and the lock file that
// names it beside the file.
#pragma once

#include <string>
#include <sys/types.h>

namespace quillora::test {

// A process that lives until the object goes: a child of this one, so of the
// same program; optionally as another user (nobody).
class LiveProcess {
public:
    explicit LiveProcess(bool asNobody = false);
    ~LiveProcess() { end(); }
    LiveProcess(const LiveProcess&) = delete;
    LiveProcess& operator=(const LiveProcess&) = delete;
    // Its process mark, as its lock file would hold it.
    const std::string& mark() const { return mark_; }
    pid_t pid() const { return pid_; }
    void end();

private:
    pid_t pid_ = 0;
    std::string mark_;
};

// A complete lock file of the holder with this mark, and writing it at lockFile.
std::string lockFileText(const std::string& mark);
void writeLockFile(const std::string& lockFile, const std::string& mark);

} // namespace quillora::test
