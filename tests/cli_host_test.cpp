// The commands of quillora-cli on the host file: a table of cases for each.
#include "support/CliCases.h"
#include "support/TestSupport.h"

#include "host/Encodings.h"
#include "host/HostFile.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace quillora;
using namespace quillora::test;

namespace {

// Records 8, 9 and 11 of a host file, read as the window reads them.
HostRecords recordsOf(const std::string& host)
{
    // The paths below are relative, so the scratch directory has to come first. It lasts until the
    // return, and the records go back by value, so they outlive the files they were read from.
    ScratchDir dir;
    std::filesystem::create_directory("APP");
    writeFile(kHost, host);
    return readHostRecords();
}

// hostFixture() cut before record 10: records 0 to 9.
std::string shortHost()
{
    // The cut falls at the first "r10" in the fixture. Without that text find would give npos and
    // substr the whole file, and the cases that expect a refusal would run on a complete host
    // file.
    return hostFixture().substr(0, hostFixture().find("r10"));
}

// The host file with record 9 holding `checksum`.
std::string withChecksum(std::string host, const std::string& checksum)
{
    // The checksum as read still ends in kMark, so the text replaced covers both and the mark has
    // to be put back with the new number. The first match in the file is the one changed, so the
    // held text must not occur before record 9; with no match, replace throws std::out_of_range.
    const std::string held = recordsOf(host).checksum;
    return host.replace(host.find(held), held.size(), checksum + kMark);
}

// Both cases without a host file end with this text, whether APP is missing or merely empty. The
// line before it differs, since it names the path that failed.
const std::string kWhereToRun =
    "quillora-cli: there is no host file APP/PHOTO1.ZAP in {dir}; 'apply', 'status' and "
    "'restore' need the host application's data file: run quillora-cli in its working "
    "directory, or name that with -C DIR.\n";

// These numbers depend on where shortHost() cuts. The words in front of it differ: an apply says
// that the file was left unchanged, while a dry run and status say that it is not in the expected
// form.
const std::string kShortReason = "it has no record 11, only records 0 to 9.\n";

} // namespace

