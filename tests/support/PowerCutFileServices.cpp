/*
 * Keeps two states of every file and directory, the current one and the flushed one: the
 * operations change the first, sync() and syncDirectory() copy it to the second, and a power cut
 * restores from the second. Each operation turns its Place into a path, does its work and returns
 * its result through done(), which counts the call and cuts the power after the chosen one. Once
 * the power is cut, operations return EIO before they reach done(), so they are neither counted
 * nor carried out. An inode number is an index into inodes_, which never shrinks, so a file
 * without a name stays usable through its descriptors.
 */
#include "PowerCutFileServices.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace quillora::test {

// With a descriptor opened on "APP", the name "a.txt" gives "APP/a.txt"; with one opened on ".",
// it gives just "a.txt", the form that the directory map's lookups expect.
std::string PowerCutFileServices::pathOf(const Place& place) const
{
    if (place.directory == kWorkingDirectory)
        return place.name;
    // A descriptor that is not open resolves to "?", so the lookup that follows finds nothing
    // unless a test adds a directory of that name.
    const auto found = openDirectories_.find(place.directory);
    const std::string directory = found == openDirectories_.end() ? "?" : found->second;
    if (place.name == ".")
        return directory;
    return directory == "." ? place.name : directory + "/" + place.name;
}

PowerCutFileServices::PowerCutFileServices()
{
    // A path without a slash is looked up in ".", so that directory must be there before any file
    // is added.
    addDirectory(".");
}

int PowerCutFileServices::newInode(mode_t mode)
{
    // Adding an inode may move the others in memory: index inodes_ again afterwards instead of
    // keeping a reference across this call.
    inodes_.push_back({{}, {}, mode});
    return static_cast<int>(inodes_.size()) - 1;
}

// The parent is not checked, and a directory already at this path is replaced by an empty one.
void PowerCutFileServices::addDirectory(const std::string& path)
{
    const std::string key = normalised(path);
    Directory directory;
    directory.inode = newInode(S_IFDIR | 0755);
    directories_[key] = directory;
}

// The directory must have been added before, since its entry is used unchecked. Bytes and name
// both go into the flushed state as well, so the file survives a cut under either rule.
void PowerCutFileServices::addFile(const std::string& path, const std::string& bytes, mode_t mode)
{
    const Entry place = entryOf(path);
    const int inode = newInode(S_IFREG | mode);
    inodes_[inode].bytes = inodes_[inode].flushed = bytes;
    place.directory->entries[place.name] = place.directory->flushed[place.name] = inode;
}

PowerCutFileServices::Entry PowerCutFileServices::entryOf(const std::string& path)
{
    return test::entryOf(directories_, path);
}

int PowerCutFileServices::lookUp(const std::string& path, int& inode)
{
    return test::lookUp(directories_, path, inode);
}

const PowerCutFileServices::Inode* PowerCutFileServices::inodeAt(const std::string& path) const
{
    int inode = 0;
    // The cast is sound because the lookup only reads the directories; the pointer returned below
    // holds until the next inode is added.
    if (const_cast<PowerCutFileServices*>(this)->lookUp(path, inode) != 0)
        return nullptr;
    return &inodes_[inode];
}

std::optional<std::string> PowerCutFileServices::bytesAt(const std::string& path) const
{
    const Inode* inode = inodeAt(path);
    // Directories have inodes too, so a path that exists may still have no bytes to give.
    if (inode == nullptr || !S_ISREG(inode->mode))
        return std::nullopt;
    return inode->bytes;
}

FileIdentity PowerCutFileServices::identityOf(int inode) const
{
    // Links are counted from the names that lead to the inode now: 2 after a link(), 0 for a
    // removed file that is still open. A directory shows 0, as it is no entry of its parent.
    nlink_t links = 0;
    for (const auto& [path, directory] : directories_)
        links += static_cast<nlink_t>(
            std::count_if(directory.entries.begin(), directory.entries.end(),
                          [inode](const auto& entry) { return entry.second == inode; }));
    FileIdentity identity;
    identity.device = 1;
    identity.inode = static_cast<ino_t>(inode);
    identity.mode = inodes_[inode].mode;
    identity.size = static_cast<off_t>(inodes_[inode].bytes.size());
    identity.links = links;
    // The change count stands in for the time, so two writes in a row never show the same one.
    identity.modified.tv_nsec = inodes_[inode].modified;
    return identity;
}

