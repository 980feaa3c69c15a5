// The backup that a rewrite may keep, the host file's "photo1.bak", and
// putting it back.
#include "host/HostFile.h"
#include "linefile/OwnerRule.h"
#include "linefile/Rewrite.h"
#include "store/ConfigStore.h"
#include "support/Rewriters.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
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

// The names of the backup's family (staging, record, copy) left in the
// working directory.
std::vector<std::string> leftoversOf(const std::string& backup)
{
    return namesStartingWith(backup + ".");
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

    // An unfinished copy goes, as does a staging that no record names where it
    // holds the target's bytes; one that holds other bytes is kept, refused once.
    writeFile("t.bak.quillora-part.1", "left by a crash");
    writeFile("t.bak.quillora-old.2", "ONE\n\r\n");
    writeFile("t.bak.quillora-old.3", "left by a crash after its record was lost");
    EXPECT_THROW(rewriteKeepingBackup("t.txt"), RefusalError);
    const std::vector<std::string> kept = namesStartingWith("t.bak.kept-");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(readFile(kept[0]), "left by a crash after its record was lost");
    rewriteKeepingBackup("t.txt");
    EXPECT_EQ(readFile("t.bak"), "ONE\n\r\n"); // the previous backup is gone
    EXPECT_EQ(leftoversOf("t.bak"), kept);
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
        EXPECT_TRUE(leftoversOf("t.bak").empty());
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
    EXPECT_TRUE(leftoversOf("t.bak").empty());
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
        EXPECT_TRUE(leftoversOf("t.bak").empty());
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
            EXPECT_EQ(e.code(), 1117);
            EXPECT_EQ(e.path(), "APP/PHOTO1.ZAP");
        }
        EXPECT_EQ(readFile("APP/PHOTO1.ZAP"), tookEffect ? oldHost() : current);
        EXPECT_EQ(readFile("photo1.bak"), oldHost());
        // The file exchanged out stays where its removal failed; it is the one replaced.
        if (fileExists("photo1.tmp")) {
            EXPECT_EQ(readFile("photo1.tmp"), current);
        }
    }
}

