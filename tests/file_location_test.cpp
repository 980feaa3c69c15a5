// How the tool finds its files: names in another letter case, symbolic links
// of other users, directories swapped while it works, and file systems
// without owners, modes or links.
#include "capabilities/Capabilities.h"
#include "host/HostFile.h"
#include "linefile/FileLocation.h"
#include "platform/Paths.h"
#include "store/ConfigStore.h"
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

const std::string kStore = "A;" + std::string(34, '.') + ";a\r\n";
const std::string kVictimBytes = "someone else's file\r\n";

std::string victimPath()
{
    return std::filesystem::absolute("victim").string();
}

} // namespace

// The host application's Windows finds its files whatever their case.
TEST(FileLocation, aNameInAnotherCaseIsFoundOnceAndRefusedWhenSeveralMatch)
{
    struct Case {
        std::vector<std::string> files; // made with a well-formed host file each
        std::string found;              // what apply rewrites; empty: refused or missing
        std::string message;            // the start of the failure's message
    };
    const std::vector<Case> cases = {
        {{"APP/PHOTO1.ZAP"}, "APP/PHOTO1.ZAP", ""},
        {{"app/photo1.zap"}, "app/photo1.zap", ""},
        {{"App/Photo1.zap"}, "App/Photo1.zap", ""},
        {{"APP/PHOTO1.ZAP", "app/photo1.zap"}, "APP/PHOTO1.ZAP", ""}, // the exact name first
        {{"app/PHOTO1.ZAP", "App/PHOTO1.ZAP"},
         "",
         "APP is not there by that name, and several names differ from it only in letter case: "
         "App, app"},
        {{"APP/photo1.zap", "APP/Photo1.Zap"},
         "",
         "APP/PHOTO1.ZAP is not there by that name, and several names differ from it only in "
         "letter case: APP/Photo1.Zap, APP/photo1.zap"},
        {{"APP/PHOTO2.ZAP"}, "", "Fichier introuvable"},
        {{"APPS/PHOTO1.ZAP"}, "", "Nom de fichier incorrect"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files.front() + (c.files.size() > 1 ? " and " + c.files.back() : ""));
        ScratchDir dir;
        for (const std::string& file : c.files) {
            std::filesystem::create_directories(directoryOf(file));
            writeFile(file, wellFormedHost("Old"));
        }
        try {
            applyToHost("New", Ticks{});
            ASSERT_FALSE(c.found.empty()) << "applied";
            EXPECT_EQ(readAppliedNames(), std::vector<std::string>{"New"});
            EXPECT_NE(readFile(c.found), wellFormedHost("Old"));
            EXPECT_EQ(readFile(kHostBackup), wellFormedHost("Old"));
            for (const std::string& file : c.files)
                EXPECT_TRUE(file == c.found || readFile(file) == wellFormedHost("Old")) << file;
        } catch (const std::exception& e) {
            EXPECT_TRUE(c.found.empty()) << e.what();
            EXPECT_TRUE(std::string(e.what()).starts_with(c.message)) << e.what();
            for (const std::string& file : c.files)
                EXPECT_EQ(readFile(file), wellFormedHost("Old")) << file;
        }
    }
    // The store too, and a new file keeps the spelling it had.
    ScratchDir dir;
    writeFile("QUILLORA.TXT", kStore);
    saveConfiguration("B", "v");
    EXPECT_EQ(readFile("QUILLORA.TXT"), kStore + "B;v\r\n");
    EXPECT_FALSE(fileExists(kStoreFileName));
}

// A symbolic link is followed only when its owner could have written what it
// leads to: this user's, root's, or the link of the owner of that file.
TEST(FileLocation, aLinkIsFollowedOnlyWhenItsOwnerCouldWriteWhatItLeadsTo)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a link to another user needs root";
    struct Case {
        const char* what;
        uid_t linkOwner;
        uid_t fileOwner;
        bool followed;
    };
    for (const Case c : {Case{"root's link to root's file", 0, 0, true},
                         Case{"another user's link to root's file", 65534, 0, false},
                         Case{"a user's link to that user's file", 65534, 65534, true},
                         Case{"one user's link to another's file", 65534, 4321, false}}) {
        for (const bool atDirectory : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (atDirectory ? ", at APP" : ", at the file"));
            ScratchDir dir;
            writeFile(kStoreFileName, kStore);
            std::filesystem::create_directory("elsewhere");
            writeFile("elsewhere/PHOTO1.ZAP", wellFormedHost("Old"));
            ASSERT_EQ(::chown("elsewhere/PHOTO1.ZAP", c.fileOwner, c.fileOwner), 0);
            ASSERT_EQ(::chown("elsewhere", c.fileOwner, c.fileOwner), 0);
            const std::string link = atDirectory ? "APP" : "APP/PHOTO1.ZAP";
            if (!atDirectory)
                std::filesystem::create_directory("APP");
            const std::string target =
                std::filesystem::absolute(atDirectory ? "elsewhere" : "elsewhere/PHOTO1.ZAP");
            ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
            ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
            try {
                applyToHost("New", Ticks{});
                EXPECT_TRUE(c.followed);
                EXPECT_EQ(readAppliedNames(), std::vector<std::string>{"New"});
                EXPECT_TRUE(S_ISLNK(statOf(link).st_mode)); // the link stays a link
            } catch (const RefusalError& e) {
                EXPECT_FALSE(c.followed);
                EXPECT_TRUE(std::string(e.what()).starts_with(link + " is a symbolic link that "
                                                                     "belongs to "))
                    << e.what();
                EXPECT_EQ(readFile("elsewhere/PHOTO1.ZAP"), wellFormedHost("Old"));
            }
            // Reading is refused alike: a link is either the tool's or not at all.
            EXPECT_EQ(c.followed, [] {
                try {
                    readAppliedNames();
                    return true;
                } catch (const RefusalError&) {
                    return false;
                }
            }());
        }
    }
}