// A case that sets no host file starts from hostFixture(), whose records show as the old values:
// the name Old, a name code and a mask of zeros, and the checksum 0.
TEST(QuilloraCli, applyWritesWhatTheWindowsApplyWrites)
{
    const std::string applied = appliedHost();
    // Computed from the fields of record 8 and not taken from record 9, so the assertion below
    // compares two separate values. It stops the test on a mismatch, because the expected outputs
    // further down are built from this number.
    const std::string checksum = std::to_string(record8Checksum(recordsOf(applied).fields));
    // The window's apply writes the checksum of record 8 into record 9.
    ASSERT_EQ(recordsOf(applied).checksum, checksum + kMark);
    // The host file and photo1.bak as an apply leaves them.
    const Files appliedNow = {{kHost, applied}, {"photo1.bak", hostFixture()}};
    // Applied already, as a configuration tool applies on every run.
    const auto appliedAlready = [&](std::string what, std::vector<std::string> arguments) {
        // The starting files are the ones in appliedNow, so these cases are a second apply of the
        // same configuration. The lambda returns a Case by value, which the table can go on
        // chaining with its expected output.
        return Case(std::move(what), std::move(arguments)).host(applied).backup(hostFixture());
    };
    // In the JSON cases "changed" tells what an apply would do, even in a dry run: true from the
    // fixture, false from a host file that already holds Config1. "backupReplaced" tells what was
    // done, so it is false in a dry run and when nothing had to change. The json() lists name a
    // selection of fields; the exact bytes of a whole document are compared in the test of the
    // JSON documents.
    runCases({
        Case("a dry run: records 8, 9 and 11 now and after", {"apply", "Config1", "--dry-run"})
            .out("record 8 name code: 0000000000000000 -> " + nameCode("Config1") +
                 "\nrecord 8 mask:      " + std::string(98, '0') + " -> " +
                 capabilityMask(config1Ticks()) + "\nrecord 9 checksum:  0 -> " + checksum +
                 "\nrecord 11 name:     Old -> Config1\n"),
        Case("the host file replaced, the one before kept as photo1.bak", {"apply", "Config1"})
            .changes(appliedNow),
        appliedAlready("applied already: nothing replaced, photo1.bak as it was",
                       {"apply", "Config1"})
            .out("The host file APP/PHOTO1.ZAP already holds \"Config1\": nothing was changed.\n"),
        Case("a name not stored", {"apply", "nope"})
            .status(1)
            .err("quillora-cli: There is no configuration named \"nope\" in quillora.txt.\n"),
        Case("no APP: the file that failed, and where to run", {"apply", "Config1"})
            .host(std::nullopt)
            .status(1)
            .err("quillora-cli: APP: Nom de fichier incorrect (path not found: a directory on the "
                 "way is missing).\n" +
                 kWhereToRun),
        Case("APP without the host file", {"apply", "Config1"})
            .host(std::nullopt)
            .file("APP/", "")
            .status(1)
            .err("quillora-cli: APP/PHOTO1.ZAP: Fichier introuvable (file not found).\n" +
                 kWhereToRun),
        Case("a host file not in its form", {"apply", "Config1"})
            .host(shortHost())
            .status(1)
            .err("quillora-cli: The host file APP/PHOTO1.ZAP was left unchanged: " + kShortReason),
        Case("a dry run on a host file not in its form", {"apply", "Config1", "--dry-run"})
            .host(shortHost())
            .status(1)
            .err("quillora-cli: The host file APP/PHOTO1.ZAP is not in the expected form: " +
                 kShortReason),
        Case("as JSON, a dry run", {"apply", "Config1", "--json", "--dry-run"})
            .out(json({{"changed", "true"},
                       {"dryRun", "true"},
                       {"name", R"("Config1")"},
                       {"backupReplaced", "false"},
                       {"before.name", R"("Old")"},
                       {"after.name", R"("Config1")"}})),
        Case("as JSON: the records before and after", {"apply", "Config1", "--json"})
            .out(json({{"changed", "true"},
                       {"dryRun", "false"},
                       {"name", R"("Config1")"},
                       {"nameHex", R"("436F6E66696731")"},
                       {"backupReplaced", "true"},
                       {"before.name", R"("Old")"},
                       {"before.checksum", R"("0")"},
                       {"after.name", R"("Config1")"},
                       {"after.nameCode", '"' + nameCode("Config1") + '"'},
                       {"after.checksum", '"' + checksum + '"'},
                       {"after.flags", '"' + kConfig1Flags + '"'}}))
            .changes(appliedNow),
        appliedAlready("as JSON, a dry run, applied already",
                       {"apply", "Config1", "--json", "--dry-run"})
            .out(json({{"changed", "false"}, {"dryRun", "true"}})),
        appliedAlready("as JSON, applied already", {"apply", "Config1", "--json"})
            .out(json({{"changed", "false"}, {"dryRun", "false"}, {"backupReplaced", "false"}})),
    });
}

