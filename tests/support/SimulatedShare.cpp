/*
 * Simulates a file share used by several processes, which may sit on different mounts and
 * machines. The share holds the inodes, the directories and the model that decides what the volume
 * refuses; each process holds its own descriptors. A file operation first passes runs(), which
 * counts the call and may end the process there, then resolves its path, changes the share and
 * reports the change to the test's hooks through touched(). As beforeCall and the hooks can act on
 * the share through other processes, a test can place their steps between any two calls, or inside
 * a rename.
 */
#include "SimulatedShare.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace quillora::test {

namespace {

// The owner that a volume without owners shows for every file.
constexpr uid_t kVolumeOwner = 1000;
// Changes in one second: a run makes far fewer.
constexpr long kChangesPerSecond = 1000;

} // namespace

SimulatedShare::SimulatedShare(const ShareModel& model) : model_(model)
{
    addDirectory(".");
}

int SimulatedShare::newInode(mode_t mode, uid_t owner)
{
    // The count goes up for every new inode, so a file that replaces another has a different time
    // unless the model rounds it to seconds.
    inodes_.push_back({{}, mode, owner, ++changes_});
    return static_cast<int>(inodes_.size()) - 1;
}

void SimulatedShare::addDirectory(const std::string& path)
{
    // Set-up directories belong to root, and one already at this path is replaced by an empty one.
    directories_[normalised(path)] = Directory{newInode(S_IFDIR | 0755, 0), {}};
}

void SimulatedShare::addFile(const std::string& path, const std::string& bytes, uid_t owner)
{
    // The directory must exist, since its entry is used unchecked. A name already in use gets a
    // new inode, as if another file had been renamed over it, and no hook is told.
    const Entry entry = entryOf(path);
    const int inode = newInode(S_IFREG | 0644, owner);
    inodes_[inode].bytes = bytes;
    entry.directory->entries[entry.name] = inode;
}

SimulatedShare::Entry SimulatedShare::entryOf(const std::string& path)
{
    return test::entryOf(directories_, path);
}

int SimulatedShare::lookUp(const std::string& path, int& inode)
{
    return test::lookUp(directories_, path, inode);
}

std::optional<std::string> SimulatedShare::bytesAt(const std::string& path) const
{
    int inode = 0;
    if (const_cast<SimulatedShare*>(this)->lookUp(path, inode) != 0 ||
        !S_ISREG(inodes_[inode].mode))
        return std::nullopt;
    return inodes_[inode].bytes;
}

// Lists file names only, with their directory's path, including those that a rename has moved
// aside; an empty directory does not show.
std::vector<std::string> SimulatedShare::names() const
{
    std::vector<std::string> all;
    for (const auto& [path, directory] : directories_)
        for (const auto& [name, inode] : directory.entries)
            all.push_back(path == "." ? name : path + "/" + name);
    return all;
}

FileIdentity SimulatedShare::identityOf(int inode, int mount) const
{
    FileIdentity identity;
    // Each mount its own device, and its own numbers for the same file.
    identity.device = static_cast<dev_t>(10 + mount + 100 * mounted_);
    // Inode 4 on mount 1 shows as device 11, inode 1005 while mounted_ is 0, and as device 211,
    // inode 201005 when it is 2. Code that compares identities across mounts therefore finds no
    // match for the same file.
    identity.inode = static_cast<ino_t>(inode + 1 + 1000 * mount + 100000 * mounted_);
    identity.mode = inodes_[inode].mode;
    identity.owner = model_.owners ? inodes_[inode].owner : kVolumeOwner;
    identity.group = identity.owner;
    identity.size = static_cast<off_t>(inodes_[inode].bytes.size());
    // Counted from the names that lead to the inode now, so a removed file that is still open
    // shows no links.
    for (const auto& [path, directory] : directories_)
        identity.links += static_cast<nlink_t>(
            std::count_if(directory.entries.begin(), directory.entries.end(),
                          [inode](const auto& entry) { return entry.second == inode; }));
    // A count of changes, never the clock; by the whole second, a run's
    // changes all fall within one.
    if (model_.wholeSeconds)
        identity.modified.tv_sec = inodes_[inode].changed / kChangesPerSecond;
    else
        identity.modified.tv_sec = inodes_[inode].changed;

    return identity;
}