// Everything after the first look goes through the directory then opened:
// APP swapped for a link to another directory meanwhile changes nothing there.
TEST(FileLocation, aDirectorySwappedForALinkMeanwhileRedirectsNothing)
{
    ScratchDir dir;
    writeHostFile(wellFormedHost("Old"));
    std::filesystem::create_directory("victims");
    writeFile("victims/PHOTO1.ZAP", kVictimBytes);
    struct SwapsApp : ForwardingFileServices {
        int open(const Place& place, OpenMode how, int& fd, mode_t mode) override
        {
            // Once APP has been found and opened, before the host file is read.
            if (!swapped && place.directory != kWorkingDirectory) {
                swapped = true;
                std::filesystem::rename("APP", "APP.moved");
                std::filesystem::create_directory_symlink(std::filesystem::absolute("victims"),
                                                          "APP");
            }
            return ForwardingFileServices::open(place, how, fd, mode);
        }
        bool swapped = false;
    } services;
    applyToHost("New", Ticks{}, services);
    ASSERT_TRUE(services.swapped);
    EXPECT_EQ(readFile("victims/PHOTO1.ZAP"), kVictimBytes);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("victims"),
                            std::filesystem::directory_iterator()),
              1);
    EXPECT_NE(readFile("APP.moved/PHOTO1.ZAP"), wellFormedHost("Old")); // applied there
    EXPECT_EQ(readFile(kHostBackup), wellFormedHost("Old"));
}

// Between freeing a temporary name and making the file, a link planted there
// is not followed: the create fails and the file it leads to is untouched.
TEST(FileLocation, aLinkPlantedRightAfterATemporaryNameIsFreedIsNotFollowed)
{
    for (const char* temporary : {"quillora.tmp", "photo1.tmp"}) {
        SCOPED_TRACE(temporary);
        ScratchDir dir;
        writeFile(kStoreFileName, kStore);
        writeHostFile(wellFormedHost("Old"));
        writeFile("victim", kVictimBytes);
        struct PlantsALink : ForwardingFileServices {
            explicit PlantsALink(std::string name) : name_(std::move(name)) {}
            int remove(const Place& place) override
            {
                const int result = ForwardingFileServices::remove(place);
                if (place.name == name_) {
                    EXPECT_EQ(::symlink(victimPath().c_str(), name_.c_str()), 0);
                }
                return result;
            }
            std::string name_;
        } services(temporary);
        try {
            if (std::string(temporary) == "quillora.tmp")
                saveConfiguration("B", "v", services);
            else
                applyToHost("New", Ticks{}, services);
            ADD_FAILURE() << "went on";
        } catch (const EInOutError& e) {
            EXPECT_STREQ(e.what(), "Erreur E/S 80");
        }
        EXPECT_EQ(readFile("victim"), kVictimBytes);
        EXPECT_EQ(readFile(kStoreFileName), kStore);
        EXPECT_EQ(readFile("APP/PHOTO1.ZAP"), wellFormedHost("Old"));
    }
    // The new-file open itself: over a link, a dangling one, a regular file.
    ScratchDir dir;
    writeFile("victim", kVictimBytes);
    ASSERT_EQ(::symlink("victim", "link"), 0);
    ASSERT_EQ(::symlink("gone", "dangling"), 0);
    FileServices& services = fileServices();
    for (const char* name : {"link", "dangling", "victim"}) {
        int fd = -1;
        EXPECT_EQ(services.open(name, OpenMode::CreateNew, fd, 0600), EEXIST) << name;
    }
    EXPECT_FALSE(fileExists("gone"));
    EXPECT_EQ(readFile("victim"), kVictimBytes);
}

// FAT and exFAT through FUSE hold no owners, modes or hard links: what they
// cannot hold is no failure.
TEST(FileLocation, aFileSystemWithoutOwnersModesOrLinksIsNoFailure)
{
    for (const int error : {ENOSYS, EOPNOTSUPP, EPERM}) {
        SCOPED_TRACE(error);
        ScratchDir dir;
        writeFile(kStoreFileName, kStore);
        writeHostFile(wellFormedHost("Old"));
        struct NoOwners : ForwardingFileServices {
            explicit NoOwners(int e) : error(e) {}
            int setOwner(int, uid_t, gid_t) override { return error; }
            int setMode(int, mode_t) override { return error; }
            int link(const Place&, const Place&) override { return error; }
            int error;
        } services(error);
        saveConfiguration("B", "v", services);
        EXPECT_TRUE(applyToHost("New", Ticks{}, services).replaced);
        EXPECT_EQ(readFile(kStoreFileName), kStore + "B;v\r\n");
        EXPECT_EQ(readFile(kHostBackup), wellFormedHost("Old"));
        restoreHost(services);
        EXPECT_EQ(readFile("APP/PHOTO1.ZAP"), wellFormedHost("Old"));
    }
}