namespace {

// Real file services on which the staged backup cannot become the backup:
// the apply replaces the host file, then fails.
class StagingStays : public ForwardingFileServices {
public:
    int rename(const Place& from, const Place& to) override
    {
        if (from.name.find(".quillora-old.") != std::string::npos)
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

// What an apply cut between the replace and the promotion left: the staging
// becomes the backup where the host file holds what the apply wrote, judged by
// what the files hold (a remount or another mount numbers them anew); it is
// dropped where the host file still holds what it held; anything else keeps
// it under a name of its own, and another user's is left to that user.
TEST(RestoreHost, settlesAStagedBackupByWhatTheFilesHold)
{
    const std::string earlier = wellFormedHost("Earlier");
    const std::string current = wellFormedHost("Current");
    const auto copyAnew = [](const std::string& path) { // new inode, same bytes and time
        const std::string bytes = readFile(path);
        std::filesystem::remove(path);
        writeFile(path, bytes);
    };
    enum class After { Nothing, Remounted, NotReplaced, HostChanged, NotMine };
    struct Case {
        After after;
        const char* refusal; // the start of restore's refusal, if it refuses
        const char* backup;  // what photo1.bak then holds: "current", "earlier"
    };
    const Case cases[] = {
        {After::Nothing, nullptr, "current"},
        {After::Remounted, nullptr, "current"},
        {After::NotReplaced, nullptr, "earlier"},
        {After::HostChanged, "An interrupted apply left photo1.bak.quillora-old.", "earlier"},
        {After::NotMine, "An apply of ", "earlier"},
    };
    for (const bool first : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << static_cast<int>(c.after) << " first " << first);
            if (c.after == After::NotMine && ::geteuid() != 0)
                continue; // giving a file away needs root
            ScratchDir dir;
            writeHostFile(current);
            if (!first)
                writeFile("photo1.bak", earlier);
            StagingStays services;
            EXPECT_THROW(applyToHost("Studio", Ticks{}, services), IncompleteChangeError);
            const std::vector<std::string> left = leftoversOf("photo1.bak");
            ASSERT_EQ(left.size(), 2u);
            const std::string record = left[0], staging = left[1];
            if (c.after == After::Remounted) {
                copyAnew("APP/PHOTO1.ZAP");
                copyAnew(staging);
            } else if (c.after == After::NotReplaced) { // as if cut before the replace
                std::filesystem::remove("APP/PHOTO1.ZAP");
                writeFile("APP/PHOTO1.ZAP", current);
            } else if (c.after == After::HostChanged) { // the host application saved since
                std::filesystem::remove("APP/PHOTO1.ZAP");
                writeFile("APP/PHOTO1.ZAP", wellFormedHost("Host's own"));
            } else if (c.after == After::NotMine) {
                ASSERT_EQ(::chown(record.c_str(), 4321, 4321), 0);
            }
            const std::string host = readFile("APP/PHOTO1.ZAP");
            // Dropped, the staging leaves no backup after a first apply.
            const char* refusal =
                first && c.after == After::NotReplaced ? "There is no photo1.bak" : c.refusal;
            try {
                restoreHost();
                EXPECT_EQ(refusal, nullptr) << "restored";
                EXPECT_EQ(readFile("APP/PHOTO1.ZAP"), readFile("photo1.bak"));
                EXPECT_TRUE(leftoversOf("photo1.bak").empty());
            } catch (const RefusalError& e) {
                ASSERT_NE(refusal, nullptr) << e.what();
                EXPECT_TRUE(std::string(e.what()).starts_with(refusal)) << e.what();
                EXPECT_EQ(readFile("APP/PHOTO1.ZAP"), host); // nothing put back
            }
            const std::string wanted = std::string(c.backup) == "current" ? current : earlier;
            if (first && std::string(c.backup) == "earlier")
                EXPECT_FALSE(fileExists("photo1.bak"));
            else
                EXPECT_EQ(readFile("photo1.bak"), wanted);
            if (c.after == After::HostChanged) {
                // Kept whole under a name of its own, which nothing removes.
                const std::vector<std::string> kept = leftoversOf("photo1.bak");
                ASSERT_EQ(kept.size(), 1u);
                EXPECT_TRUE(kept[0].starts_with("photo1.bak.kept-")) << kept[0];
                EXPECT_EQ(readFile(kept[0]), current);
            }
            if (c.after == After::NotMine) { // left as it was, to its user
                EXPECT_EQ(leftoversOf("photo1.bak"), left);
            }
        }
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

namespace {

// The host application saving while an apply or a restore runs: by renaming
// its own new file over the host file, at the moment `when` says, or opening
// the host file for writing once Quillora has exchanged it; on a file system
// that exchanges no names where `exchanges` is false.
class HostApplication : public ForwardingFileServices {
public:
    enum class When { AfterReading, JustBeforeTheExchange, OpensOnceExchanged };
    HostApplication(When when, bool exchanges) : when_(when), exchanges_(exchanges) {}

    int writerCame(int fd, bool& came) override
    {
        if (when_ == When::AfterReading)
            saveByRename();
        const int error = ForwardingFileServices::writerCame(fd, came);
        came = came || (when_ == When::OpensOnceExchanged && exchanged_);
        return error;
    }
    int exchange(const Place& one, const Place& other) override
    {
        if (!exchanges_)
            return EINVAL;
        if (exchanged_ && (failsBack || cutAfterTheExchange))
            return EIO;
        if (acrossMounts && one.directory != other.directory)
            return EXDEV;
        if (when_ == When::JustBeforeTheExchange)
            saveByRename();
        exchanged_ = true;
        return ForwardingFileServices::exchange(one, other);
    }
    bool failsBack = false; // the exchange back fails
    // The working directory and APP are two mounts of one file system (a bind
    // mount): an exchange between them fails with EXDEV.
    bool acrossMounts = false;
    // Quillora is cut off once it has exchanged: no later call of its own
    // changes anything (its lock, the only other live thing, aside).
    bool cutAfterTheExchange = false;
    int identifyLink(const Place& place, FileIdentity& identity) override
    {
        return cut(place) ? EIO : ForwardingFileServices::identifyLink(place, identity);
    }
    int rename(const Place& from, const Place& to) override
    {
        return cut(from) ? EIO : ForwardingFileServices::rename(from, to);
    }
    int remove(const Place& place) override
    {
        return cut(place) ? EIO : ForwardingFileServices::remove(place);
    }

private:
    bool cut(const Place& place) const
    {
        return cutAfterTheExchange && exchanged_ &&
               place.name.find(".quillora-lock") == std::string::npos;
    }
    void saveByRename()
    {
        if (saved_)
            return;
        saved_ = true;
        writeFile("APP/PHOTO1.NEW", wellFormedHost("Host's own"));
        std::filesystem::rename("APP/PHOTO1.NEW", "APP/PHOTO1.ZAP");
    }

    When when_;
    bool exchanges_;
    bool saved_ = false;
    bool exchanged_ = false;
};

} // namespace

// What the host application saves while Quillora runs is never overwritten:
// the apply or restore is refused with code 32, and changes nothing.
TEST(ApplyToHost, neverReplacesWhatTheHostApplicationSavedMeanwhile)
{
    using When = HostApplication::When;
    struct Case {
        When when;
        bool exchanges;
        const char* detail;
    };
    const Case cases[] = {
        {When::AfterReading, true, "another program replaced it meanwhile"},
        {When::AfterReading, false, "another program replaced it meanwhile"},
        {When::JustBeforeTheExchange, true, "another program replaced it meanwhile"},
        {When::OpensOnceExchanged, true, "another program opened it for writing"},
    };
    for (const bool restoring : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << static_cast<int>(c.when) << " exchanges "
                                            << c.exchanges << " restoring " << restoring);
            ScratchDir dir;
            writeHostFile(wellFormedHost("Current"));
            writeFile("photo1.bak", wellFormedHost("Earlier"));
            HostApplication host(c.when, c.exchanges);
            try {
                if (restoring)
                    restoreHost(host);
                else
                    applyToHost("Studio", Ticks{}, host);
                ADD_FAILURE() << "replaced";
            } catch (const EInOutError& e) {
                EXPECT_EQ(e.code(), kSharingViolation);
                EXPECT_EQ(e.path(), "APP/PHOTO1.ZAP");
                EXPECT_EQ(e.detail(), c.detail);
            }
            const std::string expected = c.when == When::OpensOnceExchanged
                                             ? wellFormedHost("Current")
                                             : wellFormedHost("Host's own");
            EXPECT_EQ(readFile("APP/PHOTO1.ZAP"), expected);
            EXPECT_EQ(readFile("photo1.bak"), wellFormedHost("Earlier"));
            EXPECT_FALSE(fileExists("photo1.tmp"));
            EXPECT_TRUE(leftoversOf("photo1.bak").empty());
        }
    }
}

namespace {

// Real file services that show the owners a case asks for: of the directory,
// of the host file... and of a file just made (the probe of a file system
// that may show one owner for every file).
class ShownOwners : public ForwardingFileServices {
public:
    ShownOwners(uid_t directory, uid_t made) : directory_(directory), made_(made) {}
    int identifyPath(const Place& place, FileIdentity& identity) override
    {
        const int error = ForwardingFileServices::identifyPath(place, identity);
        if (S_ISDIR(identity.mode))
            identity.owner = directory_;
        return error;
    }
    int identify(int fd, FileIdentity& identity) override
    {
        const int error = ForwardingFileServices::identify(fd, identity);
        identity.owner = made_;
        return error;
    }

private:
    uid_t directory_, made_;
};

} // namespace

// Whose backup Quillora takes: the caller's, the host file's owner's, or
// anyone's where the file system shows one owner for every file.
TEST(OwnerRule, trustsTheCallerTheHostFilesOwnerAndAVolumeWithoutOwners)
{
    const uid_t me = fileServices().self().user;
    const uid_t other = me + 1, third = me + 2;
    struct Case {
        const char* what;
        uid_t file;
        std::optional<uid_t> host;
        uid_t directory, made;
        bool trusted;
    };
    const Case cases[] = {
        {"the caller's", me, other, other, me, true},
        {"the host file's owner's", other, other, me, me, true},
        {"another user's", other, third, me, me, false},
        {"one owner shown for every file", other, std::nullopt, other, other, true},
        {"the directory another's, owners kept", other, std::nullopt, other, me, false},
        {"a new file shown as nobody (root squashed)", 65534, third, third, 65534, false},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        ShownOwners services(c.directory, c.made);
        OwnerRule rule(services, Place("."), "probe", c.host);
        EXPECT_EQ(rule.trusts(c.file), c.trusted) << c.what;
        EXPECT_TRUE(namesStartingWith("probe").empty()) << c.what;
    }
}

// Root applying for the owner of a host file (sudo, Ansible's become) leaves a
// backup that the owner may restore.
TEST(RestoreHost, theOwnerRestoresWhatRootApplied)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    for (const bool links : {true, false}) {
        ScratchDir dir;
        writeHostFile(wellFormedHost("Current"));
        for (const auto& entry : std::filesystem::recursive_directory_iterator("."))
            ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0);
        ASSERT_EQ(::lchown(".", 65534, 65534), 0);
        NoLinks noLinks(EPERM, NoLinks::Only::Backup);
        FileServices& services = links ? fileServices() : noLinks;
        applyToHost("First", Ticks{}, services);
        const std::string first = readFile("APP/PHOTO1.ZAP");
        applyToHost("Second", allTicked(), services);
        EXPECT_EQ(statOf("photo1.bak").st_uid, 65534u) << links;
        EXPECT_EQ(statOf("APP/PHOTO1.ZAP").st_uid, 65534u) << links;
        runAsAnotherUser([&] { restoreHost(); }, HandOver::Nothing);
        EXPECT_EQ(readFile("APP/PHOTO1.ZAP"), first) << links;
    }
}

