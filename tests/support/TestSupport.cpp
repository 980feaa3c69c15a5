#include "TestSupport.h"

#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillora::test {

ScratchDir::ScratchDir()
{
    previous_ = std::filesystem::current_path().string();
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quillora-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a scratch directory");
    path_ = pattern;
    std::filesystem::current_path(path_);
}

ScratchDir::~ScratchDir()
{
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool fileExists(const std::string& path)
{
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

ino_t inodeOf(const std::string& path)
{
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_ino;
}

struct stat statOf(const std::string& path)
{
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st;
}

int openDescriptorCount()
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

std::string wellFormedHost(const std::string& name11)
{
    const std::string mark = "\xAC";
    std::string text;
    for (int r = 0; r < 8; ++r)
        text += "r" + std::to_string(r) + mark + "\r\n";
    const std::string record8 = std::string(94, 'h') + std::string(16, '0') + std::string(16, 'h') +
                                std::string(98, '0') + mark;
    return text + record8 + "\r\n0" + mark + "\r\nr10" + mark + "\r\n" + name11 + mark + "\r\nr12" +
           mark + "\r\n";
}

void writeHostFile(const std::string& bytes)
{
    std::filesystem::create_directories("APP");
    writeFile("APP/PHOTO1.ZAP", bytes);
}

// Runs fn in a child process as a user other than root (nobody), with the
// working directory handed to that user; skips where no such user can be had.
void runAsAnotherUser(const std::function<void()>& fn)
{
    if (::geteuid() == 0) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator("."))
            ::lchown(entry.path().c_str(), 65534, 65534);
        ::lchown(".", 65534, 65534);
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(77);
        fn();
        ::_exit(testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "cannot become another user here";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child failed: " << status;
}

bool FaultyFileServices::shouldFail(bool cleanup)
{
    ++calls_;
    const bool fail =
        failAt_ > 0 && (calls_ == failAt_ || (persistent_ && !cleanup && calls_ > failAt_));
    if (fail)
        ++faults_;
    return fail;
}

// Each call either fails as asked or does the real work.
#define QUILLORA_FAULT_OR(call)                                                                    \
    do {                                                                                           \
        if (shouldFail())                                                                          \
            return error_;                                                                         \
        return PosixFileServices::call;                                                            \
    } while (false)

int FaultyFileServices::open(const Place& place, OpenMode how, int& fd, mode_t mode)
{
    fd = -1;
    QUILLORA_FAULT_OR(open(place, how, fd, mode));
}
int FaultyFileServices::openDirectory(const Place& place, int& fd)
{
    fd = -1;
    QUILLORA_FAULT_OR(openDirectory(place, fd));
}
int FaultyFileServices::listDirectory(const Place& place, std::vector<std::string>& names)
{
    QUILLORA_FAULT_OR(listDirectory(place, names));
}
int FaultyFileServices::read(int fd, char* buffer, std::size_t size, std::size_t& got)
{
    got = 0;
    QUILLORA_FAULT_OR(read(fd, buffer, size, got));
}
int FaultyFileServices::write(int fd, const char* bytes, std::size_t size)
{
    QUILLORA_FAULT_OR(write(fd, bytes, size));
}
int FaultyFileServices::sync(int fd)
{
    QUILLORA_FAULT_OR(sync(fd));
}
int FaultyFileServices::close(int fd)
{
    // Like close(2): the descriptor is gone even when the call reports an error.
    if (shouldFail(true)) {
        PosixFileServices::close(fd);
        return error_;
    }
    return PosixFileServices::close(fd);
}
int FaultyFileServices::lock(int fd)
{
    QUILLORA_FAULT_OR(lock(fd));
}
int FaultyFileServices::watchWriters(int fd, bool on)
{
    QUILLORA_FAULT_OR(watchWriters(fd, on));
}
int FaultyFileServices::writerCame(int fd, bool& came)
{
    came = false;
    QUILLORA_FAULT_OR(writerCame(fd, came));
}
int FaultyFileServices::identify(int fd, FileIdentity& identity)
{
    QUILLORA_FAULT_OR(identify(fd, identity));
}
int FaultyFileServices::identifyPath(const Place& place, FileIdentity& identity)
{
    QUILLORA_FAULT_OR(identifyPath(place, identity));
}
int FaultyFileServices::identifyLink(const Place& place, FileIdentity& identity)
{
    QUILLORA_FAULT_OR(identifyLink(place, identity));
}
int FaultyFileServices::readLink(const Place& place, std::string& target)
{
    QUILLORA_FAULT_OR(readLink(place, target));
}
int FaultyFileServices::setMode(int fd, mode_t mode)
{
    QUILLORA_FAULT_OR(setMode(fd, mode));
}
int FaultyFileServices::setOwner(int fd, uid_t owner, gid_t group)
{
    QUILLORA_FAULT_OR(setOwner(fd, owner, group));
}
int FaultyFileServices::mayWrite(const Place& place)
{
    QUILLORA_FAULT_OR(mayWrite(place));
}
int FaultyFileServices::remove(const Place& place)
{
    if (shouldFail(true))
        return error_;
    return PosixFileServices::remove(place);
}
int FaultyFileServices::rename(const Place& from, const Place& to)
{
    QUILLORA_FAULT_OR(rename(from, to));
}
int FaultyFileServices::link(const Place& from, const Place& to)
{
    QUILLORA_FAULT_OR(link(from, to));
}
int FaultyFileServices::syncDirectory(const Place& place)
{
    QUILLORA_FAULT_OR(syncDirectory(place));
}

#undef QUILLORA_FAULT_OR

} // namespace quillora::test
