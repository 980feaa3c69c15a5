// The backup that a rewrite may keep, the host file's "photo1.bak", and
// putting it back.
#include "host/HostFile.h"
#include "linefile/Rewrite.h"
#include "support/Rewriters.h"
#include "support/TestSupport.h"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillora;
using namespace quillora::test;

namespace {

const std::string M = "\xAC"; // the record mark

void rewriteKeepingBackup(const std::string& target, FileServices& services = fileServices())
{
    rewriteFile(target, "t.tmp", upperCase, {}, services, {.backup = "t.bak", .whenRead = {}});
}

// Real file services on which no hard link can be made.
class NoLinks : public PosixFileServices {
public:
    explicit NoLinks(int error) : error_(error) {}
    int link(const std::string&, const std::string&) override { return error_; }

private:
    int error_;
};

// A host file of 13 records with bytes that an apply does not keep: a lone LF
// inside record 0, a missing CR LF and an end-of-file mark as its last byte.
std::string oldHost()
{
    std::string text = "r0\nstill r0" + M + "\r\n";
    for (int r = 1; r < 8; ++r)
        text += "r" + std::to_string(r) + M + "\r\n";
    text += std::string(224, 'h') + M + "\r\n0" + M + "\r\nr10" + M + "\r\nOld" + M + "\r\n";
    return text + "r12" + M + "\x1A";
}

Ticks allTicked()
{
    Ticks ticks;
    ticks.fill(true);
    return ticks;
}

} // namespace

TEST(RewriteBackup, keepsTheOldFileByAHardLinkForOneGeneration)
{
    ScratchDir dir;
    writeFile("t.txt", "one\n");
    const ino_t old = statOf("t.txt").st_ino;
    rewriteKeepingBackup("t.txt");
    EXPECT_EQ(readFile("t.txt"), "ONE\n\r\n");
    EXPECT_EQ(readFile("t.bak"), "one\n");
    EXPECT_EQ(statOf("t.bak").st_ino, old);

    writeFile("t.bak.tmp", "left by a crash");
    rewriteKeepingBackup("t.txt");
    EXPECT_EQ(readFile("t.bak"), "ONE\n\r\n"); // the previous backup is gone
    EXPECT_FALSE(fileExists("t.bak.tmp"));
    EXPECT_FALSE(fileExists("t.tmp"));
}

TEST(RewriteBackup, copiesTheOldFileWhereNoLinkCanBeMade)
{
    for (const int error : {EXDEV, EPERM, ENOTSUP, EMLINK}) {
        ScratchDir dir;
        writeFile("t.txt", "one\r\n\xE9\x1A tail");
        ::chmod("t.txt", 0640);
        NoLinks services(error);
        rewriteKeepingBackup("t.txt", services);
        EXPECT_EQ(readFile("t.txt"), "ONE\r\n\xE9\r\n") << error;
        EXPECT_EQ(readFile("t.bak"), "one\r\n\xE9\x1A tail") << error;
        EXPECT_EQ(statOf("t.bak").st_nlink, 1u);
        EXPECT_EQ(statOf("t.bak").st_mode & 07777, 0640u);
        EXPECT_FALSE(fileExists("t.bak.tmp"));
    }
}

TEST(RewriteBackup, aTargetOnAnotherFilesystemIsCopiedIntoTheBackup)
{
    ScratchDir dir;
    struct stat here = statOf("."), shm = statOf("/dev/shm");
    if (shm.st_ino == 0 || here.st_dev == shm.st_dev)
        GTEST_SKIP() << "no second filesystem at /dev/shm";
    const std::string other = "/dev/shm/quillora-backup-" + std::to_string(::getpid());
    std::filesystem::create_directory(other);
    writeFile(other + "/t.txt", "one\r\n");
    rewriteKeepingBackup(other + "/t.txt");
    EXPECT_EQ(readFile(other + "/t.txt"), "ONE\r\n");
    EXPECT_EQ(readFile("t.bak"), "one\r\n");
    EXPECT_FALSE(fileExists("t.bak.tmp"));
    std::filesystem::remove_all(other);
}

TEST(RewriteBackup, aBackupThatCannotBeKeptFailsTheRewriteAndChangesNothing)
{
    for (const int error : {EACCES, ENOSPC, EIO}) {
        ScratchDir dir;
        writeFile("t.txt", "one\r\n");
        writeFile("t.bak", "previous");
        NoLinks services(error);
        try {
            rewriteKeepingBackup("t.txt", services);
            ADD_FAILURE() << "no failure";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.what(), inOutMessage(errorCodeFromErrno(error)));
        }
        EXPECT_EQ(readFile("t.txt"), "one\r\n");
        EXPECT_EQ(readFile("t.bak"), "previous");
        EXPECT_FALSE(fileExists("t.tmp"));
        EXPECT_FALSE(fileExists("t.bak.tmp"));
    }
}

