// One writer at a time: a second instance, on this machine or through another
// mount, and another program that holds a file open for writing, never make a
// change overlap another or get lost.
#include "capabilities/Capabilities.h"
#include "host/HostFile.h"
#include "linefile/OperationLock.h"
#include "platform/ProcessMark.h"
#include "platform/UserName.h"
#include "store/ConfigStore.h"
#include "support/LockHolder.h"
#include "support/TestSupport.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quillora;
using namespace quillora::test;

namespace {

const std::string kFlags(34, '.');
// One line for the name A. Its value is everything after the first semicolon, so the flags and the
// "a" both belong to it.
const std::string kStore = "A;" + kFlags + ";a\r\n";
const char* const kStoreLock = "quillora.txt.quillora-lock";

// Replaces the value of one word of a mark, up to the next space or the end: with key "pid" and
// value "1", "pid=42 uid=0" becomes "pid=1 uid=0". The "=" in the search keeps "pid" from matching
// "pidns". The key has to be present, or replace throws std::out_of_range.
std::string withWord(std::string mark, const std::string& key, const std::string& value)
{
    const auto at = mark.find(key + "=");
    const auto end = mark.find(' ', at);
    return mark.replace(at, end - at, key + "=" + value);
}

// pid 1 as a mark would truthfully describe it: its start, user and name.
std::string markOfInit(const std::string& self)
{
    const std::string stat = readFile("/proc/1/stat");
    const auto open = stat.find('(');
    // The name in parentheses may itself hold spaces and parentheses, so its end is looked for
    // from the back.
    const auto close = stat.rfind(')');
    // Skips the parenthesis and the space after it, so that the first word read is field 3.
    std::istringstream fields(stat.substr(close + 2));
    std::string started;
    // Each word overwrites the one before, which leaves field 22, the start time of the process,
    // in started.
    for (int field = 3; field <= 22; ++field)
        fields >> started;
    const std::string name = stat.substr(open + 1, close - open - 1);
    // The words not replaced here, such as the machine and the boot, stay those of this process,
    // so only the program name tells pid 1 from a running holder.
    return withWord(withWord(withWord(withWord(self, "pid", "1"), "started", started), "uid", "0"),
                    "program", name);
}

// Lays a lock file with a whole mark; the cases with an empty or cut mark write their bytes with
// writeFile instead.
void writeLock(const std::string& mark)
{
    writeLockFile(kStoreLock, mark);
}

// File services that let a second instance act between two calls of the
// first: at the chosen call, `second` runs to its end with the real services.
class SecondInstance : public ForwardingFileServices {
public:
    // Calls count from 1, so call 0 matches none: the object then only counts, and second may be
    // empty.
    SecondInstance(int call, std::function<void()> second) : call_(call), second_(std::move(second))
    {}
    int calls() const { return calls_; }

    int open(const Place& place, OpenMode how, int& fd, mode_t mode) override
    {
        // The second instance acts before the call is passed on, so it sees the files as the first
        // left them after its previous counted call. Opens, link lookups, renames, removals and
        // writes are counted; reads and flushes are not.
        between();
        return ForwardingFileServices::open(place, how, fd, mode);
    }
    int identifyLink(const Place& place, FileIdentity& identity) override
    {
        between();
        return ForwardingFileServices::identifyLink(place, identity);
    }
    int rename(const Place& from, const Place& to) override
    {
        between();
        return ForwardingFileServices::rename(from, to);
    }
    int remove(const Place& place) override
    {
        between();
        return ForwardingFileServices::remove(place);
    }
    int write(int fd, const char* bytes, std::size_t size) override
    {
        between();
        return ForwardingFileServices::write(fd, bytes, size);
    }

private:
    void between()
    {
        // The count passes each number once, so second runs at most once, however many calls
        // follow.
        if (++calls_ == call_)
            second_();
    }

    int call_;
    std::function<void()> second_;
    int calls_ = 0;
};

// Runs op, which either succeeds or fails with code 32 having changed nothing.
bool doneOr32(const std::function<void()>& op)
{
    // An EInOutError with another code fails the test but still counts as not done; exceptions of
    // other types pass through to the caller.
    try {
        op();
        return true;
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.code(), kSharingViolation) << e.what();
        return false;
    }
}

Ticks someTicks()
{
    Ticks ticks{};
    ticks[3] = true;
    return ticks;
}

} // namespace

