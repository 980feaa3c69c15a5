// What Quillora does with files that are not what it expects, as planted by
// someone who shares the working directory or left by accident: links,
// FIFOs, devices, directories, read-only and foreign-owned files, a bind mount.
// Nothing outside Quillora's own files is ever written, nothing waits forever.
#include "capabilities/Capabilities.h"
#include "host/HostFile.h"
#include "store/ConfigStore.h"
#include "support/TestSupport.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quillora;
using namespace quillora::test;

namespace {

const std::string kVictim = "victim";
const std::string kVictimBytes = "someone else's file\n";
// One complete line of the store. Its closing CRLF matters: the check after a save expects the new
// line "B;v" right behind it, as kStore + "B;v\r\n".
const std::string kStore = "A;" + std::string(34, '.') + ";a\r\n";
const char* const kHost = "APP/PHOTO1.ZAP";

// A FIFO opened for reading waits for a writer: a hang ends the test program.
class NoHang {
public:
    // SIGALRM, left unhandled, ends the process. The 60 seconds cover all cases of a test
    // together, not each one. A process has a single alarm, so two of these must not overlap: the
    // first destroyed would cancel the other's.
    NoHang() { ::alarm(60); }
    ~NoHang() { ::alarm(0); }
    NoHang(const NoHang&) = delete;
    NoHang& operator=(const NoHang&) = delete;
};

enum class Plant { SymbolicLink, DanglingLink, HardLink, Directory, Fifo };

const char* nameOf(Plant plant)
{
    switch (plant) {
    case Plant::SymbolicLink:
        return "symbolic link";
    case Plant::DanglingLink:
        return "dangling link";
    case Plant::HardLink:
        return "hard link";
    case Plant::Directory:
        return "directory";
    case Plant::Fifo:
        return "FIFO";
    }
    return "";
}

void plant(Plant what, const std::string& at)
{
    // The text of a relative link is resolved from the link's own directory, so an absolute path
    // names the victim wherever the link is put. It is built from the working directory at the
    // time of the call.
    const std::string victim = std::filesystem::absolute(kVictim).string();
    int result = 0;
    switch (what) {
    case Plant::SymbolicLink:
        result = ::symlink(victim.c_str(), at.c_str());
        break;
    case Plant::DanglingLink:
        // Nothing here makes "victim.gone". Opening such a link with a plain creating open would
        // make a file at its target, outside the name that was asked for.
        result = ::symlink((victim + ".gone").c_str(), at.c_str());
        break;
    case Plant::HardLink:
        // A hard link is a regular file by its type and shares its bytes with the victim, so
        // truncating or writing through it shows up only when the victim's contents are compared.
        result = ::link(victim.c_str(), at.c_str());
        break;
    case Plant::Directory:
        result = ::mkdir(at.c_str(), 0755);
        break;
    case Plant::Fifo:
        result = ::mkfifo(at.c_str(), 0644);
        break;
    }
    ASSERT_EQ(result, 0) << at << ": " << std::strerror(errno);
}

// The working directory of every case: a store, a host file, its backup and
// a file of someone else's.
void writeWorkingDirectory()
{
    // The host file holds "Old" and its backup "Older", so the checks can tell which file ended up
    // where: an apply moves "Old" to the backup, a restore brings "Older" to the host file.
    writeFile(kStoreFileName, kStore);
    writeHostFile(wellFormedHost("Old"));
    writeFile(kHostBackup, wellFormedHost("Older"));
    writeFile(kVictim, kVictimBytes);
}

// An operation with the check of its success. Both work on relative names and rely on
// writeWorkingDirectory having just laid the files; expectDone holds only after a single run from
// that state.
struct Operation {
    const char* what;
    std::vector<std::string> ownNames; // the temporary and staging names it uses
    std::function<void()> run;
    std::function<void()> expectDone;
};

const std::vector<Operation>& operations()
{
    static const std::vector<Operation> list = {
        {"save",
         {"quillora.tmp"},
         [] { saveConfiguration("B", "v"); },
         [] { EXPECT_EQ(readFile(kStoreFileName), kStore + "B;v\r\n"); }},
        {"apply",
         {"photo1.tmp", "photo1.bak.quillora-part.1", "photo1.bak.quillora-new.1"},
         [] { applyToHost("New", Ticks{}); },
         [] {
             EXPECT_EQ(readAppliedNames(), std::vector<std::string>{"New"});
             // Had the planted FIFO itself been moved over the host file, its type would show it
             // here.
             EXPECT_TRUE(S_ISREG(statOf(kHost).st_mode));
             // The backup must have advanced from "Older" to the host file as it was before the
             // apply.
             EXPECT_EQ(readFile(kHostBackup), wellFormedHost("Old"));
         }},
        {"restore",
         {"photo1.tmp", "photo1.bak.quillora-part.1", "photo1.bak.quillora-new.1"},
         [] { restoreHost(); },
         [] {
             EXPECT_EQ(readFile(kHost), wellFormedHost("Older"));
             EXPECT_TRUE(S_ISREG(statOf(kHost).st_mode));
         }},
    };
    return list;
}

} // namespace