TEST(RestoreHost, putsBackTheFileThatTheLastApplyReplacedByteForByte)
{
    ScratchDir dir;
    std::filesystem::create_directory("APP");
    writeFile("APP/PHOTO1.ZAP", oldHost());
    applyToHost("First", allTicked());
    const std::string first = readFile("APP/PHOTO1.ZAP");
    EXPECT_EQ(readFile("photo1.bak"), oldHost());

    applyToHost("Second", Ticks{});
    EXPECT_EQ(readFile("photo1.bak"), first);
    restoreHost();
    EXPECT_EQ(readFile("APP/PHOTO1.ZAP"), first);
    restoreHost(); // the backup is kept: restoring again changes nothing
    EXPECT_EQ(readFile("APP/PHOTO1.ZAP"), first);
    EXPECT_EQ(readFile("photo1.bak"), first);

    writeFile("photo1.bak", oldHost());
    restoreHost();
    EXPECT_EQ(readFile("APP/PHOTO1.ZAP"), oldHost());
    EXPECT_FALSE(fileExists("photo1.tmp"));
}

TEST(RestoreHost, withoutABackupRefusesAndLeavesTheHostFileAlone)
{
    ScratchDir dir;
    std::filesystem::create_directory("APP");
    writeFile("APP/PHOTO1.ZAP", oldHost());
    try {
        restoreHost();
        ADD_FAILURE() << "restored";
    } catch (const RefusalError& e) {
        EXPECT_STREQ(e.what(), "There is no photo1.bak in the working directory: no apply has "
                               "kept a host file to restore");
    }
    EXPECT_EQ(readFile("APP/PHOTO1.ZAP"), oldHost());
    EXPECT_FALSE(fileExists("photo1.tmp"));
}

// Each file call of a restore is made to fail in turn, until none is left.
TEST(RestoreHost, aFailingFileCallIsReportedAndLeavesBothFilesAsTheyWere)
{
    ScratchDir dir;
    std::filesystem::create_directory("APP");
    const std::string current = "current" + M + "\r\n";
    FaultyFileServices counter;
    writeFile("APP/PHOTO1.ZAP", current);
    writeFile("photo1.bak", oldHost());
    restoreHost(counter);
    const int calls = counter.calls();
    for (int n = 1;; ++n) {
        SCOPED_TRACE(testing::Message() << "call " << n);
        writeFile("APP/PHOTO1.ZAP", current);
        FaultyFileServices faulty;
        faulty.failAt(n, EIO);
        try {
            restoreHost(faulty);
            EXPECT_EQ(faulty.faults(), 0);
            break;
        } catch (const EInOutError& e) {
            EXPECT_STREQ(e.what(), "Erreur E/S 1117");
        }
        // Only flushing the directory and releasing the old file come after the rename.
        EXPECT_EQ(readFile("APP/PHOTO1.ZAP"), n >= calls - 1 ? oldHost() : current);
        EXPECT_EQ(readFile("photo1.bak"), oldHost());
        EXPECT_FALSE(fileExists("photo1.tmp"));
    }
    EXPECT_EQ(readFile("APP/PHOTO1.ZAP"), oldHost());
}

// A cut between staging the backup and renaming it leaves photo1.bak.tmp.
TEST(RestoreHost, settlesABackupThatACutLeftStaged)
{
    const std::string earlier = wellFormedHost("Earlier");
    const std::string replaced = wellFormedHost("Replaced");
    const std::string current = wellFormedHost("Current");
    {
        // Staged and then the host file replaced: the staged file is the backup.
        ScratchDir dir;
        writeHostFile(current);
        writeFile("photo1.bak", earlier);
        writeFile("photo1.bak.tmp", replaced);
        restoreHost();
        EXPECT_EQ(readFile("APP/PHOTO1.ZAP"), replaced);
        EXPECT_EQ(readFile("photo1.bak"), replaced);
        EXPECT_FALSE(fileExists("photo1.bak.tmp"));
    }
    for (const bool linked : {true, false}) {
        // Staged, the host file not yet replaced: the staged file is the host file.
        ScratchDir dir;
        writeHostFile(current);
        writeFile("photo1.bak", earlier);
        if (linked)
            std::filesystem::create_hard_link("APP/PHOTO1.ZAP", "photo1.bak.tmp");
        else
            writeFile("photo1.bak.tmp", current);
        applyToHost("New", Ticks{});
        EXPECT_EQ(readFile("photo1.bak"), current) << linked;
        EXPECT_FALSE(fileExists("photo1.bak.tmp"));
    }
}
