// One writer at a time across processes, mounts and machines: a lock file made
// exclusively and locked, taken over only when its holder is known to be gone,
// and never removed while another live instance holds it.
#include "OperationLock.h"

#include "linefile/FileCopy.h"
#include "platform/Errors.h"
#include "platform/ProcessMark.h"

#include <cerrno>
#include <chrono>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <utility>

namespace quillora {

namespace {

constexpr char kLockHeader[] = "quillora-lock ";
// A lock is taken over at most this often in one try; a lock that keeps
// coming back is held.
constexpr int kTakeOvers = 3;
constexpr std::size_t kLargestLockFile = 4096;
constexpr int kLooksForAMark = 50;
constexpr auto kBetweenLooks = std::chrono::milliseconds(10);
constexpr auto kAWhile = std::chrono::seconds(2);

// The lock files that this process holds now. One that names this process
// but is not among them was left by an operation of ours that never ended
// (only a test that cuts the power under a running process sees one).
std::set<std::pair<dev_t, ino_t>>& heldHere()
{
    static std::set<std::pair<dev_t, ino_t>> held;
    return held;
}

std::optional<ProcessMark> markIn(const std::string& text)
{
    if (!text.starts_with(kLockHeader))
        return std::nullopt;
    const auto end = text.find('\n');
    if (end == std::string::npos)
        return std::nullopt;
    return ProcessMark::parse(text.substr(sizeof kLockHeader - 1, end - (sizeof kLockHeader - 1)));
}

bool sameMachine(const ProcessMark& mark)
{
    const ProcessMark& self = thisProcess();
    return mark.machine.empty() || self.machine.empty() ? mark.host == self.host
                                                        : mark.machine == self.machine;
}

} // namespace

OperationLock::OperationLock(const FileLocation& target, FileServices& services)
    : services_(services), place_(target.beside(kLockSuffix)), shown_(target.shown() + kLockSuffix),
      target_(target.shown())
{
    for (int attempt = 0; attempt <= kTakeOvers; ++attempt) {
        if (tryCreate())
            return;
        if (!takeOverStale())
            break;
    }
    throw EInOutError(kSharingViolation, target_,
                      "another instance of Quillora is changing it (" + shown_ + ")");
}

OperationLock::~OperationLock()
{
    // Closed before it is removed: a FUSE file system keeps a removed file
    // that is still open under a hidden name. It is removed only while it is
    // still ours: a lock taken over by mistake is not someone else's to lose.
    services_.close(fd_);
    if (stillSays(text_))
        services_.remove(place_);
    heldHere().erase({identity_.device, identity_.inode});
}

bool OperationLock::tryCreate()
{
    // Readable by all, so that anyone can see who holds it.
    const int error = services_.open(place_, OpenMode::CreateNew, fd_, 0644);
    if (error == EEXIST)
        return false;
    throwIfFailed(error, target_);
    // Locked before it says who holds it, so that on this machine a lock file
    // not yet written is never taken for one left by a crash. Where the file
    // system has no locks, the file alone excludes.
    services_.lock(fd_);
    text_ = kLockHeader + thisProcess().text() + "\n";
    int failed = services_.identify(fd_, identity_);
    if (failed == 0)
        failed = services_.write(fd_, text_.data(), text_.size());
    if (failed != 0) {
        services_.remove(place_);
        services_.close(fd_);
        throw EInOutError(errorCodeFromErrno(failed), shown_);
    }
    heldHere().insert({identity_.device, identity_.inode});
    return true;
}

// Removes the lock file at place_ when its holder is gone; false when it is
// held or its holder cannot be judged (raising 32 with what is known).
bool OperationLock::takeOverStale()
{
    Descriptor lockFile(services_);
    FileIdentity identity;
    std::optional<ProcessMark> holder;
    std::string text;
    // A holder writes its mark right after making the file; one that has just
    // begun, through another mount, is given a moment, and the file is opened
    // afresh for each look, as a network file system may show a size from
    // before it was written. A file made a while ago without a mark was left
    // by a maker that ended at once.
    for (int look = 0;; ++look) {
        if (lockFile.fd >= 0)
            services_.close(std::exchange(lockFile.fd, -1));
        const int error = services_.open(place_, OpenMode::Lock, lockFile.fd, 0);
        if (error == ENOENT)
            return true; // released meanwhile
        if (error == ELOOP || error == EISDIR)
            throw RefusalError(shown_ + " is " +
                               (error == ELOOP ? "a symbolic link" : "a directory") +
                               ", where Quillora keeps a lock file of its own: remove it and try "
                               "again");
        throwIfFailed(error, shown_);
        throwIfFailed(services_.identify(lockFile.fd, identity), shown_);
        if (!isRegularFile(identity.mode))
            throw RefusalError(shown_ + " is " + fileKindName(identity.mode) +
                               ", where Quillora keeps a lock file of its own: remove it and "
                               "try again");
        if (services_.lock(lockFile.fd) == EWOULDBLOCK)
            return false; // its holder runs
        text = readSmallFile(services_, lockFile.fd, kLargestLockFile);
        holder = markIn(text);
        const bool recent = std::chrono::system_clock::now() -
                                std::chrono::system_clock::from_time_t(identity.modified.tv_sec) <
                            kAWhile;
        if (holder || !recent || look == kLooksForAMark)
            break;
        std::this_thread::sleep_for(kBetweenLooks);
    }
    bool stale = false;
    std::string detail;
    if (!holder) {
        // Made but never written: its maker ended at once, here or elsewhere.
        stale = true;
    } else if (!sameMachine(*holder)) {
        detail = "Quillora on " + holder->host + " (process " + std::to_string(holder->pid) +
                 ") is changing it: if it no longer runs there, remove " + shown_ +
                 " and try again";
    } else {
        const ProcessMark& self = thisProcess();
        const bool ours = holder->pid == self.pid && holder->started == self.started;
        stale =
            holder->boot != self.boot ||
            (ours ? !heldHere().contains({identity.device, identity.inode}) : !stillRuns(*holder));
        detail = "another instance of Quillora (process " + std::to_string(holder->pid) +
                 ") is changing it (" + shown_ + ")";
    }
    if (!stale)
        throw EInOutError(kSharingViolation, target_, detail);
    // Removed only while it still says what was judged: a network file system
    // may show one file's number for another put in its place.
    lockFile.close(shown_);
    if (!stillSays(text))
        return true; // replaced meanwhile: look again
    const int error = services_.remove(place_);
    if (error != 0 && error != ENOENT)
        throw EInOutError(errorCodeFromErrno(error), shown_);
    return true;
}

bool OperationLock::stillSays(const std::string& text)
{
    Descriptor now(services_);
    if (services_.open(place_, OpenMode::Lock, now.fd, 0) != 0)
        return false;
    return readSmallFile(services_, now.fd, kLargestLockFile) == text;
}

} // namespace quillora