// Plants each of the five kinds at each name an operation uses: one name for save, three each for
// apply and restore, so 7 times 5 makes 35 cases. Each starts from a fresh directory, as a
// successful run changes the files that the next one expects.
TEST(HostileFiles, whateverStandsAtATemporaryNameIsRemovedNeverFollowed)
{
    NoHang noHang;
    for (const Operation& operation : operations()) {
        for (const std::string& own : operation.ownNames) {
            for (const Plant what : {Plant::SymbolicLink, Plant::DanglingLink, Plant::HardLink,
                                     Plant::Directory, Plant::Fifo}) {
                SCOPED_TRACE(std::string(operation.what) + ", " + nameOf(what) + " at " + own);
                ScratchDir dir;
                writeWorkingDirectory();
                plant(what, own);
                // Anything but a directory must be cleared away and the operation completed, with
                // nothing left at the name. A directory may hold files of its own, so there the
                // operation must refuse and leave store, host file and backup as they were.
                if (what != Plant::Directory) {
                    operation.run();
                    operation.expectDone();
                    EXPECT_FALSE(fileExists(own));
                } else {
                    const std::string store = readFile(kStoreFileName);
                    const std::string host = readFile(kHost);
                    try {
                        operation.run();
                        ADD_FAILURE() << "done through a directory";
                    } catch (const RefusalError& e) {
                        // rfind from position 0 can match only at the start, so this is a test for
                        // a prefix, such as "photo1.tmp is a directory, where"; the rest of the
                        // message is left open.
                        EXPECT_EQ(std::string(e.what()).rfind(own + " is a directory, where", 0),
                                  0u)
                            << e.what();
                    }
                    EXPECT_EQ(readFile(kStoreFileName), store);
                    EXPECT_EQ(readFile(kHost), host);
                    EXPECT_EQ(readFile(kHostBackup), wellFormedHost("Older"));
                }
                EXPECT_EQ(readFile(kVictim), kVictimBytes);
                EXPECT_TRUE(S_ISREG(statOf(kVictim).st_mode));
            }
        }
    }
}

// Puts each of three special files in the place of the store, the host file or the backup, for
// five uses, 15 cases in all. Opening the FIFO could block and reading /dev/zero would never end,
// so the refusal has to come before the contents are read.
TEST(HostileFiles, onlyARegularFileIsReadOrReplaced)
{
    NoHang noHang;
    struct Special {
        const char* what;
        std::function<void(const std::string& at)> make;
        const char* kind;
        // True where the special file is a symbolic link; `kind` then describes what it points to,
        // which is what the messages for the store and the host file name.
        bool link;
    };
    const Special specials[] = {
        {"FIFO", [](const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); },
         "a named pipe (FIFO)", false},
        {"directory", [](const std::string& at) { ASSERT_EQ(::mkdir(at.c_str(), 0755), 0); },
         "a directory", false},
        {"link to /dev/zero",
         [](const std::string& at) { ASSERT_EQ(::symlink("/dev/zero", at.c_str()), 0); },
         "a character device", true},
    };
    struct Use {
        std::string path;
        std::function<void()> run;
    };
    const Use uses[] = {
        {kStoreFileName, [] { readStore([](std::string_view) {}); }},
        {kStoreFileName, [] { saveConfiguration("B", "v"); }},
        {kHost, [] { readAppliedNames(); }},
        {kHost, [] { applyToHost("New", Ticks{}); }},
        {kHostBackup, [] { restoreHost(); }},
    };
    for (const Special& special : specials) {
        for (const Use& use : uses) {
            SCOPED_TRACE(std::string(special.what) + " at " + use.path);
            ScratchDir dir;
            writeWorkingDirectory();
            // mkfifo, mkdir and symlink all fail on a name that exists, so the regular file has to
            // go first.
            std::filesystem::remove(use.path);
            special.make(use.path);
            std::string message;
            try {
                use.run();
                ADD_FAILURE() << "no refusal";
            } catch (const RefusalError& e) {
                message = e.what();
            }
            // A link at the backup is refused as a link, before what it names is looked at.
            const bool backupLink = use.path == kHostBackup && special.link;
            const std::string kind = backupLink ? "a symbolic link" : special.kind;
            EXPECT_EQ(message.rfind(use.path + " is " + kind, 0), 0u) << message;
            EXPECT_FALSE(fileExists("quillora.tmp"));
            EXPECT_FALSE(fileExists("photo1.tmp"));
            // When the store itself was replaced, it is now a FIFO, a directory or an endless
            // device, and reading it back could hang the test.
            if (use.path != kStoreFileName) {
                EXPECT_EQ(readFile(kStoreFileName), kStore);
            }
            if (use.path == kHostBackup) {
                EXPECT_EQ(readFile(kHost), wellFormedHost("Old"));
            }
        }
    }
}