// The same arguments always give the same mark, so a test can name a process that was never
// created. Machine 0 is "a" and every other number is "b"; pid 42 on machine 1 has start time 294
// and boot "boot-b".
ProcessMark SimulatedShare::markOf(int machine, pid_t pid, uid_t user)
{
    ProcessMark mark;
    mark.pid = pid;
    mark.started = static_cast<unsigned long long>(pid) * 7;
    const std::string letter = machine == 0 ? "a" : "b";
    mark.boot = "boot-" + letter;
    mark.machine = "machine-" + letter;
    mark.host = "ws-" + letter;
    mark.pidNamespace = "pid:[4026531836]";
    mark.user = user;
    mark.program = "quillora-cli";
    return mark;
}

// The share keeps a plain pointer to the process until the destructor takes it out, so the share
// must outlive its processes.
SimulatedProcess::SimulatedProcess(SimulatedShare& share, int mount, int machine, pid_t pid,
                                   uid_t user)
    : share_(share), mount_(mount), pid_(pid), user_(user),
      mark_(SimulatedShare::markOf(machine, pid, user))
{
    share_.running_.insert(mark_.text());
    share_.processes_.insert(this);
}

bool SimulatedProcess::stillRuns(const ProcessMark& mark)
{
    // Only the processes of this machine can be looked up from here.
    return mark.boot == mark_.boot && share_.running_.contains(mark.text());
}

std::string SimulatedProcess::newToken()
{
    char token[17] = {};
    // Eight hex digits of the pid, then eight of a running count: pid 42 makes "0000002a00000001"
    // first. The 17th character is the terminator.
    std::snprintf(token, sizeof token, "%08x%08x", static_cast<unsigned>(pid_),
                  static_cast<unsigned>(++tokens_));
    return token;
}

void SimulatedProcess::pause()
{
    // Waiting counts as a call: beforeCall gets its turn, so another process can act or this one
    // can end during the wait, and cached attributes grow older.
    runs();
}

SimulatedProcess::~SimulatedProcess()
{
    // A process that goes normally leaves the share just as a killed one does: its mark stops
    // running and its descriptors close, but its files stay.
    crash();
    share_.processes_.erase(this);
}

void SimulatedShare::dropHidden()
{
    // The last close of a file moved aside removes it.
    for (auto& [path, directory] : directories_)
        std::erase_if(directory.entries, [this](const auto& entry) {
            // Names such as ".fuse_hidden12" come from renamePaths(), and go once no process has
            // the inode open.
            return entry.first.starts_with(".fuse_hidden") && !isOpen(entry.second);
        });
}

// The process given as besides is left out, so that a process is not blocked by its own handles. A
// mount below 0 takes in every mount; otherwise only handles on that mount count.
bool SimulatedShare::isOpen(int inode, const SimulatedProcess* besides, int mount) const
{
    return std::any_of(processes_.begin(), processes_.end(), [&](const SimulatedProcess* p) {
        return p != besides && (mount < 0 || p->mount_ == mount) &&
               std::any_of(p->files_.begin(), p->files_.end(),
                           [inode](const auto& open) { return open.second.inode == inode; });
    });
}

// Everything written so far stays on the share, lock files included; only the descriptors and the
// running mark go.
void SimulatedProcess::crash()
{
    crashed_ = true;
    share_.running_.erase(mark_.text());
    files_.clear();
    directories_.clear();
    // Must follow the clearing of files_, or this process's own handles would still keep the moved
    // files.
    share_.dropHidden();
}

// Call it before anything on the share is looked up: beforeCall may change the share, so a path or
// an inode found earlier could be out of date. Calls of a crashed process still count, but
// beforeCall is no longer asked.
bool SimulatedProcess::runs()
{
    ++share_.calls_;
    if (!crashed_ && !beforeCall())
        crash();
    return !crashed_;
}

// The result is already normalised, so callers use it directly as a key for the directories and
// the watched names.
std::string SimulatedProcess::pathOf(const Place& place) const
{
    if (place.directory == kWorkingDirectory)
        return normalised(place.name);
    const auto found = directories_.find(place.directory);
    const std::string directory = found == directories_.end() ? "?" : found->second;
    if (place.name == ".")
        return directory;
    return normalised(directory == "." ? place.name : directory + "/" + place.name);
}