// Where the host application's save, taken out by the exchange, cannot be
// exchanged back, it is moved to a name of its own that no later run removes,
// and the message names it.
TEST(ApplyToHost, aSaveThatCannotBePutBackIsKeptAndNamed)
{
    ScratchDir dir;
    writeHostFile(wellFormedHost("Current"));
    HostApplication host(HostApplication::When::JustBeforeTheExchange, true);
    host.failsBack = true;
    try {
        applyToHost("Studio", Ticks{}, host);
        ADD_FAILURE() << "no failure";
    } catch (const IncompleteChangeError& e) {
        EXPECT_TRUE(e.path().starts_with("APP/PHOTO1.ZAP.kept-")) << e.path();
        EXPECT_NE(std::string(e.what()).find("it is now " + e.path()), std::string::npos)
            << e.what();
        EXPECT_EQ(readFile(e.path()), wellFormedHost("Host's own"));
        applyToHost("Studio", Ticks{});
        EXPECT_EQ(readFile(e.path()), wellFormedHost("Host's own"));
    }
}

// An apply cut off between its exchange and the check of what came out, which
// was the host application's save: the next run puts that save back before
// anything else, and it becomes the backup of the apply that follows.
// Across two mounts (EXDEV) the exchange is made from a copy beside the host
// file, which then holds the save.
TEST(ApplyToHost, aSaveTakenOutByACutApplyIsPutBackByTheNextRun)
{
    for (const bool acrossMounts : {false, true}) {
        SCOPED_TRACE(acrossMounts ? "across two mounts" : "one mount");
        ScratchDir dir;
        writeHostFile(wellFormedHost("Current"));
        writeFile("photo1.bak", wellFormedHost("Earlier"));
        HostApplication host(HostApplication::When::JustBeforeTheExchange, true);
        host.cutAfterTheExchange = true;
        host.acrossMounts = acrossMounts;
        EXPECT_THROW(applyToHost("Studio", Ticks{}, host), IncompleteChangeError);
        const std::string taken = acrossMounts ? "APP/PHOTO1.ZAP.quillora-tmp" : "photo1.tmp";
        ASSERT_EQ(readFile(taken), wellFormedHost("Host's own"));
        applyToHost("Studio", Ticks{});
        EXPECT_EQ(readFile("photo1.bak"), wellFormedHost("Host's own"));
        EXPECT_FALSE(fileExists("photo1.tmp"));
        EXPECT_FALSE(fileExists("APP/PHOTO1.ZAP.quillora-tmp"));
        EXPECT_TRUE(leftoversOf("photo1.bak").empty());
    }
}