TEST(OneWriter, aLockFileIsHeldOrTakenOverByWhatItSays)
{
    const std::string self = thisProcess().text();
    LiveProcess live;
    LiveProcess ended;
    // The mark is taken while the process still runs, so it describes a process that did exist and
    // has since ended.
    const std::string endedMark = ended.mark();
    ended.end();
    struct Case {
        const char* what;
        // The lock is laid by a function, not at once, because it has to land in the scratch
        // directory that the loop makes for its case.
        std::function<void()> lay;
        const char* heldBy; // a word of the message, or null: taken over
    };
    // A pid can be judged only within the same boot and PID namespace. There an ended process, or
    // one that is another program, loses the lock. Where the boot, the namespace or the machine
    // differs, or the mark is incomplete, nothing shows that the holder is gone, so the lock
    // stands and the save gets code 32.
    const std::vector<Case> cases = {
        {"a Quillora of this machine that runs", [&] { writeLock(live.mark()); }, "process"},
        {"a process of this machine that has ended", [&] { writeLock(endedMark); }, nullptr},
        {"an instance of this very process that never ended (a power cut in a test)",
         [&] { writeLock(self); }, nullptr},
        {"a process that runs, but is not Quillora (pid 1, as a forged mark says)",
         [&] { writeLock(markOfInit(self)); }, nullptr},
        {"this machine's host and machine-id in another boot (a power cut, or a copy of "
         "the disk image running elsewhere)",
         [&] { writeLock(withWord(live.mark(), "boot", "b0")); }, "another boot"},
        {"a container: this kernel, another PID namespace",
         [&] { writeLock(withWord(live.mark(), "pidns", "pid:[1]")); }, "another boot"},
        {"another machine",
         [&] { writeLock(withWord(withWord(live.mark(), "machine", "m2"), "host", "far")); },
         "Quillora on far"},
        {"an earlier version's mark, without a namespace",
         [&] { writeLock(live.mark().substr(0, live.mark().find(" pidns="))); }, "Quillora on"},
        {"nobody: made long ago and never written", [&] { writeFile(kStoreLock, ""); },
         "holds no complete mark"},
        {"a mark cut short", [&] { writeFile(kStoreLock, "quillora-lock pid=4"); },
         "holds no complete mark"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        writeFile(kStoreFileName, kStore);
        c.lay();
        // Kept to show that a refused save leaves the lock file byte for byte as it was.
        const std::string lock = readFile(kStoreLock);
        try {
            saveConfiguration("B", "v");
            // Reaching this line means the lock was taken over, which is wrong for a case that
            // names a holder.
            EXPECT_EQ(c.heldBy, nullptr);
            EXPECT_EQ(readFile(kStoreFileName), kStore + "B;v\r\n");
            EXPECT_EQ(std::filesystem::directory_iterator(".")->path().filename(), kStoreFileName);
        } catch (const EInOutError& e) {
            // An ASSERT, because the search below cannot take a null pointer.
            ASSERT_NE(c.heldBy, nullptr) << e.detail();
            EXPECT_EQ(e.code(), kSharingViolation);
            // The path is the file the user wanted to change; the lock file is named only in the
            // detail.
            EXPECT_EQ(e.path(), "quillora.txt");
            EXPECT_NE(e.detail().find(c.heldBy), std::string::npos) << e.detail();
            EXPECT_NE(e.detail().find(kStoreLock), std::string::npos) << e.detail();
            EXPECT_EQ(readFile(kStoreFileName), kStore);
            EXPECT_EQ(readFile(kStoreLock), lock);
        }
    }
}

// Any user can tell a lock held from a stale one, whoever made it; a mark
// that the lock file's owner could not have written holds nothing.
TEST(OneWriter, anotherUsersLockIsJudgedAsAnyOther)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to give files to another user";
    LiveProcess nobody(true);
    LiveProcess ended(true);
    const std::string endedMark = ended.mark();
    ended.end();
    // The owner of the file has to agree with the uid in the mark, so the file is given to uid
    // 65534, whose process the mark describes. The ASSERT leaves only this lambda, not the test.
    const auto layAsNobody = [](const std::string& mark) {
        writeLock(mark);
        ::chmod(kStoreLock, 0444);
        ASSERT_EQ(::chown(kStoreLock, 65534, 65534), 0);
    };
    {
        SCOPED_TRACE("held by nobody's live Quillora, judged by root");
        ScratchDir dir;
        writeFile(kStoreFileName, kStore);
        layAsNobody(nobody.mark());
        try {
            saveConfiguration("B", "v");
            ADD_FAILURE() << "taken over";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.code(), kSharingViolation);
            // The message names the holder's user, looked up from the uid.
            EXPECT_NE(e.detail().find(userName(65534)), std::string::npos) << e.detail();
        }
    }
    {
        SCOPED_TRACE("a mark of nobody's live process in a file of root's: forged");
        ScratchDir dir;
        writeFile(kStoreFileName, kStore);
        // The process is alive, but root owns this file while the mark names another user. The
        // mark therefore holds nothing, and the save goes through.
        writeLock(nobody.mark());
        saveConfiguration("B", "v");
        EXPECT_FALSE(fileExists(kStoreLock));
    }
    {
        SCOPED_TRACE("root's stale lock, taken over by another user");
        ScratchDir dir;
        writeFile(kStoreFileName, kStore);
        runAsAnotherUser([] {});
        // The uid becomes 0 to agree with root, who writes this file. With the uid of the ended
        // process the lock would be taken over as forged, and the case would show nothing about
        // stale locks.
        writeLock(withWord(endedMark, "uid", "0"));
        runAsAnotherUser([] { saveConfiguration("B", "v"); });
        EXPECT_EQ(readFile(kStoreFileName), kStore + "B;v\r\n");
        EXPECT_FALSE(fileExists(kStoreLock));
    }
    {
        SCOPED_TRACE("root's stale lock in a sticky directory: named, with who may remove it");
        ScratchDir dir;
        writeFile(kStoreFileName, kStore);
        runAsAnotherUser([] {});
        ASSERT_EQ(::chown(".", 0, 0), 0);
        // In a sticky directory anyone may create files, but only a file's owner, the directory's
        // owner or root may remove one. The other user can thus see that the lock is stale and
        // still not clear it.
        ASSERT_EQ(::chmod(".", 01777), 0);
        writeLock(withWord(endedMark, "uid", "0"));
        runAsAnotherUser(
            [] {
                try {
                    saveConfiguration("B", "v");
                    ADD_FAILURE() << "saved";
                } catch (const EInOutError& e) {
                    // Here the path is the lock file and not the store, since it is the file that
                    // somebody has to remove.
                    EXPECT_EQ(e.path(), kStoreLock);
                    EXPECT_NE(e.detail().find("only root (uid 0), the owner of the directory or "
                                              "root may remove it"),
                              std::string::npos)
                        << e.detail();
                }
            },
            HandOver::Nothing);
        EXPECT_EQ(readFile(kStoreFileName), kStore);
    }
}