// Gives the attributes as this mount would show them for a path, possibly out of date. The call
// counter serves as the clock: with attributesCachedFor at 5 and a look at call 20, calls 21 to 24
// get the same answer and call 25 a fresh one. Processes on one mount share the cached answers.
FileIdentity SimulatedProcess::shown(int inode, const std::string& path)
{
    if (share_.model_.attributesCachedFor == 0)
        return share_.identityOf(inode, mount_);
    const auto key = std::make_pair(mount_, path);
    if (const auto seen = share_.seen_.find(key);
        seen != share_.seen_.end() &&
        share_.calls_ - seen->second.at < share_.model_.attributesCachedFor)
        return seen->second.identity;
    const FileIdentity now = share_.identityOf(inode, mount_);
    share_.seen_[key] = {now, share_.calls_};
    return now;
}

void SimulatedProcess::readThrough(const OpenFile& file)
{
    int standing = 0;
    // Told only while the watched path still leads to the inode being read. Once another file has
    // taken the name, an old descriptor reads the earlier file, which is no reading of the watched
    // one.
    if (readFrom && watched.contains(file.path) && share_.lookUp(file.path, standing) == 0 &&
        standing == file.inode)
        readFrom(file.path);
}

void SimulatedProcess::touchedFile(int inode, const std::string& path)
{
    // With "a" and "b" as links to one file and "b" watched, a write through "a" is reported for
    // both names, and this mount's cached answers for both are dropped.
    touched(path);
    // Its bytes change under every name it has: told for a watched one too.
    int there = 0;
    for (const std::string& name : watched)
        if (name != path && share_.lookUp(name, there) == 0 && there == inode)
            touched(name);
}

void SimulatedProcess::touched(const std::string& path)
{
    // Dropped before the hook runs, so the hook sees the new state on this mount. Other mounts
    // keep their old answer until it runs out.
    share_.seen_.erase(std::make_pair(mount_, path)); // a mount sees its own changes
    if (changed)
        changed(path);
}

// The result is worked out before this is called, so the trace line comes after whatever the
// operation's hooks have done.
int SimulatedProcess::traced(const char* call, const std::string& path, int result)
{
    if (trace)
        trace(std::string(call) + " " + path + " -> " + std::to_string(result));
    return result;
}

int SimulatedProcess::open(const Place& place, OpenMode how, int& fd, mode_t mode)
{
    fd = -1;
    if (!runs())
        return EIO;
    const std::string path = pathOf(place);
    return traced("open", path, openPath(path, how, fd, mode));
}

int SimulatedProcess::openToOverwrite(const Place& place, int& fd)
{
    // Append is used because it neither creates nor empties the file; with the flag cleared,
    // writes start at position 0. The descriptor still counts as a writer.
    const int opened = open(place, OpenMode::Append, fd, 0);
    if (opened == 0)
        files_[fd].append = false;
    return opened;
}

int SimulatedProcess::openPath(const std::string& path, OpenMode how, int& fd, mode_t mode)
{
    int inode = 0;
    int error = share_.lookUp(path, inode);
    const bool creates = how == OpenMode::CreateNew || how == OpenMode::Truncate;
    // CreateNew and Truncate both create a missing file, owned by this process's user; for an
    // existing one, CreateNew stops at EEXIST and Truncate goes on to empty it.
    if (creates && error == ENOENT) {
        const auto entry = share_.entryOf(path);
        if (entry.directory == nullptr)
            return ENOENT;
        inode = share_.newInode(S_IFREG | (mode & 07777), user_);
        entry.directory->entries[entry.name] = inode;
        error = 0;
    } else if (how == OpenMode::CreateNew && error == 0) {
        return EEXIST;
    }
    if (error != 0)
        return error;
    // The lookup finds directories as well, so the modes that write must be turned away here,
    // before the truncation and the writer count.
    if (S_ISDIR(share_.inodes_[inode].mode) && how != OpenMode::Read &&
        how != OpenMode::ReadNotLink && how != OpenMode::ReadWaiting)
        return EISDIR;
    if (how == OpenMode::Truncate) {
        share_.inodes_[inode].bytes.clear();
        share_.inodes_[inode].changed = ++share_.changes_;
    }
    fd = nextFd_++;
    const bool writes = how == OpenMode::Append || creates;
    files_[fd] = {inode, 0, how == OpenMode::Append, writes, path};
    // This count only ever rises, so a writer that opened and closed again can still be noticed
    // afterwards.
    if (writes)
        ++share_.inodes_[inode].writerOpens;
    // The hooks run once the descriptor exists, so a process that acts from them already finds the
    // file open.
    if (creates)
        touchedFile(inode, path);
    else if (!writes && readFrom && watched.contains(path))
        readFrom(path);
    return 0;
}