// The number counts from the start or the last revive(), not from here: with calls() at 5, passing
// 8 cuts after the third call from now. Zero, or a number already passed, never cuts.
void PowerCutFileServices::cutPowerAfter(int call, Survives rule)
{
    cutAfter_ = call;
    rule_ = rule;
}

// Files and directories stay as the cut left them, and the counts start again from zero with no
// new cut set. A refusal of links stays, being a property of the filesystem.
void PowerCutFileServices::revive()
{
    dead_ = false;
    cutAfter_ = 0;
    calls_ = 0;
    flushes_ = 0;
    dropFlush_ = 0;
    flushNames_.clear();
    renameOverFails_.clear(); // the handle that made it fail is gone with the machine
}

// Call it exactly once for each operation, after its effect: the chosen call still takes effect
// and returns its own result, so a cut after a sync() keeps what that sync() flushed.
int PowerCutFileServices::done(int result)
{
    if (++calls_ != cutAfter_)
        return result;
    // What the disk holds becomes all there is.
    for (auto& [path, directory] : directories_) {
        // After an unflushed rename of "a" to "b", the first rule brings "a" back, while the other
        // keeps "b" and counts it as flushed from then on.
        if (rule_ == Survives::Flushed)
            directory.entries = directory.flushed;
        else
            directory.flushed = directory.entries;
    }
    // Under both rules unflushed bytes are lost, so a new file that was never synced is left
    // empty.
    for (Inode& inode : inodes_) {
        inode.bytes = inode.flushed;
        inode.modified = inode.flushedModified;
    }
    open_.clear();
    openDirectories_.clear();
    dead_ = true;
    return result;
}

// False only for the flush to be dropped. Counting starts at 1, so a dropFlush_ of 0 drops none;
// the dropped one is named as well, so that a test can report it.
bool PowerCutFileServices::countFlush(const std::string& what)
{
    flushNames_.push_back(what);
    return ++flushes_ != dropFlush_;
}

std::string PowerCutFileServices::flushName(int flush) const
{
    // Flushes are numbered from 1; a number out of range gives an empty string.
    return flush >= 1 && flush <= static_cast<int>(flushNames_.size()) ? flushNames_[flush - 1]
                                                                       : std::string();
}

int PowerCutFileServices::open(const Place& at, OpenMode how, int& fd, mode_t mode)
{
    const std::string path = pathOf(at);
    fd = -1;
    if (dead_)
        return EIO;
    int inode = 0;
    int error = lookUp(path, inode);
    // Truncate creates only what is missing, CreateNew insists on it, and the other modes fall
    // through to the ENOENT below.
    if (how == OpenMode::CreateNew || (how == OpenMode::Truncate && error == ENOENT)) {
        if (error == 0 && how == OpenMode::CreateNew)
            return done(EEXIST);
        const Entry place = entryOf(path);
        if (place.directory == nullptr)
            return done(ENOENT);
        inode = newInode(S_IFREG | (mode & 07777));
        // Only the current entries get the name: until the directory is synced, a cut under the
        // Flushed rule takes the file away again.
        place.directory->entries[place.name] = inode;
        error = 0;
    }
    if (error != 0)
        return done(error);
    if (how == OpenMode::Truncate) {
        // The flushed bytes are left alone, so a cut before the next sync() brings the old content
        // back.
        inodes_[inode].bytes.clear();
        inodes_[inode].modified = ++changes_;
    }
    // Files and directories draw from one sequence, which revive() does not restart, so a
    // descriptor from before a cut never matches a later one.
    fd = nextFd_++;
    open_[fd] = {inode, 0, how == OpenMode::Append, normalised(path)};
    return done(0);
}

int PowerCutFileServices::read(int fd, char* buffer, std::size_t size, std::size_t& got)
{
    got = 0;
    if (dead_ || !open_.contains(fd))
        return EIO;
    OpenFile& file = open_[fd];
    const std::string& bytes = inodes_[file.inode].bytes;
    // At position 8 of 10 bytes, a read of 4 gets 2; the next one gets 0 and no error, which is
    // the end of the file.
    got = std::min(size, bytes.size() - std::min(file.position, bytes.size()));
    std::memcpy(buffer, bytes.data() + file.position, got);
    file.position += got;
    return done(0);
}

