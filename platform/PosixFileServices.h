#pragma once

#include "FileServices.h"

namespace quillora {

class PosixFileServices : public FileServices {
public:
    int open(const std::string& path, OpenMode how, int& fd, mode_t mode) override;
    int read(int fd, char* buffer, std::size_t size, std::size_t& got) override;
    int write(int fd, const char* bytes, std::size_t size) override;
    int sync(int fd) override;
    int close(int fd) override;
    int lock(int fd, LockMode how) override;
    int identify(int fd, FileIdentity& identity) override;
    int identifyPath(const std::string& path, FileIdentity& identity) override;
    int identifyLink(const std::string& path, FileIdentity& identity) override;
    int setMode(int fd, mode_t mode) override;
    int setOwner(int fd, uid_t owner, gid_t group) override;
    int mayWrite(const std::string& path) override;
    int resolve(const std::string& path, std::string& resolved) override;
    int remove(const std::string& path) override;
    int rename(const std::string& from, const std::string& to) override;
    int link(const std::string& from, const std::string& to) override;
    int syncDirectory(const std::string& path) override;
};

} // namespace quillora