int SimulatedProcess::openDirectory(const Place& place, int& fd)
{
    fd = -1;
    if (!runs())
        return EIO;
    const std::string path = pathOf(place);
    if (!share_.directories_.contains(path))
        return ENOENT;
    fd = nextFd_++;
    directories_[fd] = path;
    return 0;
}

int SimulatedProcess::listDirectory(const Place& place, std::vector<std::string>& names)
{
    if (!runs())
        return EIO;
    const std::string path = pathOf(place);
    const auto found = share_.directories_.find(path);
    if (found == share_.directories_.end())
        return ENOENT;
    names.clear();
    for (const auto& [name, inode] : found->second.entries)
        names.push_back(name);
    // Subdirectories are known only by their paths: listing "APP" takes "sub" from "APP/sub" and
    // leaves out "APP/sub/deep".
    const std::string prefix = path == "." ? "" : path + "/";
    for (const auto& [other, directory] : share_.directories_)
        if (other != path && other != "." && other.starts_with(prefix) &&
            other.find('/', prefix.size()) == std::string::npos)
            names.push_back(other.substr(prefix.size()));
    return 0;
}

int SimulatedProcess::read(int fd, char* buffer, std::size_t size, std::size_t& got)
{
    got = 0;
    if (!runs() || !files_.contains(fd))
        return EIO;
    OpenFile& file = files_[fd];
    // The descriptor holds the inode, not the name: after another file is renamed over the path,
    // this one still reads the old bytes.
    const std::string& bytes = share_.inodes_[file.inode].bytes;
    got = std::min(size, bytes.size() - std::min(file.position, bytes.size()));
    std::memcpy(buffer, bytes.data() + file.position, got);
    file.position += got;
    readThrough(file);
    return 0;
}

int SimulatedProcess::write(int fd, const char* bytes, std::size_t size)
{
    if (!runs() || !files_.contains(fd))
        return EIO;
    OpenFile& file = files_[fd];
    auto& inode = share_.inodes_[file.inode];
    if (file.append)
        file.position = inode.bytes.size();
    // Another process may have truncated the file since the last write. The gap is filled with
    // zero bytes: at position 6 of an emptied file, six zeros come before the new data.
    if (inode.bytes.size() < file.position)
        inode.bytes.resize(file.position);
    inode.bytes.replace(file.position, size, bytes, size);
    file.position += size;
    inode.changed = ++share_.changes_;
    touchedFile(file.inode, file.path);
    return traced("write", files_[fd].path, 0);
}

int SimulatedProcess::sync(int fd)
{
    // Writes reach the share at once and survive a crash, so there is nothing to flush.
    return !runs() || !files_.contains(fd) ? EIO : 0;
}

int SimulatedProcess::close(int fd)
{
    if (!runs())
        return EIO;
    files_.erase(fd);
    directories_.erase(fd);
    // This may have been the last handle on a file that a rename moved aside, so its hidden name
    // goes now.
    share_.dropHidden();
    return 0;
}

int SimulatedProcess::watchWriters(int fd, bool on)
{
    if (!runs() || !files_.contains(fd))
        return EIO;
    if (share_.model_.fuse)
        return ENOTSUP; // FUSE passes no lease on to the server
    OpenFile& file = files_[fd];
    // A writer that is already there makes the watch fail, and this process's own writing
    // descriptors count too.
    if (on && std::any_of(share_.processes_.begin(), share_.processes_.end(), [&](auto* p) {
            return std::any_of(p->files_.begin(), p->files_.end(), [&](const auto& open) {
                return open.second.inode == file.inode && open.second.writes;
            });
        }))
        return EWOULDBLOCK;
    // Remembers the number of writer opens so far; -1 means no watch.
    file.watchedFrom = on ? share_.inodes_[file.inode].writerOpens : -1;
    return 0;
}

int SimulatedProcess::writerCame(int fd, bool& came)
{
    came = false;
    if (!runs() || !files_.contains(fd))
        return EIO;
    const OpenFile& file = files_[fd];
    if (file.watchedFrom < 0)
        return EINVAL;
    // Compares counts, not open handles: if the watch began at 3 and a writer came and went, the
    // count is 4 and the answer stays true until the watch is set again. Writing through a
    // descriptor opened before does not change it.
    came = share_.inodes_[file.inode].writerOpens != file.watchedFrom;
    return 0;
}

bool SimulatedProcess::sharedOverANetwork(int)
{
    return share_.model_.fuse;
}

