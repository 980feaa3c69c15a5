// Paths in the tests' in-memory file systems: directories by their path
// ("." the working directory, "APP"), each naming its entries' inodes.
#pragma once

#include <cerrno>
#include <map>
#include <string>

namespace quillora::test {

// "./APP/." is "APP".
inline std::string normalised(std::string path)
{
    while (path.starts_with("./"))
        path.erase(0, 2);
    if (path.ends_with("/."))
        path.resize(path.size() - 2);
    return path;
}

// The directory that holds a path's last part, and that part; no directory
// when the path's directory does not exist.
template <typename Directory> struct EntryOf {
    Directory* directory = nullptr;
    std::string name;
};

template <typename Directory>
EntryOf<Directory> entryOf(std::map<std::string, Directory>& directories, const std::string& path)
{
    const std::string whole = normalised(path);
    const auto slash = whole.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : whole.substr(0, slash);
    const auto found = directories.find(directory);
    return {found == directories.end() ? nullptr : &found->second,
            slash == std::string::npos ? whole : whole.substr(slash + 1)};
}

// The inode at a path, a directory's included; ENOENT where nothing stands.
template <typename Directory>
int lookUp(std::map<std::string, Directory>& directories, const std::string& path, int& inode)
{
    if (const auto directory = directories.find(normalised(path)); directory != directories.end()) {
        inode = directory->second.inode;
        return 0;
    }
    const EntryOf<Directory> entry = entryOf(directories, path);
    if (entry.directory == nullptr)
        return ENOENT;
    const auto found = entry.directory->entries.find(entry.name);
    if (found == entry.directory->entries.end())
        return ENOENT;
    inode = found->second;
    return 0;
}

// Makes a directory at a path, its inode from `newInode()`: EEXIST where
// anything stands, ENOENT where its parent does not. Directories are known by
// their paths, not as entries of their parents, so the new one is on disk at
// once as far as a power cut goes.
template <typename Directory, typename NewInode>
int makeDirectoryAt(std::map<std::string, Directory>& directories, const std::string& path,
                    NewInode newInode)
{
    int inode = 0;
    if (lookUp(directories, path, inode) == 0)
        return EEXIST;
    if (entryOf(directories, path).directory == nullptr)
        return ENOENT;
    Directory made;
    made.inode = newInode();
    directories[normalised(path)] = made;
    return 0;
}

// Removes the empty directory at a path: ENOTEMPTY while it holds entries or
// directories, ENOTDIR for a file, ENOENT where nothing stands.
template <typename Directory>
int removeDirectoryAt(std::map<std::string, Directory>& directories, const std::string& path)
{
    const std::string key = normalised(path);
    const auto found = directories.find(key);
    if (found == directories.end()) {
        int inode = 0;
        return lookUp(directories, path, inode) == 0 ? ENOTDIR : ENOENT;
    }
    if (!found->second.entries.empty())
        return ENOTEMPTY;
    for (const auto& [other, directory] : directories)
        if (other.starts_with(key + "/"))
            return ENOTEMPTY;
    directories.erase(found);
    return 0;
}

} // namespace quillora::test