namespace {

// Another user who may write the working directory puts a file of theirs at
// the temporary name just before the next run exchanges it back.
class SwapsTheTemporary : public ForwardingFileServices {
public:
    int exchange(const Place& one, const Place& other) override
    {
        if (!swapped_) {
            swapped_ = true;
            writeFile("planted", wellFormedHost("Planted"));
            std::filesystem::rename("planted", "photo1.tmp");
        }
        return ForwardingFileServices::exchange(one, other);
    }

private:
    bool swapped_ = false;
};

} // namespace

// Only the file judged at the temporary name goes back into the host file: one
// swapped in there since is exchanged back out, and the run refused (32).
TEST(ApplyToHost, aFileSwappedInAtTheTemporaryNeverReachesTheHostFile)
{
    ScratchDir dir;
    writeHostFile(wellFormedHost("Current"));
    HostApplication host(HostApplication::When::JustBeforeTheExchange, true);
    host.cutAfterTheExchange = true;
    EXPECT_THROW(applyToHost("Studio", Ticks{}, host), IncompleteChangeError);
    const std::string applied = readFile("APP/PHOTO1.ZAP");
    SwapsTheTemporary swapping;
    try {
        applyToHost("Studio", Ticks{}, swapping);
        ADD_FAILURE() << "applied";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.code(), kSharingViolation) << e.what();
    }
    EXPECT_EQ(readFile("APP/PHOTO1.ZAP"), applied);
    EXPECT_EQ(readFile("photo1.tmp"), wellFormedHost("Planted"));
}

