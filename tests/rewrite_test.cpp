/*
 * Runs rewriteFile on real files: a target is written, rewritten through a named temporary, and
 * what is then on disk is compared with what is due. One callback receives each old line and
 * decides what is written in its place; an optional second one adds lines at the end. The later
 * tests disturb the rewrite with failing calls, SIGKILL, a full disk or a second process, and
 * expect a whole file, old or new, with no line lost.
 */
#include "linefile/Rewrite.h"
#include "support/Rewriters.h"
#include "support/TestSupport.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace quillora;
using namespace quillora::test;

namespace {

// Replaces the whole content of a file with the given lines.
void replaceWith(const std::string& target, const std::string& temporary, const std::string& body)
{
    // The line callback writes nothing, so every old line is dropped, and the end callback then
    // writes the body as the one line left. A body of 60'000 bytes thus gives a file of 60'002,
    // with its CR LF.
    rewriteFile(
        target, temporary, [](std::string_view, LineFile&) {},
        [&](LineFile& out) { out.writeLine(body); });
}

} // namespace

TEST(Rewrite, roundTripNormalisesEveryLineEndToCrLf)
{
    struct Case {
        std::string before;
        std::string after;
    };
    // A lone CR ends a line but a lone LF does not: "a\nb\n" is one unfinished line, which keeps
    // both LFs and gains a CR LF. Reading stops at 0x1A, so the "c" after it is lost. That literal
    // is split because "\x1Ac" would be read as one longer hex escape, and the case with a NUL
    // passes its length, 5, because a plain C string would end after "n".
    const Case cases[] = {
        {"", ""},
        {"a\r\nb\r\n", "a\r\nb\r\n"},
        {"a\rb", "a\r\nb\r\n"},
        {"a\nb\n", "a\nb\n\r\n"},
        {"a\r\n\r\n", "a\r\n\r\n"},
        {"a\r\nb\x1A"
         "c\r\n",
         "a\r\nb\r\n"},
        {std::string("n\0l\r\n", 5), std::string("n\0l\r\n", 5)},
        {std::string(1000, 'z'), std::string(1000, 'z') + "\r\n"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        writeFile("t.txt", c.before);
        rewriteFile("t.txt", "t.tmp", copyLines);
        EXPECT_EQ(readFile("t.txt"), c.after);
        EXPECT_FALSE(fileExists("t.tmp"));
    }
}

TEST(Rewrite, linesMayBeReplacedDroppedAndAddedAtTheEnd)
{
    ScratchDir dir;
    writeFile("t.txt", "keep\r\ndrop\r\ntwice\r\n");
    // What the callback does not write is gone, and what it writes twice appears twice: three
    // lines come in, "keep", "twice" and "twice" go out, and "end" follows once the old lines are
    // through.
    rewriteFile(
        "t.txt", "t.tmp",
        [](std::string_view line, LineFile& out) {
            if (line == "drop")
                return;
            out.writeLine(line);
            if (line == "twice")
                out.writeLine(line);
        },
        [](LineFile& out) { out.writeLine("end"); });
    EXPECT_EQ(readFile("t.txt"), "keep\r\ntwice\r\ntwice\r\nend\r\n");
}

TEST(Rewrite, keepsPermissionsAndSymbolicLinks)
{
    ScratchDir dir;
    std::filesystem::create_directory("real");
    writeFile("real/t.txt", "a\r\n");
    ::chmod("real/t.txt", 0640);
    std::filesystem::create_symlink("real/t.txt", "link.txt");
    // The target is named through the link. A rename over the link itself would turn it into a
    // regular file and leave real/t.txt with its old content, so both are checked.
    rewriteFile("link.txt", "t.tmp", upperCase);
    EXPECT_TRUE(std::filesystem::is_symlink("link.txt"));
    EXPECT_EQ(readFile("real/t.txt"), "A\r\n");
    struct stat st {};
    ::stat("real/t.txt", &st);
    // The mask strips the file type from st_mode and leaves the permission bits, to compare with
    // the 0640 set above.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(Rewrite, aMissingTargetFailsAndLeavesNoTemporary)
{
    ScratchDir dir;
    try {
        rewriteFile("t.txt", "t.tmp", copyLines);
        ADD_FAILURE();
    } catch (const EInOutError& e) {
        EXPECT_STREQ(e.what(), "Fichier introuvable");
    }
    EXPECT_FALSE(fileExists("t.tmp"));
}

TEST(Rewrite, aTemporaryOnAnotherFilesystemGoesBesideTheTarget)
{
    ScratchDir dir;
    struct stat here {
    }, shm{};
    // Equal device numbers mean one filesystem, where the test would show nothing: a rename cannot
    // cross from one filesystem to another, and that is the case wanted here.
    if (::stat(".", &here) != 0 || ::stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev)
        GTEST_SKIP() << "no second filesystem at /dev/shm";
    const std::string other = "/dev/shm/quillora-rewrite-" + std::to_string(::getpid());
    std::filesystem::create_directory(other);
    writeFile(other + "/t.txt", "a\r\n");
    FaultyFileServices services; // counts nothing here; the real calls
    // The temporary is given without a directory, so taken literally it would lie in the scratch
    // directory, on the wrong filesystem for a rename. Afterwards it must be in neither place.
    rewriteFile(other + "/t.txt", "t.tmp", upperCase, {}, services);
    EXPECT_EQ(readFile(other + "/t.txt"), "A\r\n");
    EXPECT_FALSE(fileExists("t.tmp"));
    EXPECT_FALSE(fileExists(other + "/t.tmp"));
    std::filesystem::remove_all(other);
}

// Every file call of a rewrite is made to fail in turn, once and for good.
TEST(Rewrite, anyFailingCallIsReportedAndLosesNothing)
{
    ScratchDir dir;
    const std::string before = "one\r\ntwo\r\n" + std::string(70'000, 'x') + "\r\n";
    const std::string after = "ONE\r\nTWO\r\n" + std::string(70'000, 'X') + "\r\n";

    FaultyFileServices counter;
    writeFile("t.txt", before);
    rewriteFile("t.txt", "t.tmp", upperCase, {}, counter);
    const int calls = counter.calls();
    // A count this low would mean that the calls do not pass through the services given, and the
    // sweep below would end almost at once.
    ASSERT_GT(calls, 10);

    // Taken after a clean run, as the level to which each failed rewrite must return.
    const int descriptors = openDescriptorCount();
    for (const int error : {EIO, ENOSPC, EACCES}) {
        for (const bool persistent : {false, true}) {
            // There is no upper bound because a run in which no fault fired shows that n has
            // passed the last call. That run must succeed, and it ends the loop.
            for (int n = 1;; ++n) {
                writeFile("t.txt", before);
                // A lock file whose removal failed is taken over by the next
                // rewrite, unless that one fails too: each call starts afresh.
                std::filesystem::remove("t.txt.quillora-lock");
                FaultyFileServices faulty;
                faulty.failAt(n, error, persistent);
                // The two flags tell three outcomes apart: EInOutError means the old content
                // stands, IncompleteChangeError means the new content is in place though a later
                // step failed, and no exception despite a fault means that the new content is in
                // place too.
                bool failed = false;
                bool tookEffect = false;
                const std::string message = inOutMessage(errorCodeFromErrno(error));
                try {
                    rewriteFile("t.txt", "t.tmp", upperCase, {}, faulty);
                } catch (const EInOutError& e) {
                    failed = true;
                    EXPECT_EQ(e.what(), message) << n;
                } catch (const IncompleteChangeError& e) {
                    failed = tookEffect = true;
                    EXPECT_TRUE(std::string(e.what()).starts_with("t.txt was replaced, but "))
                        << e.what();
                    EXPECT_TRUE(std::string(e.what()).ends_with(message)) << e.what();
                }
                SCOPED_TRACE(testing::Message() << "errno " << error << " call " << n
                                                << (persistent ? " persistent" : " once"));
                if (faulty.faults() == 0) {
                    EXPECT_FALSE(failed);
                    EXPECT_EQ(readFile("t.txt"), after);
                    break;
                }
                // A failure says whether the change took effect; a call whose
                // failure changes nothing (watching for writers, locking the
                // lock file, removing it) goes unreported.
                EXPECT_EQ(readFile("t.txt"), failed && !tookEffect ? before : after);
                // What an exchange took out stays where its removal failed.
                if (fileExists("t.tmp")) {
                    // A temporary left behind may hold only the old content, never a half-written
                    // new one. It is removed so that the next n starts without it.
                    EXPECT_EQ(readFile("t.tmp"), before);
                    std::filesystem::remove("t.tmp");
                }
                EXPECT_EQ(openDescriptorCount(), descriptors);
            }
        }
    }
}

TEST(Rewrite, aKilledRewriteLeavesTheOldOrTheNewFileWhole)
{
    ScratchDir dir;
    // The bodies differ in both letter and length, so a truncated or mixed file equals neither.
    const std::string a(60'000, 'a');
    const std::string b(90'000, 'b');
    writeFile("t.txt", a + "\r\n");
    std::mt19937 random(20261215);
    std::uniform_int_distribution<int> delay(0, 4000);
    for (int round = 0; round < 1000; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child rewrites until it is killed and never leaves this loop. Nothing is tidied
            // between rounds, so the next child must cope with whatever the kill left.
            for (int i = 0;; ++i)
                replaceWith("t.txt", "t.tmp", i % 2 == 0 ? b : a);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // The child has been reaped by now, so nothing writes while the file is read.
        const std::string now = readFile("t.txt");
        ASSERT_TRUE(now == a + "\r\n" || now == b + "\r\n") << "round " << round;
    }
}

TEST(Rewrite, aFullDiskIsReportedAndTheTargetKept)
{
    ScratchDir dir;
    std::filesystem::create_directory("small");
    // Mounting needs privileges, hence the skip. The 64 KiB hold the old file of 20'002 bytes but
    // not the new one of 100'002, so the write must run out of space.
    if (::mount("tmpfs", "small", "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
    writeFile("small/t.txt", std::string(20'000, 'o') + "\r\n");
    try {
        replaceWith("small/t.txt", "t.tmp", std::string(100'000, 'n'));
        ADD_FAILURE() << "a full disk went unnoticed";
    } catch (const EInOutError& e) {
        EXPECT_STREQ(e.what(), "Erreur E/S 112");
    }
    EXPECT_EQ(readFile("small/t.txt"), std::string(20'000, 'o') + "\r\n");
    EXPECT_FALSE(fileExists("small/t.tmp"));
    EXPECT_FALSE(fileExists("t.tmp"));
    ::umount("small");
}

TEST(Rewrite, concurrentSavesFromTwoProcessesLoseNothing)
{
    ScratchDir dir;
    writeFile("t.txt", "");
    constexpr int kLines = 1000;
    pid_t children[2];
    for (int p = 0; p < 2; ++p) {
        children[p] = ::fork();
        ASSERT_GE(children[p], 0);
        if (children[p] != 0)
            continue;
        for (int i = 0; i < kLines; ++i) {
            const std::string mine = std::to_string(p) + "-" + std::to_string(i);
            // Only a sharing violation is tried again, with the same line. Any other EInOutError
            // ends the child with status 1, which the parent checks. A retry after a rewrite that
            // had taken effect would add the line twice, and the counts at the end would show it.
            for (;;) {
                try {
                    // Each save copies all the lines present and adds one, so two saves that
                    // overlapped would lose the line of whichever finished first.
                    rewriteFile("t.txt", "t.tmp", copyLines,
                                [&](LineFile& out) { out.writeLine(mine); });
                    break;
                } catch (const EInOutError& e) {
                    if (e.code() != kSharingViolation)
                        ::_exit(1);
                    std::this_thread::yield();
                }
            }
        }
        ::_exit(0);
    }
    for (const pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // A multiset keeps duplicates. A total of 2000 together with a count of 1 for each expected
    // line rules out lost, doubled and foreign lines alike.
    std::multiset<std::string> lines;
    LineFile file;
    file.openRead("t.txt");
    while (!file.atEnd())
        lines.insert(file.readLine());
    file.close();
    EXPECT_EQ(lines.size(), 2u * kLines);
    for (int p = 0; p < 2; ++p)
        for (int i = 0; i < kLines; ++i)
            EXPECT_EQ(lines.count(std::to_string(p) + "-" + std::to_string(i)), 1u);
}