int SimulatedProcess::identify(int fd, FileIdentity& identity)
{
    if (!runs())
        return EIO;
    if (const auto directory = directories_.find(fd); directory != directories_.end()) {
        // A descriptor's attributes come straight from the share, without the cache that shown()
        // applies to paths, so the two can differ for the same file.
        identity = share_.identityOf(share_.directories_.at(directory->second).inode, mount_);
        return 0;
    }
    if (!files_.contains(fd))
        return EIO;
    const OpenFile& file = files_[fd];
    identity = share_.identityOf(file.inode, mount_);
    readThrough(file); // what the file read is known by
    return 0;
}

int SimulatedProcess::identifyPath(const Place& place, FileIdentity& identity)
{
    if (!runs())
        return EIO;
    int inode = 0;
    const std::string path = pathOf(place);
    const int error = share_.lookUp(path, inode);
    if (error == 0)
        identity = shown(inode, path);
    // Told after the identity is taken, and for a missing file too. A hook that replaces the file
    // here leaves the caller with the identity of the earlier one.
    if (lookedAt && watched.contains(path))
        lookedAt(path);
    return error;
}

int SimulatedProcess::identifyLink(const Place& place, FileIdentity& identity)
{
    return identifyPath(place, identity); // no symbolic links here
}

int SimulatedProcess::readLink(const Place&, std::string&)
{
    return runs() ? EINVAL : EIO;
}

int SimulatedProcess::setMode(int fd, mode_t mode)
{
    if (!runs() || !files_.contains(fd))
        return EIO;
    auto& inode = share_.inodes_[files_[fd].inode];
    // The file type bits stay, and the change count is left alone, so a new mode does not alter
    // the modified time.
    inode.mode = (inode.mode & S_IFMT) | (mode & 07777);
    return 0;
}

int SimulatedProcess::setOwner(int fd, uid_t owner, gid_t)
{
    if (!runs() || !files_.contains(fd))
        return EIO;
    if (owner == static_cast<uid_t>(-1))
        return 0; // the group alone: groups are not simulated
    // User 1000 may set a file's owner to 1000 but not to 1001; root may set any. On a volume
    // without owners even root is refused.
    if (!share_.model_.owners || (user_ != 0 && owner != user_))
        return EPERM; // only root gives a file away
    share_.inodes_[files_[fd].inode].owner = owner;
    return 0;
}

int SimulatedProcess::mayWrite(const Place& place)
{
    if (!runs())
        return EIO;
    int inode = 0;
    // Only existence is checked, so neither the mode nor the owner makes a file unwritable here.
    return share_.lookUp(pathOf(place), inode);
}

int SimulatedProcess::remove(const Place& place)
{
    if (!runs())
        return EIO;
    const std::string path = pathOf(place);
    return traced("remove", path, removePath(path));
}

int SimulatedProcess::removePath(const std::string& path)
{
    if (share_.directories_.contains(path))
        return EISDIR;
    const auto entry = share_.entryOf(path);
    if (entry.directory == nullptr || !entry.directory->entries.contains(entry.name))
        return ENOENT;
    // Handles of this process do not count, so it can remove a file it has open itself, but not
    // one that another process has open.
    if (share_.model_.refusedWhileOpen != 0 &&
        share_.isOpen(entry.directory->entries[entry.name], this))
        return refuseForAnOpenHandle(share_.model_.refusedWhileOpen);
    // Only the name goes; descriptors on the inode keep reading and writing it.
    entry.directory->entries.erase(entry.name);
    touched(path);
    return 0;
}

// Marks the refusal as caused by an open handle, which the error number alone does not tell.
int SimulatedProcess::refuseForAnOpenHandle(int error)
{
    refusedByTheMount_ = true;
    return error;
}

int SimulatedProcess::makeDirectory(const Place& place, mode_t mode)
{
    if (!runs())
        return EIO;
    const std::string path = pathOf(place);
    return traced("makeDirectory", path, makeDirectoryAt(share_.directories_, path, [&] {
                      return share_.newInode(S_IFDIR | (mode & 07777), user_);
                  }));
}

int SimulatedProcess::removeDirectory(const Place& place)
{
    if (!runs())
        return EIO;
    const std::string path = pathOf(place);
    return traced("removeDirectory", path, removeDirectoryAt(share_.directories_, path));
}