TEST(HostileFiles, restoreTakesOnlyAWellFormedHostFileThatStandsThereItself)
{
    ScratchDir dir;
    writeWorkingDirectory();
    // The link's target is a well-formed host file, so its contents give no ground for refusal:
    // only the link itself can.
    writeFile("secret", wellFormedHost("Secret"));
    ::chmod("secret", 0600);
    const std::string host = readFile(kHost);
    struct Case {
        const char* what;
        std::function<void()> make;
        std::string message;
    };
    // The expected numbers follow from the bytes written. A file of one line has only record 0.
    // Offsets count from 0, so a mark appended to a host file of n bytes stands at offset n, and
    // "tail" makes the 4 bytes after it.
    const Case cases[] = {
        {"a link to a host file", [] { ASSERT_EQ(::symlink("secret", kHostBackup), 0); },
         "photo1.bak is a symbolic link"},
        {"a garbage file", [] { writeFile(kHostBackup, "not a host file\r\n"); },
         "photo1.bak was not restored, as it is not a host file: it has no record 8, only "
         "records 0 to 0"},
        {"bytes after the end-of-file mark",
         [] { writeFile(kHostBackup, wellFormedHost("Older") + "\x1A" + "tail"); },
         "photo1.bak was not restored, as it is not a host file: an end-of-file mark (0x1A) at "
         "offset " +
             std::to_string(wellFormedHost("Older").size()) +
             " ends it for Quillora, and the 4 bytes after it would be lost"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the link of the first case, not its target. Were it left, the next case would
        // write its garbage through it into "secret", and the backup would still be a link.
        std::filesystem::remove(kHostBackup);
        c.make();
        try {
            restoreHost();
            ADD_FAILURE() << "restored";
        } catch (const RefusalError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
        }
        EXPECT_EQ(readFile(kHost), host);
        EXPECT_FALSE(fileExists("photo1.tmp"));
    }
}

TEST(HostileFiles, restorePutsBackAMissingHostFileWithTheBackupsPermissions)
{
    ScratchDir dir;
    writeWorkingDirectory();
    ::chmod(kHostBackup, 0640);
    // With no host file left to take permissions from, the 0640 expected below can come only from
    // the backup.
    std::filesystem::remove(kHost);
    restoreHost();
    EXPECT_EQ(readFile(kHost), wellFormedHost("Older"));
    EXPECT_EQ(statOf(kHost).st_mode & 07777, 0640u);
    // A count of 1 shows that the host file is a file of its own and not a second name of the
    // backup; otherwise a later write into one would change both.
    EXPECT_EQ(statOf(kHost).st_nlink, 1u);
    EXPECT_EQ(readFile(kHostBackup), wellFormedHost("Older"));
    EXPECT_FALSE(fileExists("APP/PHOTO1.ZAP.quillora-tmp"));
    EXPECT_FALSE(fileExists("photo1.tmp"));
}

// Renaming over a file asks for write permission on its directory, not on the file, so mode 0444
// alone would not stop a replacement: the operations must notice it themselves.
TEST(HostileFiles, aFileTheUserMayNotWriteIsNotReplaced)
{
    ScratchDir dir;
    writeWorkingDirectory();
    ::chmod(kStoreFileName, 0444);
    ::chmod(kHost, 0444);
    // Root may write a file whatever its mode, so the cases run as a user whom 0444 binds. All
    // four share one directory, which works because each must leave it unchanged.
    runAsAnotherUser([] {
        const std::pair<std::string, std::function<void()>> cases[] = {
            {kStoreFileName, [] { saveConfiguration("B", "v"); }},
            {kStoreFileName, [] { removeConfiguration("A"); }},
            {kHost, [] { applyToHost("New", Ticks{}); }},
            {kHost, [] { restoreHost(); }},
        };
        for (const auto& [path, run] : cases) {
            try {
                run();
                ADD_FAILURE() << path << " replaced";
            } catch (const EInOutError& e) {
                EXPECT_EQ(e.code(), 5) << path;
                // Compared byte by byte: the accented letters are the single bytes 0xE8 and 0xE9,
                // as in Latin-1, where UTF-8 would take two bytes for each.
                EXPECT_STREQ(e.what(), "Acc\xE8s au fichier refus\xE9");
                EXPECT_EQ(e.path(), path);
            }
        }
        EXPECT_EQ(readFile(kStoreFileName), kStore);
        EXPECT_EQ(readFile(kHost), wellFormedHost("Old"));
        EXPECT_EQ(readFile(kHostBackup), wellFormedHost("Older"));
        EXPECT_FALSE(fileExists("quillora.tmp") || fileExists("photo1.tmp") ||
                     fileExists("photo1.bak.quillora-old"));
    });
}

TEST(HostileFiles, aRewriteKeepsTheOwnerGroupAndPermissions)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    ScratchDir dir;
    writeWorkingDirectory();
    for (const char* path : {kStoreFileName, kHost}) {
        // User and group differ from root's and from each other, so a rewrite that lost them or
        // swapped them would be seen.
        ASSERT_EQ(::chown(path, 4321, 4322), 0);
        ::chmod(path, 0640);
    }
    saveConfiguration("B", "v");
    applyToHost("New", Ticks{});
    // The apply left "Old" in the backup. With "Older" there instead, the last check can tell that
    // the restore really replaced the host file.
    writeFile(kHostBackup, wellFormedHost("Older")); // root's, 0644
    restoreHost();
    for (const char* path : {kStoreFileName, kHost}) {
        SCOPED_TRACE(path);
        const struct stat st = statOf(path);
        EXPECT_EQ(st.st_uid, 4321u);
        EXPECT_EQ(st.st_gid, 4322u);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
    }
    EXPECT_EQ(readFile(kHost), wellFormedHost("Older"));
}