namespace {

// A share seen through a mount that shows times by the second and keeps the
// attributes it saw (sshfs): no lease watches the host file, and the host
// application writes its file in place, same size, just before Quillora's
// rename, which no look at the file can see.
class WritesInPlaceUnseen : public ForwardingFileServices {
public:
    bool sharedOverANetwork(int) override { return true; }
    int exchange(const Place&, const Place&) override { return EINVAL; }
    // Quillora is cut off once it has renamed: no later call of its own
    // changes anything (its lock aside).
    bool cutAfterTheRename = false;
    int remove(const Place& place) override
    {
        return cut(place) ? EIO : ForwardingFileServices::remove(place);
    }
    int identifyLink(const Place& place, FileIdentity& identity) override
    {
        return cut(place) ? EIO : ForwardingFileServices::identifyLink(place, identity);
    }
    int open(const Place& place, OpenMode how, int& fd, mode_t mode) override
    {
        return cut(place) ? EIO : ForwardingFileServices::open(place, how, fd, mode);
    }
    int rename(const Place& from, const Place& to) override
    {
        if (cut(from))
            return EIO;
        if (to.name == "PHOTO1.ZAP" && !written_) {
            written_ = true;
            const struct stat before = statOf("APP/PHOTO1.ZAP");
            const std::string save = wellFormedHost("Hosts!!");
            const int fd = ::open("APP/PHOTO1.ZAP", O_WRONLY | O_CLOEXEC);
            EXPECT_EQ(::pwrite(fd, save.data(), save.size(), 0), static_cast<ssize_t>(save.size()));
            const struct timespec times[2] = {before.st_atim, before.st_mtim};
            ::futimens(fd, times);
            ::close(fd);
            const int renamed = ForwardingFileServices::rename(from, to);
            renamed_ = true;
            return renamed;
        }
        return ForwardingFileServices::rename(from, to);
    }

private:
    bool cut(const Place& place) const
    {
        return cutAfterTheRename && renamed_ &&
               place.name.find(".quillora-lock") == std::string::npos;
    }
    bool written_ = false;
    bool renamed_ = false;
};

} // namespace

// Where no lease watches the host file, what the apply read is compared after
// the replace with the file read, still named by the staging: the host
// application's save in place is put back and the apply refused with 32.
TEST(ApplyToHost, aSaveInPlaceThatNoLookCanSeeIsPutBack)
{
    ScratchDir dir;
    writeHostFile(wellFormedHost("Current"));
    writeFile("photo1.bak", wellFormedHost("Earlier"));
    ASSERT_EQ(wellFormedHost("Hosts!!").size(), wellFormedHost("Current").size());
    WritesInPlaceUnseen share;
    try {
        applyToHost("Studio", Ticks{}, share);
        ADD_FAILURE() << "applied";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.code(), kSharingViolation);
        EXPECT_EQ(e.detail(), "another program wrote to it meanwhile: its version is back in "
                              "place, and nothing was changed");
    }
    EXPECT_EQ(readFile("APP/PHOTO1.ZAP"), wellFormedHost("Hosts!!"));
    EXPECT_EQ(readFile("photo1.bak"), wellFormedHost("Earlier"));
    EXPECT_FALSE(fileExists("photo1.tmp"));
    EXPECT_TRUE(leftoversOf("photo1.bak").empty());
    // Nothing written since: the apply goes through, and the save is its backup.
    applyToHost("Studio", Ticks{}, share);
    EXPECT_EQ(readFile("photo1.bak"), wellFormedHost("Hosts!!"));
}

// An apply cut off between its replace and its compare: its record says what
// it read, and the next run puts the save in place back before it goes on.
TEST(ApplyToHost, aSaveInPlaceThatACutApplyDidNotCompareIsPutBackByTheNextRun)
{
    ScratchDir dir;
    writeHostFile(wellFormedHost("Current"));
    writeFile("photo1.bak", wellFormedHost("Earlier"));
    WritesInPlaceUnseen share;
    share.cutAfterTheRename = true;
    EXPECT_ANY_THROW(applyToHost("Studio", Ticks{}, share));
    ASSERT_NE(readFile("APP/PHOTO1.ZAP"), wellFormedHost("Current"));
    applyToHost("Portrait", Ticks{});
    EXPECT_EQ(readFile("photo1.bak"), wellFormedHost("Hosts!!"));
    EXPECT_TRUE(leftoversOf("photo1.bak").empty());
}

