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

} // namespace quillora::test