int PowerCutFileServices::write(int fd, const char* bytes, std::size_t size)
{
    if (dead_ || !open_.contains(fd))
        return EIO;
    OpenFile& file = open_[fd];
    std::string& content = inodes_[file.inode].bytes;
    if (file.append)
        file.position = content.size();
    // Overwrites what lies at the position and grows the file past its end: "XYZ" at position 4 of
    // "abcdef" gives "abcdXYZ".
    content.replace(file.position, size, bytes, size);
    file.position += size;
    inodes_[file.inode].modified = ++changes_;
    return done(0);
}

int PowerCutFileServices::sync(int fd)
{
    if (dead_ || !open_.contains(fd))
        return EIO;
    Inode& inode = inodes_[open_[fd].inode];
    // A dropped flush still returns success, so the code under test cannot tell; only a later cut
    // shows the loss.
    if (countFlush("sync " + open_[fd].path)) {
        inode.flushed = inode.bytes;
        inode.flushedModified = inode.modified;
    }
    return done(0);
}

int PowerCutFileServices::close(int fd)
{
    // Closing flushes nothing: bytes written but not synced are still lost in a cut.
    if (dead_)
        return EIO;
    open_.erase(fd);
    openDirectories_.erase(fd);
    return done(0);
}

int PowerCutFileServices::watchWriters(int, bool)
{
    return dead_ ? EIO : done(ENOTSUP); // no other programs here
}

int PowerCutFileServices::writerCame(int, bool& came)
{
    came = false;
    return dead_ ? EIO : done(0);
}

int PowerCutFileServices::openDirectory(const Place& place, int& fd)
{
    fd = -1;
    if (dead_)
        return EIO;
    const std::string path = normalised(pathOf(place));
    if (!directories_.contains(path))
        return done(ENOENT);
    fd = nextFd_++;
    openDirectories_[fd] = path;
    return done(0);
}

int PowerCutFileServices::listDirectory(const Place& place, std::vector<std::string>& names)
{
    if (dead_)
        return EIO;
    const auto found = directories_.find(normalised(pathOf(place)));
    if (found == directories_.end())
        return done(ENOENT);
    names.clear();
    for (const auto& [name, inode] : found->second.entries)
        names.push_back(name);
    // Subdirectories are not among the entries and are found by their paths: for "APP" the prefix
    // "APP/" turns "APP/sub" into "sub", and the slash left in "APP/sub/deep" rules that one out.
    const std::string prefix = found->first == "." ? "" : found->first + "/";
    for (const auto& [path, directory] : directories_)
        if (path != found->first && path.starts_with(prefix) &&
            path.find('/', prefix.size()) == std::string::npos)
            names.push_back(path.substr(prefix.size()));
    return done(0);
}

int PowerCutFileServices::readLink(const Place&, std::string&)
{
    return dead_ ? EIO : done(EINVAL); // no symbolic links here
}

int PowerCutFileServices::identify(int fd, FileIdentity& identity)
{
    if (dead_)
        return EIO;
    if (const auto directory = openDirectories_.find(fd); directory != openDirectories_.end()) {
        identity = identityOf(directories_.at(directory->second).inode);
        return done(0);
    }
    if (!open_.contains(fd))
        return EIO;
    identity = identityOf(open_[fd].inode);
    return done(0);
}

int PowerCutFileServices::identifyPath(const Place& place, FileIdentity& identity)
{
    if (dead_)
        return EIO;
    const std::string path = pathOf(place);
    int inode = 0;
    const int error = lookUp(path, inode);
    if (error == 0)
        identity = identityOf(inode);
    return done(error);
}

int PowerCutFileServices::identifyLink(const Place& place, FileIdentity& identity)
{
    return identifyPath(place, identity); // no symbolic links here
}

int PowerCutFileServices::setMode(int fd, mode_t mode)
{
    if (dead_ || !open_.contains(fd))
        return EIO;
    Inode& inode = inodes_[open_[fd].inode];
    // The file type bits must stay, since bytesAt() tells files from directories by them. The mode
    // has no flushed copy, so a cut does not undo this.
    inode.mode = (inode.mode & S_IFMT) | (mode & 07777);
    return done(0);
}

