// The backup that a rewrite may keep, the host file's "photo1.bak", and
// putting it back.
#include "host/HostFile.h"
#include "linefile/Rewrite.h"
#include "support/Rewriters.h"
#include "support/TestSupport.h"

#include <cerrno>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillora;
using namespace quillora::test;

namespace {

const std::string M = "\xAC"; // the record mark

void rewriteKeepingBackup(const std::string& target, FileServices& services = fileServices())
{
    rewriteFile(target, "t.tmp", upperCase, {}, services,
                {.backup = "t.bak", .whenRead = {}, .outcome = {}});
}

// Real file services on which no hard link can be made.
// Every link fails with `error`; with Only::Backup, only the backup's: the
// lock file is still linked into place.
class NoLinks : public ForwardingFileServices {
public:
    enum class Only { All, Backup };
    explicit NoLinks(int error, Only only = Only::All) : error_(error), only_(only) {}
    int link(const Place& from, const Place& to) override
    {
        if (only_ == Only::Backup && to.name.find(".quillora-lock") != std::string::npos)
            return ForwardingFileServices::link(from, to);
        return error_;
    }

private:
    int error_;
    Only only_;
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

    writeFile("t.bak.quillora-old", "left by a crash");
    rewriteKeepingBackup("t.txt");
    EXPECT_EQ(readFile("t.bak"), "ONE\n\r\n"); // the previous backup is gone
    EXPECT_FALSE(fileExists("t.bak.quillora-old"));
    EXPECT_FALSE(fileExists("t.tmp"));
}

TEST(RewriteBackup, copiesTheOldFileWhereNoLinkCanBeMade)
{
    for (const int error : {EXDEV, EPERM, ENOTSUP, EMLINK, ENOSYS, EIO}) {
        ScratchDir dir;
        writeFile("t.txt", "one\r\n\xE9\x1A tail");
        ::chmod("t.txt", 0640);
        NoLinks services(error);
        rewriteKeepingBackup("t.txt", services);
        EXPECT_EQ(readFile("t.txt"), "ONE\r\n\xE9\r\n") << error;
        EXPECT_EQ(readFile("t.bak"), "one\r\n\xE9\x1A tail") << error;
        EXPECT_EQ(statOf("t.bak").st_nlink, 1u);
        EXPECT_EQ(statOf("t.bak").st_mode & 07777, 0640u);
        EXPECT_FALSE(fileExists("t.bak.quillora-old"));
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
    EXPECT_FALSE(fileExists("t.bak.quillora-old"));
    std::filesystem::remove_all(other);
}

TEST(RewriteBackup, aBackupThatCannotBeKeptFailsTheRewriteAndChangesNothing)
{
    for (const int error : {EACCES, ENOSPC}) {
        ScratchDir dir;
        writeFile("t.txt", "one\r\n");
        writeFile("t.bak", "previous");
        NoLinks services(error, NoLinks::Only::Backup);
        try {
            rewriteKeepingBackup("t.txt", services);
            ADD_FAILURE() << "no failure";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.what(), inOutMessage(errorCodeFromErrno(error)));
        }
        EXPECT_EQ(readFile("t.txt"), "one\r\n");
        EXPECT_EQ(readFile("t.bak"), "previous");
        EXPECT_FALSE(fileExists("t.tmp"));
        EXPECT_FALSE(fileExists("t.bak.quillora-old"));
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
    for (int n = 1; n <= counter.calls(); ++n) {
        SCOPED_TRACE(testing::Message() << "call " << n);
        std::filesystem::remove("APP/PHOTO1.ZAP");
        std::filesystem::remove("APP/PHOTO1.ZAP.quillora-lock");
        writeFile("APP/PHOTO1.ZAP", current);
        FaultyFileServices faulty;
        faulty.failAt(n, EIO);
        bool tookEffect = true;
        try {
            restoreHost(faulty);
        } catch (const EInOutError& e) {
            EXPECT_STREQ(e.what(), "Erreur E/S 1117");
            tookEffect = false;
        } catch (const IncompleteChangeError& e) {
            EXPECT_STREQ(e.what(), "APP/PHOTO1.ZAP was replaced, but the change could not be "
                                   "flushed to disk: Erreur E/S 1117");
        }
        EXPECT_EQ(readFile("APP/PHOTO1.ZAP"), tookEffect ? oldHost() : current);
        EXPECT_EQ(readFile("photo1.bak"), oldHost());
        EXPECT_FALSE(fileExists("photo1.tmp"));
    }
}

namespace {

// Real file services on which the staged backup cannot become the backup:
// the apply replaces the host file, then fails.
class StagingStays : public ForwardingFileServices {
public:
    int rename(const Place& from, const Place& to) override
    {
        if (from.name.ends_with(".quillora-old"))
            return EBUSY;
        return ForwardingFileServices::rename(from, to);
    }
};

} // namespace

TEST(ApplyToHost, aBackupThatCannotBeKeptAfterTheReplaceIsToldWithTheChange)
{
    ScratchDir dir;
    writeHostFile(wellFormedHost("Current"));
    writeFile("photo1.bak", wellFormedHost("Earlier"));
    StagingStays services;
    try {
        applyToHost("Studio", Ticks{}, services);
        ADD_FAILURE() << "no failure";
    } catch (const IncompleteChangeError& e) {
        EXPECT_STREQ(e.what(), "APP/PHOTO1.ZAP now holds \"Studio\", but the replaced file could "
                               "not be kept as photo1.bak: Erreur E/S 170");
    }
    EXPECT_EQ(readAppliedNames(), std::vector<std::string>{"Studio"});
    EXPECT_EQ(readFile("photo1.bak"), wellFormedHost("Earlier"));
    // The next apply or restore makes the staged file the backup.
    restoreHost();
    EXPECT_EQ(readFile("APP/PHOTO1.ZAP"), wellFormedHost("Current"));
    EXPECT_EQ(readFile("photo1.bak"), wellFormedHost("Current"));
}

// What an apply left staged becomes the backup only where its record proves
// that the host file is the very file that the apply put in place.
TEST(RestoreHost, settlesAStagedBackupOnlyOnItsRecord)
{
    const std::string earlier = wellFormedHost("Earlier");
    const std::string current = wellFormedHost("Current");
    enum class After { Nothing, HostChanged, RecordNotMine, StagingSwapped };
    for (const After after :
         {After::Nothing, After::HostChanged, After::RecordNotMine, After::StagingSwapped}) {
        SCOPED_TRACE(static_cast<int>(after));
        ScratchDir dir;
        writeHostFile(current);
        writeFile("photo1.bak", earlier);
        StagingStays services;
        EXPECT_THROW(applyToHost("Studio", Ticks{}, services), IncompleteChangeError);
        ASSERT_TRUE(fileExists("photo1.bak.quillora-old"));
        ASSERT_TRUE(fileExists("photo1.bak.quillora-new"));
        if (after == After::HostChanged) { // the host application wrote its file since
            std::filesystem::remove("APP/PHOTO1.ZAP");
            writeFile("APP/PHOTO1.ZAP", wellFormedHost("Host's own"));
        } else if (after == After::RecordNotMine) {
            ASSERT_EQ(::chown("photo1.bak.quillora-new", 4321, 4321), 0);
        } else if (after == After::StagingSwapped) { // another file put in its place
            std::filesystem::remove("photo1.bak.quillora-old");
            writeFile("photo1.bak.quillora-old", wellFormedHost("Planted"));
        }
        restoreHost();
        EXPECT_EQ(readFile("photo1.bak"), after == After::Nothing ? current : earlier);
        EXPECT_EQ(readFile("APP/PHOTO1.ZAP"), readFile("photo1.bak"));
        for (const char* left : {"photo1.bak.quillora-old", "photo1.bak.quillora-new"})
            EXPECT_FALSE(fileExists(left)) << left;
    }
    for (const bool linked : {true, false}) {
        // Staged, the host file not yet replaced, nothing recorded: dropped.
        ScratchDir dir;
        writeHostFile(current);
        writeFile("photo1.bak", earlier);
        if (linked)
            std::filesystem::create_hard_link("APP/PHOTO1.ZAP", "photo1.bak.quillora-old");
        else
            writeFile("photo1.bak.quillora-old", current);
        applyToHost("New", Ticks{});
        EXPECT_EQ(readFile("photo1.bak"), current) << linked;
        EXPECT_FALSE(fileExists("photo1.bak.quillora-old"));
    }
}

TEST(ApplyToHost, aDirectoryAtTheBackupsNameIsRefusedBeforeAnythingChanges)
{
    ScratchDir dir;
    writeHostFile(wellFormedHost("Current"));
    std::filesystem::create_directory("photo1.bak");
    for (const auto& change : {std::function<void()>([] { applyToHost("New", Ticks{}); }),
                               std::function<void()>([] { restoreHost(); })}) {
        try {
            change();
            ADD_FAILURE() << "went on";
        } catch (const RefusalError& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with("photo1.bak is a directory, where "
                                                          "Quillora keeps the file that the last "
                                                          "change replaced"))
                << e.what();
        }
        EXPECT_EQ(readFile("APP/PHOTO1.ZAP"), wellFormedHost("Current"));
        EXPECT_FALSE(fileExists("photo1.tmp"));
    }
}