// A rename between two mounts fails with EXDEV even when both show the same file system, so a file
// cannot simply be renamed between the working directory and APP here.
TEST(HostileFiles, aHostDirectoryOnABindMountIsAppliedAndRestored)
{
    ScratchDir dir;
    writeWorkingDirectory();
    std::filesystem::rename("APP", "elsewhere");
    std::filesystem::create_directory("APP");
    if (::mount("elsewhere", "APP", nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "cannot bind-mount here: " << std::strerror(errno);
    // Declared after `dir` and so destroyed before it: the mount is gone when the scratch
    // directory is cleaned up, also when a check throws. MNT_DETACH takes it off the tree even
    // while it is in use.
    struct Unmount {
        ~Unmount() { ::umount2("APP", MNT_DETACH); }
    } unmount;
    applyToHost("New", Ticks{});
    EXPECT_EQ(readAppliedNames(), std::vector<std::string>{"New"});
    EXPECT_EQ(readFile(kHostBackup), wellFormedHost("Old"));
    restoreHost();
    // "Old" and not "Older", as the apply just before has renewed the backup.
    EXPECT_EQ(readFile(kHost), wellFormedHost("Old"));
    for (const char* left : {"photo1.tmp", "APP/PHOTO1.ZAP.quillora-tmp", "photo1.bak.quillora-old",
                             "photo1.bak.quillora-part"})
        EXPECT_FALSE(fileExists(left)) << left;
}
