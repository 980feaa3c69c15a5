// One writer at a time for a file, across processes, mounts and machines.
//
// The lock is a file of ours beside the target ("quillora.txt.quillora-lock"),
// made with O_CREAT|O_EXCL, which a network share or a FUSE file system
// carries to the one directory that every mount sees; it is also locked
// (an open-file lock, which NFS and SMB carry to the server), and it says
// which process on which machine holds it. Whoever finds it held fails at once
// with code 32 and changes nothing. A lock that outlived its process is taken
// over: one written on this machine whose process no longer runs, or in an
// earlier boot, or one still empty a moment after it was found (its maker
// ended before it could say who it was). One written on
// another machine cannot be judged from here: the failure names it and says
// when it may be removed.
//
// Everything that a rewrite of the target touches (its temporary file, the
// backup and its staging) is touched only under this lock, so nothing of a
// live instance is ever removed.
#pragma once

#include "linefile/FileLocation.h"

#include <string>

namespace quillora {

inline constexpr const char* kLockSuffix = ".quillora-lock";

class OperationLock {
public:
    // Takes the lock of the file at `target`, or raises EInOutError 32.
    OperationLock(const FileLocation& target, FileServices& services);
    // Releases it: the lock file is removed, then closed.
    ~OperationLock();
    OperationLock(const OperationLock&) = delete;
    OperationLock& operator=(const OperationLock&) = delete;

private:
    bool tryCreate();
    bool takeOverStale();
    // Whether the lock file holds exactly `text` now, read afresh.
    bool stillSays(const std::string& text);

    FileServices& services_;
    Place place_;
    std::string shown_;  // the lock file, as messages name it
    std::string target_; // the target, as messages name it
    int fd_ = -1;
    FileIdentity identity_;
    std::string text_; // what it says: this process's mark
};

} // namespace quillora