// A lock file that is no longer ours when the change ends (removed by hand
// and taken by another instance meanwhile) is not ours to remove.
TEST(OneWriter, aReleaseRemovesOnlyItsOwnLockFile)
{
    ScratchDir dir;
    writeFile(kStoreFileName, kStore);
    LiveProcess other;
    struct TakenMeanwhile : ForwardingFileServices {
        explicit TakenMeanwhile(std::string mark) : mark_(std::move(mark)) {}
        int write(int fd, const char* bytes, std::size_t size) override
        {
            // The temporary store exists only once the change holds its lock, so the swap cannot
            // hit the writing of the lock file itself. done_ keeps it to one swap if more writes
            // follow.
            if (fileExists("quillora.tmp") && !done_) {
                done_ = true;
                // Removing the file and making a new one puts another file at the name, as a
                // second instance would, instead of changing the contents of the first.
                std::filesystem::remove(kStoreLock);
                writeLock(mark_);
            }
            return ForwardingFileServices::write(fd, bytes, size);
        }
        std::string mark_;
        bool done_ = false;
    } services(other.mark());
    saveConfiguration("B", "v", services);
    // The save has succeeded, yet the other instance's lock still stands with its own mark.
    EXPECT_EQ(readFile(kStoreLock), lockFileText(other.mark()));
}

