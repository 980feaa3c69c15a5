// File services over a small filesystem in memory that knows what is on disk,
// to test what a power cut leaves: a file's bytes reach the disk when the file
// is flushed (sync), a directory's entries (create, rename, link, remove) when
// that directory is flushed (syncDirectory). Unlike a killed process, a power
// cut loses what the page cache held.
//
// A cut is set for right after the n-th call. The filesystem then becomes what
// the disk holds, by one of two rules, and every later call fails with EIO and
// changes nothing, so the operation under test ends as it would. revive()
// starts the machine again on what survived.
#pragma once

#include "MemoryPaths.h"
#include "platform/FileServices.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillora::test {

class PowerCutFileServices : public FileServices {
public:
    enum class Survives {
        Flushed,    // only what was flushed: unflushed bytes and entries are lost
        EntriesToo, // directory changes survive, unflushed file bytes do not
                    // (the empty file after a crash of a rename without fsync)
    };

    PowerCutFileServices();

    // Set-up, all of it on disk already.
    void addDirectory(const std::string& path);
    void addFile(const std::string& path, const std::string& bytes, mode_t mode = 0644);

    // What stands at a path now: its bytes, or nothing.
    std::optional<std::string> bytesAt(const std::string& path) const;

    void cutPowerAfter(int call, Survives rule);
    void revive();
    bool cut() const { return dead_; }
    int calls() const { return calls_; }

    // The n-th flush (sync or syncDirectory, counted from 1) flushes nothing,
    // as if the code did not make it; flushes() counts them, and flushName
    // says what the n-th flushed ("sync photo1.tmp", "syncDirectory APP").
    void dropFlush(int flush) { dropFlush_ = flush; }
    int flushes() const { return flushes_; }
    std::string flushName(int flush) const;

    // Hard links fail with EPERM, as on a filesystem without them.
    void refuseLinks() { refuseLinks_ = true; }
    // The first rename over the file at `path` removes it and then fails with
    // EIO, and no names are exchanged (rclone's SMB mount, another handle open),
    // until the machine is revived.
    void renameOverRemovesThenFails(const std::string& path) { renameOverFails_ = path; }

    int open(const Place& place, OpenMode how, int& fd, mode_t mode) override;
    int openDirectory(const Place& place, int& fd) override;
    int listDirectory(const Place& place, std::vector<std::string>& names) override;
    int read(int fd, char* buffer, std::size_t size, std::size_t& got) override;
    int write(int fd, const char* bytes, std::size_t size) override;
    int sync(int fd) override;
    int close(int fd) override;
    int watchWriters(int fd, bool on) override;
    int writerCame(int fd, bool& came) override;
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
    void pause() override {} // nobody else writes here
    bool sharedOverANetwork(int) override { return false; }

private:
    struct Inode {
        std::string bytes;
        std::string flushed;
        mode_t mode = 0;
        long modified = 0; // a count of changes, as the time of the last
        long flushedModified = 0;
    };
    struct Directory {
        int inode = 0;
        std::map<std::string, int> entries; // name -> inode
        std::map<std::string, int> flushed;
    };
    struct OpenFile {
        int inode = 0;
        std::size_t position = 0;
        bool append = false;
        std::string path;
    };
    using Entry = EntryOf<Directory>;

    // The path of a place: its name, after the path of the directory it is in.
    std::string pathOf(const Place& place) const;
    // Counts a call that has been made, and cuts the power after the chosen one.
    int done(int result);
    bool countFlush(const std::string& what);
    Entry entryOf(const std::string& path);
    const Inode* inodeAt(const std::string& path) const;
    int lookUp(const std::string& path, int& inode);
    FileIdentity identityOf(int inode) const;
    int newInode(mode_t mode);

    std::vector<Inode> inodes_;
    std::map<std::string, Directory> directories_;
    std::map<int, OpenFile> open_;
    std::map<int, std::string> openDirectories_; // descriptor -> path
    long changes_ = 0;
    int nextFd_ = 100;
    int calls_ = 0;
    int cutAfter_ = 0;
    Survives rule_ = Survives::Flushed;
    bool dead_ = false;
    int dropFlush_ = 0;
    int flushes_ = 0;
    std::vector<std::string> flushNames_;
    bool refuseLinks_ = false;
    std::string renameOverFails_;
    bool renameOverFailed_ = false;
};

} // namespace quillora::test
