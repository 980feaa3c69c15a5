// One writer at a time for a file, across processes, mounts and machines.
//
// The lock is a file beside the target ("quillora.txt.quillora-lock") that
// says who holds it: the holder's process mark and a token of the lock's own.
// It is complete before it appears under that name: written under a name of
// its own (the lock's name, "." and the token) and then linked to the lock's
// name, which fails wherever anything stands there, on every file system and
// share that has links. Where no link can be made (FAT, exFAT), it is made
// exclusively and then written, and a lock file without a complete mark is
// taken for one being written: never taken over.
//
// A lock file found is held when its mark names a process of this machine
// that runs as the mark says (the same start, user and program, and Quillora),
// or a process of another machine: another kernel, PID namespace, machine-id
// or host name, so a copy of this disk image and a container count as other
// machines. Held, the operation fails at once with code 32, naming the holder,
// and changes nothing. It is stale when its process no longer runs, or when
// the mark is not its maker's (the lock file's owner is not the mark's user,
// where the file system keeps owners).
//
// A stale lock is taken over with one winner, and nothing is removed by name
// while another could be taking it: the taker first claims the stale lock's
// token, putting its own lock file at the lock's name + "." + that token,
// which only one taker can; then, only while the lock file still holds what
// was judged, replaces it by the claim with one rename. While the lock file
// holds a stale text, only that text's claimant changes it. A claim whose
// maker ended is taken over the same way, one level deeper. Once held, lock
// files of ended processes left beside it (by a crash) are removed.
//
// The lock is released by removing the lock file, only while it holds this
// lock's token. SIGINT, SIGTERM and SIGHUP wait while the calling thread holds
// the lock: a command stopped from the keyboard or by the system ends its
// change first, and no lock outlives it.
//
// Everything that a rewrite of the target touches (its temporary file, the
// backup and its staging) is touched only under this lock.
#pragma once

#include "linefile/FileLocation.h"

#include <csignal>
#include <optional>
#include <string>

namespace quillora {

inline constexpr const char* kLockSuffix = ".quillora-lock";

class OperationLock {
public:
    // Takes the lock of the file at `target`, or raises EInOutError 32.
    OperationLock(const FileLocation& target, FileServices& services);
    // Releases it.
    ~OperationLock();
    OperationLock(const OperationLock&) = delete;
    OperationLock& operator=(const OperationLock&) = delete;

    // What a complete lock file says: who holds it, and the lock's token.
    struct LockText {
        ProcessMark mark;
        std::string token;
    };

private:
    // What a lock file found says of its holder.
    struct Found {
        enum Verdict { Gone, Held, Stale } verdict = Gone;
        std::string text;   // what it held when judged
        std::string holder; // Held: who holds it; Stale: whose it was
        uid_t owner = 0;    // the lock file's owner
    };
    class SignalsWait {
    public:
        SignalsWait();
        ~SignalsWait();
        SignalsWait(const SignalsWait&) = delete;
        SignalsWait& operator=(const SignalsWait&) = delete;

    private:
        sigset_t before_{};
    };

    void writeOwnFile();
    bool put(const Place& at);
    Found judge(const Place& at, int looks);
    Found verdictOn(const LockText& lock, const std::string& text, uid_t owner);
    bool takeOver(const Place& at, const Found& stale, int depth);
    std::optional<std::string> textAt(const Place& at);
    void removeLeftovers();
    [[noreturn]] void busy(const std::string& why) const;

    const SignalsWait signals_;
    FileServices& services_;
    Place lock_;
    std::string target_; // the target, as messages name it
    std::string token_;
    std::string text_; // what our lock file says
    Place own_;        // our lock file under a name of its own
    bool links_ = true;
    bool ownersKept_ = true; // whether the file system shows who made a file
};

} // namespace quillora