// A holder clearing leftovers removes a lock file not yet written. Over sshfs
// the instance making it then sees ENOENT from the making itself (sshfs looks
// the new file up again), or from a call on the file made: it makes the file
// again and goes on.
TEST(OneWriter, aLockFileRemovedWhileItIsMadeIsMadeAgain)
{
    // Removes the new lock file once, either right after it is opened or at its first flush, and
    // reports ENOENT as sshfs would.
    struct RemovedWhileMade : ForwardingFileServices {
        bool atOpen = true;
        int removals = 0;
        int open(const Place& place, OpenMode how, int& fd, mode_t mode) override
        {
            const int error = ForwardingFileServices::open(place, how, fd, mode);
            // The file was really opened, but the caller is told that it was not and will not
            // close it, so the descriptor is closed here.
            if (error == 0 && atOpen && removeOwnFile(place)) {
                ::close(fd);
                return ENOENT;
            }
            return error;
        }
        int sync(int fd) override
        {
            // A flush gets a descriptor and no name, so the file is looked for in the directory by
            // its name pattern.
            if (!atOpen && removals == 0) {
                for (const auto& entry : std::filesystem::directory_iterator("."))
                    if (removeOwnFile(entry.path().filename().string()))
                        return ENOENT;
            }
            return ForwardingFileServices::sync(fd);
        }
        bool removeOwnFile(const Place& place)
        {
            // A lock file is first written under a name with this part in it. Only one removal is
            // made, so the second attempt succeeds; without that limit each new file would vanish
            // again.
            if (removals > 0 || place.name.find(".quillora-lock.new-") == std::string::npos)
                return false;
            ++removals;
            std::filesystem::remove(place.name);
            return true;
        }
    };
    for (const bool atOpen : {true, false}) {
        SCOPED_TRACE(atOpen ? "ENOENT from the making" : "ENOENT from the flush");
        ScratchDir dir;
        writeFile(kStoreFileName, kStore);
        RemovedWhileMade services;
        services.atOpen = atOpen;
        saveConfiguration("B", "v", services);
        // Shows that the removal did take place; a save that never met it would pass the other
        // checks too.
        EXPECT_EQ(services.removals, 1);
        EXPECT_EQ(readFile(kStoreFileName), kStore + "B;v\r\n");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}),
                  1); // the store alone
    }
}

// SIGINT, SIGTERM and SIGHUP that come while a change holds its lock are
// taken once the lock is released.
TEST(OneWriter, aSignalDuringAChangeComesAfterTheLockIsReleased)
{
    ScratchDir dir;
    writeFile(kStoreFileName, kStore);
    // The handler is a plain function pointer and cannot capture, so it reports through statics.
    // They are reset below because they outlast one run of the test.
    static bool lockStoodAtTheSignal;
    static int signals;
    lockStoodAtTheSignal = false;
    signals = 0;
    struct sigaction handler {};
    handler.sa_handler = [](int) {
        ++signals;
        // The result is kept with "or", so one signal that finds the lock in place is enough to
        // fail the test, whatever the later ones find. access may be called from a signal handler.
        lockStoodAtTheSignal = lockStoodAtTheSignal || ::access(kStoreLock, F_OK) == 0;
    };
    struct sigaction before[3]{};
    const int kinds[] = {SIGINT, SIGTERM, SIGHUP};
    for (int i = 0; i < 3; ++i)
        ::sigaction(kinds[i], &handler, &before[i]);
    struct RaiseWhileWriting : ForwardingFileServices {
        int write(int fd, const char* bytes, std::size_t size) override
        {
            // While the temporary store exists the change holds its lock, so all three signals are
            // raised at the moment when they must wait.
            if (fileExists("quillora.tmp"))
                for (const int kind : {SIGINT, SIGTERM, SIGHUP})
                    ::raise(kind);
            return ForwardingFileServices::write(fd, bytes, size);
        }
    } services;
    saveConfiguration("B", "v", services);
    // The former handlers come back before the checks, so later tests run with the dispositions
    // they expect.
    for (int i = 0; i < 3; ++i)
        ::sigaction(kinds[i], &before[i], nullptr);
    // One for each kind. A blocked standard signal that is raised again while pending is still
    // delivered once, so several writes would not raise the count.
    EXPECT_EQ(signals, 3);
    EXPECT_FALSE(lockStoodAtTheSignal);
    EXPECT_EQ(readFile(kStoreFileName), kStore + "B;v\r\n");
}

TEST(OneWriter, aLinkOrADirectoryAtTheLockNameIsRefused)
{
    ScratchDir dir;
    writeFile(kStoreFileName, kStore);
    writeFile("victim", "someone else's\n");
    // If the link were followed, the mark would be written into the victim or the victim judged as
    // a lock. Its bytes are therefore compared after the refusal.
    ASSERT_EQ(::symlink("victim", kStoreLock), 0);
    EXPECT_THROW(saveConfiguration("B", "v"), RefusalError);
    EXPECT_EQ(readFile("victim"), "someone else's\n");
    // Removes the link itself and not the file it points to, so the name is free for the
    // directory.
    std::filesystem::remove(kStoreLock);
    std::filesystem::create_directory(kStoreLock);
    EXPECT_THROW(saveConfiguration("B", "v"), RefusalError);
    EXPECT_EQ(readFile(kStoreFileName), kStore);
}

