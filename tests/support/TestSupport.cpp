/*
 * Gives tests a temporary working directory, file helpers, a run under another user and file calls
 * that fail on demand. ScratchDir changes the working directory of the whole process, so
 * namesStartingWith, writeHostFile and runAsAnotherUser, which use relative paths, act inside it
 * while it lives. FaultyFileServices numbers the calls that come through passOn, and shouldFail
 * picks by that number which ones return an error instead of being forwarded.
 */
#include "TestSupport.h"

#include <algorithm>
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
    // Leaves the directory before deleting it; the error code keeps a failed removal from throwing
    // out of the destructor.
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

std::vector<std::string> namesStartingWith(const std::string& prefix)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("."))
        if (std::string name = entry.path().filename(); name.starts_with(prefix))
            names.push_back(std::move(name));
    std::sort(names.begin(), names.end());
    return names;
}

bool fileExists(const std::string& path)
{
    std::error_code ignored;
    // Looks at the link itself, so a dangling symlink counts as existing; a path that cannot be
    // examined counts as absent.
    return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

// Follows symlinks, unlike statOf; a path that cannot be read gives 0, as the struct starts
// zeroed.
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
    // The count includes the descriptor that the iterator itself holds open, so compare two counts
    // rather than rely on one.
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
    // 94 + 16 + 16 + 98 = 224 characters before the mark, with zeros at offsets 94 to 109 and 126
    // to 223. Counting from 0, this is record 8, and name11 lands in record 11.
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
void runAsAnotherUser(const std::function<void()>& fn, HandOver handOver)
{
    if (::geteuid() == 0 && handOver == HandOver::WorkingDirectory) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator("."))
            ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0) << entry.path();
        ASSERT_EQ(::lchown(".", 65534, 65534), 0);
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first: once the user is changed, the process may no longer change its
        // group.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(77);
        // The parent cannot see the child's recorded failures, so the exit status carries them.
        // _exit skips destructors, which would otherwise delete the parent's scratch directory.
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
    // With failAt_ 3, call 3 fails even if it is cleanup; when persistent_, calls 4 onwards fail
    // too, except cleanup. With failAt_ 0 nothing fails, but calls are still counted.
    const bool fail =
        failAt_ > 0 && (calls_ == failAt_ || (persistent_ && !cleanup && calls_ > failAt_));
    if (fail)
        ++faults_;
    return fail;
}

int FaultyFileServices::rename(const Place& from, const Place& to)
{
    // A rise in faults_ tells an injected failure from an error of the forwarded rename itself.
    const int faultsBefore = faults_;
    const int error = ForwardingFileServices::rename(from, to);
    if (renameRemovesTheTarget && faults_ > faultsBefore)
        fileServices().remove(to);
    return error;
}

int FaultyFileServices::passOn(Call call, const std::function<int()>& forward)
{
    const bool cleanup =
        call == Call::Close || call == Call::Remove || call == Call::RemoveDirectory;
    if (!shouldFail(cleanup))
        return forward();
    // Like close(2): the descriptor is gone even when the call reports an error.
    if (call == Call::Close)
        forward();
    return error_;
}

} // namespace quillora::test
