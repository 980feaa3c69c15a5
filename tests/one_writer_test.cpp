// One writer at a time: a second instance, on this machine or through another
// mount, and another program that holds a file open for writing, never make a
// change overlap another or get lost.
#include "host/Capabilities.h"
#include "host/HostFile.h"
#include "linefile/OperationLock.h"
#include "platform/ProcessMark.h"
#include "store/ConfigStore.h"
#include "support/TestSupport.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quillora;
using namespace quillora::test;

namespace {

const std::string kFlags(34, '.');
const std::string kStore = "A;" + kFlags + ";a\r\n";
const char* const kStoreLock = "quillora.txt.quillora-lock";

// The mark of a process that has ended: a child's, taken before it exits.
std::string markOfAnEndedProcess()
{
    int pipeEnds[2];
    EXPECT_EQ(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        const std::string mark = thisProcess().text();
        const ssize_t written = ::write(pipeEnds[1], mark.data(), mark.size());
        ::_exit(written > 0 ? 0 : 1);
    }
    ::close(pipeEnds[1]);
    char buffer[512] = {};
    const ssize_t got = ::read(pipeEnds[0], buffer, sizeof buffer - 1);
    ::close(pipeEnds[0]);
    ::waitpid(child, nullptr, 0);
    return std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
}

std::string withWord(std::string mark, const std::string& key, const std::string& value)
{
    const auto at = mark.find(key + "=");
    const auto end = mark.find(' ', at);
    return mark.replace(at, end - at, key + "=" + value);
}

void writeLock(const std::string& text)
{
    writeFile(kStoreLock, text.empty() ? text : "quillora-lock " + text + "\n");
}

// File services that let a second instance act between two calls of the
// first: at the chosen call, `second` runs to its end with the real services.
class SecondInstance : public ForwardingFileServices {
public:
    SecondInstance(int call, std::function<void()> second) : call_(call), second_(std::move(second))
    {}
    int calls() const { return calls_; }

    int open(const Place& place, OpenMode how, int& fd, mode_t mode) override
    {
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
    const ProcessMark& self = thisProcess();
    const std::string ended = markOfAnEndedProcess();
    struct Case {
        const char* what;
        std::function<void()> lay;
        bool takenOver;
    };
    const std::vector<Case> cases = {
        {"a process of this machine that has ended", [&] { writeLock(ended); }, true},
        {"this machine in an earlier boot", [&] { writeLock(withWord(self.text(), "boot", "b0")); },
         true},
        {"a process of this machine that runs (pid 1)",
         [&] {
             ProcessMark init = self;
             init.pid = 1;
             init.started = 0;
             // pid 1 with its own start time: read as a live holder
             std::string text = init.text();
             const std::string stat = readFile("/proc/1/stat");
             std::string field = stat.substr(stat.rfind(')') + 2);
             for (int i = 3; i < 22; ++i)
                 field = field.substr(field.find(' ') + 1);
             writeLock(withWord(text, "started", field.substr(0, field.find(' '))));
         },
         false},
        {"another machine",
         [&] { writeLock(withWord(withWord(self.text(), "machine", "m2"), "host", "far")); },
         false},
        {"nobody, made long ago",
         [&] {
             writeLock("");
             const timeval old[2] = {{1000, 0}, {1000, 0}};
             ::utimes(kStoreLock, old);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        writeFile(kStoreFileName, kStore);
        c.lay();
        const std::string lock = readFile(kStoreLock);
        try {
            saveConfiguration("B", "v");
            EXPECT_TRUE(c.takenOver);
            EXPECT_EQ(readFile(kStoreFileName), kStore + "B;v\r\n");
            EXPECT_FALSE(fileExists(kStoreLock));
        } catch (const EInOutError& e) {
            EXPECT_FALSE(c.takenOver);
            EXPECT_EQ(e.code(), kSharingViolation);
            EXPECT_EQ(e.path(), "quillora.txt");
            EXPECT_NE(e.detail().find(kStoreLock), std::string::npos) << e.detail();
            EXPECT_EQ(readFile(kStoreFileName), kStore);
            EXPECT_EQ(readFile(kStoreLock), lock);
        }
    }
}

TEST(OneWriter, aLinkOrADirectoryAtTheLockNameIsRefused)
{
    ScratchDir dir;
    writeFile(kStoreFileName, kStore);
    writeFile("victim", "someone else's\n");
    ASSERT_EQ(::symlink("victim", kStoreLock), 0);
    EXPECT_THROW(saveConfiguration("B", "v"), RefusalError);
    EXPECT_EQ(readFile("victim"), "someone else's\n");
    std::filesystem::remove(kStoreLock);
    std::filesystem::create_directory(kStoreLock);
    EXPECT_THROW(saveConfiguration("B", "v"), RefusalError);
    EXPECT_EQ(readFile(kStoreFileName), kStore);
}

// A second instance acts between each two calls of the first: it gets code 32
// while the first holds the target, and nothing either of them did is lost.
TEST(OneWriter, aSecondInstanceBetweenAnyTwoCallsGets32OrGoesFirst)
{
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
             EXPECT_EQ(readFile(kHostBackup),
                       secondDone ? wellFormedHost("Earlier") : wellFormedHost("Current"));
         }},
    };
    for (const Race& race : races) {
        int calls = 0;
        {
            ScratchDir dir;
            race.setUp();
            SecondInstance counter(0, {});
            race.first(counter);
            calls = counter.calls();
        }
        for (int call = 1; call <= calls; ++call) {
            SCOPED_TRACE(testing::Message()
                         << race.what << ", between calls " << call - 1 << " and " << call);
            ScratchDir dir;
            race.setUp();
            bool secondDone = false;
            SecondInstance services(call, [&] { secondDone = doneOr32(race.second); });
            const bool firstDone = doneOr32([&] { race.first(services); });
            race.check(firstDone, secondDone);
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
    const auto check = [] {
        writeFile(kStoreFileName, kStore);
        writeHostFile(wellFormedHost("Current"));
        using Operations = std::vector<std::function<void()>>;
        const std::vector<std::pair<const char*, Operations>> held = {
            {kStoreFileName, {[] { saveConfiguration("B", "v"); }, [] { lookUpValue("A"); }}},
            {"APP/PHOTO1.ZAP",
             {[] { applyToHost("New", someTicks()); }, [] { readAppliedNames(); },
              [] { restoreHost(); }}},
        };
        writeFile(kHostBackup, wellFormedHost("Earlier"));
        for (const auto& [file, operations] : held) {
            SCOPED_TRACE(file);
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
            EXPECT_EQ(readFile(kStoreFileName), kStore);
            EXPECT_EQ(readFile("APP/PHOTO1.ZAP"), wellFormedHost("Current"));
            EXPECT_EQ(readFile(kHostBackup), wellFormedHost("Earlier"));
        }
        // Released, both go through.
        saveConfiguration("B", "v");
        EXPECT_TRUE(applyToHost("New", someTicks()));
    };
    {
        SCOPED_TRACE("as root");
        ScratchDir dir;
        check();
    }
    {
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
                if (writer >= 0)
                    ::close(writer);
            }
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
    EXPECT_FALSE(fileExists(kHostBackup));
    EXPECT_FALSE(fileExists("photo1.tmp"));
}