// For a host file in its form the report goes to standard output even when something is wrong; the
// faults then go to standard error and the exit status is 1. A stored set with other ticks is
// reported but is no fault, so that case expects no error.
TEST(QuilloraCli, statusReadsTheAppliedConfigurationBackAndChecksIt)
{
    const std::string applied = appliedHost();
    const std::string checksum = std::to_string(record8Checksum(recordsOf(applied).fields));
    // Differs from the right checksum whatever that is: "1" serves unless the right one is itself
    // "1", and then "2" does.
    const std::string wrong = checksum == "1" ? "2" : "1";
    // Record 8 stays as the apply wrote it, so the checksum is the single fault in this file.
    const std::string wrongChecksum = withChecksum(applied, wrong);
    // A flags field has 34 characters, one for each capability: here the X ticks the first, and 33
    // dots leave the others clear.
    const std::string otherTicks = "Config1;X" + std::string(33, '.') + ";\r\n";
    // The same sentence is expected in two places: after `refused` on standard error, and as the
    // one element of "faults" in the JSON.
    const std::string wrongFault =
        "record 9 holds " + wrong + ", not " + checksum + ", the checksum of record 8";
    // A mask that no ticks give, and a name code of another name.
    std::string strange = hostFixture();
    // FF can't be the first byte of a mask, which is either 00 or the template's 01. The other 96
    // zeros stay, so the next search, for 16 zeros, reaches the name code just because that stands
    // before the mask in the file.
    strange.replace(strange.find(std::string(98, '0')), 2, "FF");
    strange.replace(strange.find(std::string(16, '0')), 16, nameCode("Other"));
    // Taken after both replacements, since each alters record 8. Record 9 still holds the
    // fixture's 0, which makes the checksum the third fault of this file.
    const std::string strangeChecksum = std::to_string(record8Checksum(recordsOf(strange).fields));
    const std::string refused = "quillora-cli: The host file APP/PHOTO1.ZAP is not as an apply "
                                "leaves it: ";
    // The report on `applied`, with these lines of the checksum and the stored set.
    const auto report = [&](const std::string& checksumLine, const std::string& storedSet) {
        // The name code has two hex digits for each of eight characters, in capitals and padded
        // with spaces: 0C is C, 18 is O, 01 is 1, and the final 24 is the space that fills up the
        // seven letters of Config1. The captions list 14 apertures and 14 speeds, so 6 of the 34
        // capabilities are not ticked.
        return "record 11 name:     Config1\n"
               "record 8 name code: 0C18170F12100124 \"CONFIG1 \", the code of that name\n"
               "record 8 mask:      " +
               capabilityMask(config1Ticks()) +
               "\napertures:          1 1,4 2 2,8 4 5,6 8 11 16 22 32 45 64 91\n"
               "speeds:             125 60 30 15 8 4 2 1s 2s 4s 8s 15s 30s 60s\n"
               "record 9 checksum:  " +
               checksumLine + "\nstored set:         " + storedSet + "\n";
    };
    // The case of the strange host file expects all three faults in one message, joined by
    // semicolons in the order name code, mask, checksum: status goes on after the first fault.
    // With a mask that can't be decoded, a "ticks" line stands in place of the apertures and
    // speeds.
    runCases({
        Case("what the apply wrote, the same ticks as stored", {"status"})
            .host(applied)
            .out(report(checksum + ", the checksum of record 8", "the same ticks")),
        Case("other ticks stored: reported, not failed", {"status"})
            .store(otherTicks)
            .host(applied)
            .out(
                report(checksum + ", the checksum of record 8",
                       "other ticks: stored X" + std::string(33, '.') + ", here " + kConfig1Flags)),
        Case("a wrong checksum", {"status"})
            .host(wrongChecksum)
            .status(1)
            .out(report(wrong + ", not the checksum of record 8 (" + checksum + ")",
                        "the same ticks"))
            .err(refused + wrongFault + ".\n"),
        Case("a mask that no apply writes, and the name code of another name", {"status"})
            .host(strange)
            .status(1)
            .out("record 11 name:     Old\nrecord 8 name code: " + nameCode("Other") +
                 " \"OTHER   \", not the code of that name (" + nameCode("Old") +
                 ")\nrecord 8 mask:      FF" + std::string(96, '0') +
                 "\nticks:              none: no apply writes this mask\n"
                 "record 9 checksum:  0, not the checksum of record 8 (" +
                 strangeChecksum + ")\nstored set:         none of that name\n")
            .err(refused +
                 "the name code of record 8 is not that of the name in record 11; the capability "
                 "mask of record 8 is not one that an apply writes; record 9 holds 0, not " +
                 strangeChecksum + ", the checksum of record 8.\n"),
        Case("a host file not in its form", {"status"})
            .host(shortHost())
            .status(1)
            .err("quillora-cli: The host file APP/PHOTO1.ZAP is not in the expected form: " +
                 kShortReason),
        Case("as JSON", {"status", "--json"})
            .store("Config1;" + kNoTicks + ";\r\n")
            .host(applied)
            .out(json({{"name", R"("Config1")"},
                       {"nameCode", R"("0C18170F12100124")"},
                       {"nameCodeCharacters", R"("CONFIG1 ")"},
                       {"expectedNameCode", R"("0C18170F12100124")"},
                       {"flags", '"' + kConfig1Flags + '"'},
                       {"checksum", '"' + checksum + '"'},
                       {"expectedChecksum", '"' + checksum + '"'},
                       {"storedSet", R"({"state":"other","flags":")" + kNoTicks + R"("})"},
                       {"faults", "[]"}})),
        Case("as JSON, a wrong checksum: the facts still, and the fault", {"status", "--json"})
            .host(wrongChecksum)
            .status(1)
            .out(json({{"checksum", '"' + wrong + '"'},
                       {"expectedChecksum", '"' + checksum + '"'},
                       {"faults", "[\"" + wrongFault + "\"]"}}))
            .err(refused + wrongFault + ".\n"),
    });
}

