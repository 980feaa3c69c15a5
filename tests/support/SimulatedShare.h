// One working directory in memory, shared by several simulated instances of
// Quillora, each reaching it through a mount of its own, as the file systems
// that Quillora meets show a directory:
// - a local disk: one mount for all, owners kept, names exchanged in one step,
//   and leases that see every writer that opens a file;
// - one share seen through two mounts (sshfs): each mount numbers devices and
//   inodes its own way;
// - a Windows volume through FUSE: no hard links, one owner shown for every
//   file, inodes numbered anew at each mount;
// - another machine: the share as above, with the second instance's process
//   on another machine (its own boot, machine-id, host and PID namespace);
// - sshfs as it is: times by the whole second, and each mount showing what it
//   last saw of a file for a while;
// - SMB through rclone's mount: no links, and a file that another process
//   holds open can be neither removed nor renamed, while a rename over it
//   removes it first and then fails.
// The file system never loses power here; what a crash leaves is what was
// done up to the crash.
#pragma once

#include "MemoryPaths.h"
#include "platform/FileServices.h"

#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quillora::test {

struct ShareModel {
    const char* name = "";
    bool oneMount = false;     // every instance reaches the directory through one mount
    bool links = true;         // hard links can be made ...
    int noLinkError = EPERM;   // ... or link() answers this
    bool owners = true;        // a file shows the user who made it, not one fixed owner
    bool otherMachine = false; // instances after the first run on another machine
    // High-level libfuse: a file still open through the mount when a rename
    // there replaces it is first moved aside (.fuse_hidden…), so the name is
    // for a moment empty; no exchange of two names, no leases.
    bool fuse = false;
    // sftp's times: by the whole second, and a run's calls all fall within one.
    bool wholeSeconds = false;
    // sshfs's attribute cache, which knows a file by its path: a mount shows
    // the size, time and inode that it last saw at a path for this many calls
    // of the share after it looked, unless it changed that path itself; 0:
    // every look is fresh.
    int attributesCachedFor = 0;
    // SMB: a remove or a rename of a file that another process holds open is
    // refused with this error (rclone's mount answers EIO for the sharing
    // violation that Windows reports, which the kernel's cifs gives as EBUSY);
    // 0: never refused.
    int refusedWhileOpen = 0;
    // rclone's SMB backend: a rename over a name that another process holds
    // open removes the target first and then fails with refusedWhileOpen,
    // the source still there.
    bool renameOverRemovesFirst = false;
};

inline const ShareModel kLocalDisk{.name = "local disk", .oneMount = true};
inline const ShareModel kTwoMounts{.name = "one share, two mounts", .fuse = true};
inline const ShareModel kWindowsVolume{
    .name = "Windows volume through FUSE", .links = false, .owners = false, .fuse = true};
inline const ShareModel kOtherMachine{
    .name = "another machine", .otherMachine = true, .fuse = true};
inline const ShareModel kSshfs{.name = "sshfs, its times and cache",
                               .fuse = true,
                               .wholeSeconds = true,
                               .attributesCachedFor = 12};
inline const ShareModel kRcloneSmb{.name = "SMB through rclone",
                                   .links = false,
                                   .noLinkError = EIO,
                                   .fuse = true,
                                   .refusedWhileOpen = EIO,
                                   .renameOverRemovesFirst = true};

class SimulatedShare;

// A process that reaches the share: its file services, one call at a time.
// Before each call it asks `beforeCall` whether it still runs; once it does
// not (a crash), every call fails with EIO and changes nothing.
class SimulatedProcess : public FileServices {
public:
    // A process of machine 0 or 1 (another machine: its own boot, machine-id,
    // host name and PID namespace), named "quillora-cli".
    SimulatedProcess(SimulatedShare& share, int mount, int machine, pid_t pid, uid_t user = 0);
    ~SimulatedProcess() override;

    std::function<bool()> beforeCall = [] { return true; };
    // What the process did to a file, for the share's checks: called after
    // every call that changes an entry or a file's bytes, with the path (and
    // with each path in `watched` that names the file whose bytes changed).
    std::function<void(const std::string& path)> changed;
    // What the process read (a file opened for reading, or read or identified
    // through a descriptor while it still stands at the path it was opened
    // at) and what it looked at (a path's identity), for the share's checks:
    // told for the paths in `watched` alone.
    std::function<void(const std::string& path)> readFrom;
    std::function<void(const std::string& path)> lookedAt;
    std::set<std::string> watched;
    // Every call with its path and result, when set: to read a schedule's run.
    std::function<void(const std::string& call)> trace;
    pid_t pid() const { return pid_; }
    bool crashed() const { return crashed_; }
    // Whether the mount refused a call for another process's open handle
    // (ShareModel::refusedWhileOpen), as SMB does.
    bool refusedByTheMount() const { return refusedByTheMount_; }
    // Stops the process for good: its open files go.
    void crash();

    // Another program's way to write a file in place: open for writing from
    // its first byte, nothing truncated (O_WRONLY).
    int openToOverwrite(const Place& place, int& fd);