// A second instance acts between each two calls of the first: it gets code 32
// while the first holds the target, and nothing either of them did is lost.
TEST(OneWriter, aSecondInstanceBetweenAnyTwoCallsGets32OrGoesFirst)
{
    // setUp lays the files, first runs with the counting services and second with the real ones.
    // check gets who succeeded, because the right end state depends on whether the second instance
    // was let in.
    struct Race {
        const char* what;
        std::function<void()> setUp;
        std::function<void(FileServices&)> first;
        std::function<void()> second;
        std::function<void(bool firstDone, bool secondDone)> check;
    };
    const std::vector<Race> races = {
        {"save against save", [] { writeFile(kStoreFileName, kStore); },
         [](FileServices& s) { saveConfiguration("B", "first", s); },
         [] { saveConfiguration("C", "second"); },
         [](bool firstDone, bool secondDone) {
             const std::string store = readFile(kStoreFileName);
             EXPECT_TRUE(firstDone);
             EXPECT_EQ(store.find("B;first\r\n") != std::string::npos, firstDone);
             EXPECT_EQ(store.find("C;second\r\n") != std::string::npos, secondDone);
             EXPECT_TRUE(store.starts_with(kStore));
         }},
        {"save judged against what it read, against another's save of that name",
         [] { writeFile(kStoreFileName, kStore); },
         [](FileServices& s) {
             // This is the value that kStore holds for A. If the second instance has saved before
             // the first holds the lock, the stored value differs, and the save raises
             // ChangedMeanwhileError instead of writing.
             const LastRead read = kFlags + ";a";
             try {
                 saveConfiguration("A", "first", s, nullptr, &read);
             } catch (const ChangedMeanwhileError& e) {
                 // The error carries the value found in the store. It is caught here, so the first
                 // still counts as done, although it wrote nothing.
                 EXPECT_EQ(e.held(), "second");
             }
         },
         [] { saveConfiguration("A", "second"); },
         [](bool firstDone, bool secondDone) {
             // One of the two, never the first over the second.
             EXPECT_TRUE(firstDone);
             const std::string store = readFile(kStoreFileName);
             // If the second got in, its value stays; if it was refused, the first found what it
             // had read and wrote its own.
             EXPECT_EQ(store, secondDone ? "A;second\r\n" : "A;first\r\n");
         }},
        {"apply against restore",
         [] {
             writeHostFile(wellFormedHost("Current"));
             writeFile(kHostBackup, wellFormedHost("Earlier"));
         },
         [](FileServices& s) { applyToHost("First", someTicks(), s); }, [] { restoreHost(); },
         [](bool firstDone, bool secondDone) {
             EXPECT_TRUE(firstDone);
             const std::vector<std::string> applied = readAppliedNames();
             // The restore either went first (and the apply replaced what it
             // put back) or was refused.
             EXPECT_EQ(applied, std::vector<std::string>{"First"});
             // The apply backs up the host file it replaces. A restore that went first has put
             // "Earlier" there, so that is what the backup holds; a refused one leaves "Current"
             // to be backed up.
             EXPECT_EQ(readFile(kHostBackup),
                       secondDone ? wellFormedHost("Earlier") : wellFormedHost("Current"));
         }},
    };
    for (const Race& race : races) {
        int calls = 0;
        {
            ScratchDir dir;
            race.setUp();
            // A run without a second instance, made only to learn how many calls there are to step
            // between.
            SecondInstance counter(0, {});
            race.first(counter);
            calls = counter.calls();
        }
        // Up to the chosen call the run repeats the counted one, so the second instance gets its
        // turn each time. Each turn starts from fresh files, since the one before has changed
        // them.
        for (int call = 1; call <= calls; ++call) {
            SCOPED_TRACE(testing::Message()
                         << race.what << ", between calls " << call - 1 << " and " << call);
            ScratchDir dir;
            race.setUp();
            bool secondDone = false;
            // A refused second instance leaves secondDone false and the first goes on, so a
            // refusal is a valid outcome and check decides what the files must hold.
            SecondInstance services(call, [&] { secondDone = doneOr32(race.second); });
            const bool firstDone = doneOr32([&] { race.first(services); });
            race.check(firstDone, secondDone);
            // Whoever won, no temporary file, set-aside backup or lock file may be left behind.
            for (const char* left :
                 {"quillora.tmp", "photo1.tmp", kStoreLock, "APP/PHOTO1.ZAP.quillora-lock",
                  "photo1.bak.quillora-old", "photo1.bak.quillora-new"})
                EXPECT_FALSE(fileExists(left)) << left;
        }
    }
}