int SimulatedProcess::rename(const Place& fromPlace, const Place& toPlace)
{
    if (!runs())
        return EIO;
    const std::string from = pathOf(fromPlace);
    const std::string to = pathOf(toPlace);
    return traced("rename", from + " to " + to, renamePaths(from, to));
}

int SimulatedProcess::renamePaths(const std::string& from, const std::string& to)
{
    const auto source = share_.entryOf(from);
    const auto target = share_.entryOf(to);
    if (source.directory == nullptr || target.directory == nullptr ||
        !source.directory->entries.contains(source.name))
        return ENOENT;
    const int inode = source.directory->entries[source.name];
    const int refused = share_.model_.refusedWhileOpen;
    // The source is checked first, so a refusal on its account leaves the target as it was.
    if (refused != 0 && share_.isOpen(inode, this))
        return refuseForAnOpenHandle(refused);
    if (const auto replaced = target.directory->entries.find(target.name);
        refused != 0 && replaced != target.directory->entries.end() &&
        share_.isOpen(replaced->second, this)) {
        const int error = refuseForAnOpenHandle(refused);
        // With this model the rename fails and the target is lost all the same: nothing stands at
        // the new name, and the source is still under its old one.
        if (share_.model_.renameOverRemovesFirst) {
            target.directory->entries.erase(replaced);
            touched(to);
        }
        return error;
    }
    if (const auto replaced = target.directory->entries.find(target.name);
        share_.model_.fuse && replaced != target.directory->entries.end() &&
        share_.isOpen(replaced->second, nullptr, mount_)) {
        // Moved aside first, in a step of its own.
        const std::string hidden = ".fuse_hidden" + std::to_string(replaced->second);
        // A target with inode 12 becomes ".fuse_hidden12" in the same directory. Here this
        // process's own handles count as well, but only those on its mount. The report that
        // follows comes while nothing stands at the target name, so a hook can act in that gap.
        target.directory->entries[hidden] = replaced->second;
        target.directory->entries.erase(replaced);
        touched(to);
    }
    source.directory->entries.erase(source.name);
    target.directory->entries[target.name] = inode;
    // Both names are reported only after the move is complete, so a hook never finds the file
    // under neither of them at this point.
    touched(from);
    touched(to);
    return 0;
}

int SimulatedProcess::exchange(const Place& onePlace, const Place& otherPlace)
{
    if (!runs())
        return EIO;
    const std::string one = pathOf(onePlace);
    const std::string other = pathOf(otherPlace);
    return traced("exchange", one + " and " + other, exchangePaths(one, other));
}

int SimulatedProcess::exchangePaths(const std::string& one, const std::string& other)
{
    // libfuse passes no exchange on to sshfs, ntfs-3g or exfat-fuse.
    if (share_.model_.fuse)
        return EINVAL;
    const auto first = share_.entryOf(one);
    const auto second = share_.entryOf(other);
    if (first.directory == nullptr || second.directory == nullptr ||
        !first.directory->entries.contains(first.name) ||
        !second.directory->entries.contains(second.name))
        return ENOENT;
    // Both names change at once, so there is no moment without a file as in a rename over an open
    // one; open handles do not prevent it.
    std::swap(first.directory->entries[first.name], second.directory->entries[second.name]);
    touched(one);
    touched(other);
    return 0;
}

int SimulatedProcess::link(const Place& fromPlace, const Place& toPlace)
{
    if (!runs())
        return EIO;
    const std::string from = pathOf(fromPlace);
    const std::string to = pathOf(toPlace);
    return traced("link", from + " to " + to, linkPaths(from, to));
}

int SimulatedProcess::linkPaths(const std::string& from, const std::string& to)
{
    // Refused before the paths are looked at, with the error number that the model sets for such a
    // volume.
    if (!share_.model_.links)
        return share_.model_.noLinkError;
    int inode = 0;
    if (const int error = share_.lookUp(from, inode))
        return error;
    const auto target = share_.entryOf(to);
    if (target.directory == nullptr)
        return ENOENT;
    // A link never replaces a name, so when two processes try for the same one, only the first
    // succeeds.
    if (target.directory->entries.contains(target.name))
        return EEXIST;
    target.directory->entries[target.name] = inode;
    touched(to);
    return 0;
}

int SimulatedProcess::syncDirectory(const Place& place)
{
    if (!runs())
        return EIO;
    // Entries are on the share as soon as they are made; only the directory's existence is
    // checked.
    return share_.directories_.contains(pathOf(place)) ? 0 : ENOENT;
}

} // namespace quillora::test