    int open(const Place& place, OpenMode how, int& fd, mode_t mode) override;
    int openDirectory(const Place& place, int& fd) override;
    int listDirectory(const Place& place, std::vector<std::string>& names) override;
    int read(int fd, char* buffer, std::size_t size, std::size_t& got) override;
    int write(int fd, const char* bytes, std::size_t size) override;
    int sync(int fd) override;
    int close(int fd) override;
    int watchWriters(int fd, bool on) override;
    int writerCame(int fd, bool& came) override;
    bool sharedOverANetwork(int fd) override;
    int identify(int fd, FileIdentity& identity) override;
    int identifyPath(const Place& place, FileIdentity& identity) override;
    int identifyLink(const Place& place, FileIdentity& identity) override;
    int readLink(const Place& place, std::string& target) override;
    int setMode(int fd, mode_t mode) override;
    int setOwner(int fd, uid_t owner, gid_t group) override;
    int mayWrite(const Place& place) override;
    int remove(const Place& place) override;
    int makeDirectory(const Place& place, mode_t mode) override;
    int removeDirectory(const Place& place) override;
    int rename(const Place& from, const Place& to) override;
    int exchange(const Place& one, const Place& other) override;
    int link(const Place& from, const Place& to) override;
    int syncDirectory(const Place& place) override;
    const ProcessMark& self() override { return mark_; }
    bool stillRuns(const ProcessMark& mark) override;
    std::string newToken() override;
    void pause() override; // a moment in which the others may run

private:
    friend class SimulatedShare;
    struct OpenFile {
        int inode = 0;
        std::size_t position = 0;
        bool append = false;
        bool writes = false;
        std::string path;
        long watchedFrom = -1; // a lease's start: the inode's writer opens then
    };
    bool runs();
    std::string pathOf(const Place& place) const;
    // What this process's mount shows of the inode at a path.
    FileIdentity shown(int inode, const std::string& path);
    void touched(const std::string& path);
    void touchedFile(int inode, const std::string& path);
    void readThrough(const OpenFile& file);
    int traced(const char* call, const std::string& path, int result);
    int openPath(const std::string& path, OpenMode how, int& fd, mode_t mode);
    int removePath(const std::string& path);
    int renamePaths(const std::string& from, const std::string& to);
    int exchangePaths(const std::string& one, const std::string& other);
    int linkPaths(const std::string& from, const std::string& to);
    int refuseForAnOpenHandle(int error);

    SimulatedShare& share_;
    int mount_;
    pid_t pid_;
    uid_t user_;
    bool crashed_ = false;
    bool refusedByTheMount_ = false;
    ProcessMark mark_;
    int tokens_ = 0;
    std::map<int, OpenFile> files_;
    std::map<int, std::string> directories_;
    int nextFd_ = 100;
};

class SimulatedShare {
public:
    explicit SimulatedShare(const ShareModel& model);

    const ShareModel& model() const { return model_; }
    void addDirectory(const std::string& path);
    void addFile(const std::string& path, const std::string& bytes, uid_t owner = 0);
    std::optional<std::string> bytesAt(const std::string& path) const;
    // Every name in the share, directories left out.
    std::vector<std::string> names() const;

    // Mount 0 is the first instance's; with oneMount every instance shares it.
    int mountFor(int instance) const { return model_.oneMount ? 0 : std::min(instance, 1); }
    // Machine 0 is the first instance's; others run on machine 1 where the
    // model says so.
    int machineFor(int instance) const { return model_.otherMachine && instance > 0 ? 1 : 0; }
    // The mark of a process of that machine, running or not.
    static ProcessMark markOf(int machine, pid_t pid, uid_t user = 0);
    // Every mount is made again: each numbers devices and inodes anew, as a
    // reconnected share or a stick plugged in again does.
    void remount() { ++mounted_; }

private:
    friend class SimulatedProcess;
    struct Inode {
        std::string bytes;
        mode_t mode = 0;
        uid_t owner = 0;
        long changed = 0;
        long writerOpens = 0; // opens for writing so far, which a lease sees
    };
    struct Directory {
        int inode = 0;
        std::map<std::string, int> entries;
    };
    using Entry = EntryOf<Directory>;

    Entry entryOf(const std::string& path);
    int lookUp(const std::string& path, int& inode);
    int newInode(mode_t mode, uid_t owner);
    FileIdentity identityOf(int inode, int mount) const;

    ShareModel model_;
    std::vector<Inode> inodes_;
    std::map<std::string, Directory> directories_;
    std::set<std::string> running_; // the marks of the processes that run
    // Whether a process has the inode open: any, or any but `besides`, or
    // one through `mount`.
    bool isOpen(int inode, const SimulatedProcess* besides = nullptr, int mount = -1) const;
    // Removes the files moved aside that nobody has open any more.
    void dropHidden();
    std::set<const SimulatedProcess*> processes_;
    long changes_ = 0;
    long calls_ = 0;
    int mounted_ = 0;
    // What each mount last saw at a path, and at which call: (mount, path).
    struct Seen {
        FileIdentity identity;
        long at = 0;
    };
    std::map<std::pair<int, std::string>, Seen> seen_;
};

} // namespace quillora::test