int PowerCutFileServices::setOwner(int fd, uid_t, gid_t)
{
    return dead_ || !open_.contains(fd) ? EIO : done(0);
}

// Whatever exists counts as writable; the mode is not consulted.
int PowerCutFileServices::mayWrite(const Place& place)
{
    if (dead_)
        return EIO;
    int inode = 0;
    return done(lookUp(pathOf(place), inode));
}

int PowerCutFileServices::remove(const Place& place)
{
    if (dead_)
        return EIO;
    const std::string path = pathOf(place);
    if (directories_.contains(normalised(path)))
        return done(EISDIR);
    // Only the name goes: other links and open descriptors keep the inode, and a cut under the
    // Flushed rule brings the name back unless the directory was synced.
    const Entry entry = entryOf(path);
    if (entry.directory == nullptr || entry.directory->entries.erase(entry.name) == 0)
        return done(ENOENT);
    return done(0);
}

int PowerCutFileServices::makeDirectory(const Place& place, mode_t mode)
{
    if (dead_)
        return EIO;
    return done(makeDirectoryAt(directories_, pathOf(place),
                                [&] { return newInode(S_IFDIR | (mode & 07777)); }));
}

int PowerCutFileServices::removeDirectory(const Place& place)
{
    return dead_ ? EIO : done(removeDirectoryAt(directories_, pathOf(place)));
}

int PowerCutFileServices::rename(const Place& from, const Place& to)
{
    if (dead_)
        return EIO;
    const Entry source = entryOf(pathOf(from));
    const Entry target = entryOf(pathOf(to));
    if (source.directory == nullptr || target.directory == nullptr ||
        !source.directory->entries.contains(source.name))
        return done(ENOENT);
    // The erase is the last condition because it is also the effect: the target is gone, the
    // source keeps its name, and the flag makes later renames work normally.
    if (!renameOverFailed_ && !renameOverFails_.empty() &&
        pathOf(to) == pathOf(Place(renameOverFails_)) &&
        target.directory->entries.erase(target.name) == 1) {
        renameOverFailed_ = true;
        return done(EIO);
    }
    const int inode = source.directory->entries[source.name];
    // Erasing before inserting keeps the name when source and target are the same. Across two
    // directories each needs its own syncDirectory(): if only the target's is flushed, a cut under
    // the Flushed rule leaves both names.
    source.directory->entries.erase(source.name);
    target.directory->entries[target.name] = inode;
    return done(0);
}

int PowerCutFileServices::exchange(const Place& onePlace, const Place& otherPlace)
{
    if (dead_)
        return EIO;
    if (refuseLinks_ || !renameOverFails_.empty())
        return done(EINVAL); // a file system without links has no exchange either
    const Entry one = entryOf(pathOf(onePlace));
    const Entry other = entryOf(pathOf(otherPlace));
    if (one.directory == nullptr || other.directory == nullptr ||
        !one.directory->entries.contains(one.name) ||
        !other.directory->entries.contains(other.name))
        return done(ENOENT);
    // Only the inode numbers change places, so neither name is missing at any moment.
    std::swap(one.directory->entries[one.name], other.directory->entries[other.name]);
    return done(0);
}

int PowerCutFileServices::link(const Place& fromPlace, const Place& toPlace)
{
    const std::string from = pathOf(fromPlace);
    const std::string to = pathOf(toPlace);
    if (dead_)
        return EIO;
    if (refuseLinks_)
        return done(EPERM);
    int inode = 0;
    if (const int error = lookUp(from, inode))
        return done(error);
    const Entry target = entryOf(to);
    if (target.directory == nullptr)
        return done(ENOENT);
    // A link never replaces what stands at the target, unlike a rename.
    if (target.directory->entries.contains(target.name))
        return done(EEXIST);
    target.directory->entries[target.name] = inode;
    return done(0);
}

int PowerCutFileServices::syncDirectory(const Place& place)
{
    if (dead_)
        return EIO;
    const std::string path = pathOf(place);
    const auto found = directories_.find(normalised(path));
    if (found == directories_.end())
        return done(ENOENT);
    // Takes over all of the directory's creations, renames and removals at once, but no file
    // bytes: a new file that was not synced itself comes back empty.
    if (countFlush("syncDirectory " + normalised(path)))
        found->second.flushed = found->second.entries;
    return done(0);
}

} // namespace quillora::test