namespace {

// A file system whose rename over an existing name removes the target first
// and then fails (rclone's SMB mount, with another handle open), on the first
// rename onto the target, or on every one; with or without hard links.
class RenameRemovesThenFails : public ForwardingFileServices {
public:
    RenameRemovesThenFails(const std::string& target, bool everyTime, bool links)
        : target_(target), everyTime_(everyTime), links_(links)
    {}
    int rename(const Place& from, const Place& to) override
    {
        if (to.name != target_ || (failed_ && !everyTime_))
            return ForwardingFileServices::rename(from, to);
        failed_ = true;
        ForwardingFileServices::remove(to);
        return EIO;
    }
    int link(const Place& from, const Place& to) override
    {
        return links_ ? ForwardingFileServices::link(from, to) : EIO;
    }
    int exchange(const Place&, const Place&) override { return EINVAL; }

private:
    std::string target_;
    bool everyTime_, links_;
    bool failed_ = false;
};

} // namespace

// A replace that fails after the file system removed the target never drops
// the last copy: the file read goes back (an apply, which staged it), or the
// new file takes the name (a save, which has nothing else); where that fails
// too, it is kept under a name of its own, and the message says where.
TEST(ApplyToHost, aRenameThatRemovesTheTargetAndFailsLosesNoCopy)
{
    struct Case {
        bool apply, everyTime, links;
        const char* where; // the end of the message; empty: the change stands
    };
    const Case cases[] = {
        {true, false, true, "the file that it held is back in place"},
        {true, false, false, "the file that it held is back in place"},
        {true, true, true, "the file that it held is back in place"},
        {true, true, false,
         "could not be put back (Erreur E/S 1117) and is kept as photo1.bak.kept-"},
        {false, false, true, ""},
        {false, true, true, ""},
        {false, true, false, "the new file is kept as quillora.txt.kept-"},
    };
    const std::string store = "A;" + std::string(34, '.') + ";a\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "apply " << c.apply << " every time " << c.everyTime
                                        << " links " << c.links);
        ScratchDir dir;
        writeHostFile(wellFormedHost("Current"));
        writeFile("photo1.bak", wellFormedHost("Earlier"));
        writeFile("quillora.txt", store);
        RenameRemovesThenFails share(c.apply ? "PHOTO1.ZAP" : "quillora.txt", c.everyTime, c.links);
        std::string message;
        try {
            if (c.apply)
                applyToHost("Studio", Ticks{}, share);
            else
                saveConfiguration("B", std::string(34, 'X') + ";b", share);
            ADD_FAILURE() << "no failure";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.code(), errorCodeFromErrno(EIO));
            message = e.detail();
        } catch (const IncompleteChangeError& e) {
            message = e.what();
        }
        const std::string kept = c.apply ? "photo1.bak.kept-" : "quillora.txt.kept-";
        const std::vector<std::string> keptNames = namesStartingWith(kept);
        if (std::string(c.where).empty()) {
            EXPECT_NE(message.find("was replaced"), std::string::npos) << message;
            EXPECT_EQ(readFile("quillora.txt"), store + "B;" + std::string(34, 'X') + ";b\r\n");
        } else if (std::string(c.where).ends_with("kept-")) {
            EXPECT_NE(message.find(c.where), std::string::npos) << message;
            ASSERT_EQ(keptNames.size(), 1u);
            EXPECT_NE(message.find(keptNames[0]), std::string::npos) << message;
            EXPECT_EQ(readFile(keptNames[0]), c.apply
                                                  ? wellFormedHost("Current")
                                                  : store + "B;" + std::string(34, 'X') + ";b\r\n");
        } else {
            EXPECT_TRUE(message.ends_with(c.where)) << message;
            EXPECT_EQ(readFile("APP/PHOTO1.ZAP"), wellFormedHost("Current"));
        }
        EXPECT_EQ(readFile("photo1.bak"), wellFormedHost("Earlier"));
        EXPECT_FALSE(fileExists("photo1.tmp"));
        EXPECT_FALSE(fileExists("quillora.tmp"));
        if (c.apply) {
            EXPECT_EQ(leftoversOf("photo1.bak"), keptNames);
        }
    }
}