// A restore leaves photo1.bak in place, so it can be repeated: the second case starts from the
// files that the first one ends with and succeeds as well.
TEST(QuilloraCli, restorePutsBackTheHostFileThatTheApplyKept)
{
    // The second case names the host file under changes() although its bytes are the same before
    // and after. Without a photo1.bak there is nothing to put back, and the command fails with
    // status 1.
    runCases({
        Case("the host file kept, photo1.bak as it was", {"restore"})
            .host(appliedHost())
            .backup(hostFixture())
            .changes(kHost, hostFixture()),
        Case("restored already: the same file again", {"restore"})
            .backup(hostFixture())
            .changes(kHost, hostFixture()),
        Case("none kept", {"restore"})
            .status(1)
            .err("quillora-cli: There is no photo1.bak in the working directory: no apply has kept "
                 "a host file to restore.\n"),
    });
}

namespace {

// Sets or clears a file's immutable attribute (chattr +i), where the file
// system and the user's capabilities allow it; whether that worked.
bool makeImmutable(const char* path, bool immutable)
{
    // Read access is enough for both ioctl calls, and it is needed for clearing: Linux refuses to
    // open an immutable file for writing.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    int flags = 0;
    // The present attributes are read first, because FS_IOC_SETFLAGS replaces the whole set. With
    // a failed open the && skips the call and `flags` stays 0.
    bool done = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    // Changes one bit and keeps the others. After a failed read the result is meaningless, but the
    // next line then doesn't write it.
    flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    if (fd >= 0)
        ::close(fd);
    return done;
}

} // namespace

// A change that took effect, then failed in a later step, exits with 3 and
// says what holds now: here an immutable photo1.bak cannot be replaced by the
// host file that the apply replaced. The next restore, once it can, puts
// that file back.
TEST(QuilloraCli, aChangeThatTookEffectThenFailedExitsWithThree)
{
    ScratchDir dir;
    writeFile("quillora.txt", kStore);
    std::filesystem::create_directory("APP");
    writeFile(kHost, hostFixture());
    // The backup has to exist before it can be made immutable. Its text differs from any host file
    // here, so the end of the test can tell whether a restore took it.
    writeFile("photo1.bak", "earlier");
    // The skip leaves the test at once, before the command runs, so a system without the attribute
    // reports neither success nor failure.
    if (!makeImmutable("photo1.bak", true))
        GTEST_SKIP() << "no immutable attribute here (it needs root and ext4, XFS or Btrfs)";
    const Outcome run = runCli({"apply", "Config1", "--json"});
    // Cleared before the first expectation, whatever the command did: an immutable file can't be
    // replaced or deleted, which would stop the restore below and the removal of the scratch
    // directory.
    makeImmutable("photo1.bak", false);
    EXPECT_EQ(run.status, 3) << run.err;
    // The document names photo1.bak as the failing file, not the host file, whose replacement had
    // already succeeded.
    expectOutput(
        run.out,
        json(
            {{"failed", "true"}, {"exitStatus", "3"}, {"code", "5"}, {"file", R"("photo1.bak")"}}));
    EXPECT_NE(run.err.find("the replaced file could not be kept as photo1.bak"), std::string::npos)
        << run.err;
    // The apply is not undone by the later failure: the host file keeps its new content.
    EXPECT_NE(readFile(kHost), hostFixture());
    // When the apply failed, photo1.bak still held "earlier". Getting the fixture back therefore
    // shows that the replaced host file had been kept elsewhere and that restore prefers it to the
    // old backup.
    EXPECT_EQ(runCli({"restore"}).status, 0);
    EXPECT_EQ(readFile(kHost), hostFixture());
}