// Another program that holds the file open for writing (the host application,
// while Quillora runs): where the system can tell, nothing is read or replaced.
TEST(OneWriter, aFileHeldOpenForWritingByAnotherProgramIsLeftAlone)
{
    // Kept as a function because it is run twice, once as root and once as another user.
    const auto check = [] {
        writeFile(kStoreFileName, kStore);
        writeHostFile(wellFormedHost("Current"));
        using Operations = std::vector<std::function<void()>>;
        // The operations that only read, lookUpValue and readAppliedNames, are held to the same
        // rule as those that write.
        const std::vector<std::pair<const char*, Operations>> held = {
            {kStoreFileName, {[] { saveConfiguration("B", "v"); }, [] { lookUpValue("A"); }}},
            {"APP/PHOTO1.ZAP",
             {[] { applyToHost("New", someTicks()); }, [] { readAppliedNames(); },
              [] { restoreHost(); }}},
        };
        // Gives restoreHost something to put back, so its refusal comes from the open writer and
        // not from a missing backup.
        writeFile(kHostBackup, wellFormedHost("Earlier"));
        for (const auto& [file, operations] : held) {
            SCOPED_TRACE(file);
            // The test plays the other program itself: an open descriptor with write access is
            // enough, and nothing is written through it.
            const int writer = ::open(file, O_WRONLY | O_APPEND | O_CLOEXEC);
            ASSERT_GE(writer, 0);
            for (const auto& op : operations) {
                try {
                    op();
                    ADD_FAILURE() << "went on";
                } catch (const EInOutError& e) {
                    EXPECT_EQ(e.code(), kSharingViolation);
                }
            }
            ::close(writer);
            // The three files are compared after each group, so a refusal that came after part of
            // a change would show.
            EXPECT_EQ(readFile(kStoreFileName), kStore);
            EXPECT_EQ(readFile("APP/PHOTO1.ZAP"), wellFormedHost("Current"));
            EXPECT_EQ(readFile(kHostBackup), wellFormedHost("Earlier"));
        }
        // Released, both go through.
        saveConfiguration("B", "v");
        // The same apply that was refused above now replaces the file, so the open writer was the
        // only obstacle.
        EXPECT_TRUE(applyToHost("New", someTicks()).replaced);
    };
    {
        SCOPED_TRACE("as root");
        ScratchDir dir;
        check();
    }
    {
        // Linux grants a lease to root on any file, but to other users only on files they own, so
        // the watch for writers is tried both ways.
        SCOPED_TRACE("as the owner");
        ScratchDir dir;
        writeFile(kStoreFileName, kStore);
        writeHostFile(wellFormedHost("Current"));
        runAsAnotherUser(check);
    }
}

// A writer that opens the file while a rewrite reads it stops the rewrite.
TEST(OneWriter, aWriterThatComesDuringARewriteStopsIt)
{
    ScratchDir dir;
    writeHostFile(wellFormedHost("Current"));
    struct WriterComes : ForwardingFileServices {
        int read(int fd, char* buffer, std::size_t size, std::size_t& got) override
        {
            // While the host file is read, the host application opens it, as
            // a writer that does not wait: the open fails at once, and the
            // lease holder is told.
            if (++reads == 1) {
                const int writer = ::open("APP/PHOTO1.ZAP", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                EXPECT_LT(writer, 0);
                // Reached with a descriptor only if no lease was held; it is closed so that it
                // does not stay open as a writer.
                if (writer >= 0)
                    ::close(writer);
            }
            // The read itself succeeds, so the rewrite has to notice the writer by itself and
            // cannot rely on a failed read.
            return ForwardingFileServices::read(fd, buffer, size, got);
        }
        int reads = 0;
    } services;
    try {
        applyToHost("New", someTicks(), services);
        ADD_FAILURE() << "applied";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.code(), kSharingViolation);
        EXPECT_EQ(e.detail(), "another program opened it for writing");
    }
    EXPECT_EQ(readFile("APP/PHOTO1.ZAP"), wellFormedHost("Current"));
    // The rewrite stopped before it made a backup or left its temporary file, so the directory is
    // as it was.
    EXPECT_FALSE(fileExists(kHostBackup));
    EXPECT_FALSE(fileExists("photo1.tmp"));
}
