/*
 * Declares file services whose calls take either a Place or an open descriptor. open and
 * openDirectory hand out descriptors through fd, and the calls that take an fd work on one until
 * close releases it. The class declares no data members, so a caller has to keep track of its own
 * descriptors.
 */
#pragma once

#include "FileServices.h"

namespace quillora {

class PosixFileServices : public FileServices {
public:
    // The base's default mode does not apply to calls made through this type, which must pass one.
    int open(const Place& place, OpenMode how, int& fd, mode_t mode) override;
    int openDirectory(const Place& place, int& fd) override;
    int listDirectory(const Place& place, std::vector<std::string>& names) override;
    int read(int fd, char* buffer, std::size_t size, std::size_t& got) override;
    int write(int fd, const char* bytes, std::size_t size) override;
    int sync(int fd) override;
    int close(int fd) override;
    int lock(int fd) override;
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
    int rename(const Place& from, const Place& to) override;
    int link(const Place& from, const Place& to) override;
    int syncDirectory(const Place& place) override;
};

} // namespace quillora
