/*
 * Forks a child that reports its own process mark through a pipe and then sleeps until killed, so
 * that a lock file can be written in the name of a process that is really alive.
 */
#include "LockHolder.h"

#include "TestSupport.h"
#include "platform/ProcessMark.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillora::test {

LiveProcess::LiveProcess(bool asNobody)
{
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
        // The group changes first, since the right to do so is lost with the user.
        if (asNobody && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(77);
        const std::string mark = thisProcess().text();
        if (::write(ready[1], mark.data(), mark.size()) < 0)
            ::_exit(1);
        ::close(ready[1]);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char buffer[1024] = {};
    // Blocks until the mark arrives; a child that exits early ends the pipe and leaves the mark
    // empty.
    const ssize_t got = ::read(ready[0], buffer, sizeof buffer - 1);
    ::close(ready[0]);
    mark_.assign(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
}

void LiveProcess::end()
{
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
}

std::string lockFileText(const std::string& mark)
{
    return "quillora-lock " + mark + " token=0123456789abcdef\n";
}

void writeLockFile(const std::string& lockFile, const std::string& mark)
{
    writeFile(lockFile, lockFileText(mark));
}

} // namespace quillora::test
