/*
 * Writes host files into a scratch directory, applies a name and ticks to them, and compares the
 * bytes, records and messages that come back. The helpers build files from records that end in the
 * mark and CR LF, with records 8, 9 and 11 as the ones an apply fills. File names are relative, so
 * a test makes its ScratchDir before it writes anything. Besides the host file, the tests watch
 * photo1.bak, which receives the replaced file, and photo1.tmp, which must be gone after a
 * refusal. Failing file calls come from a file service passed to applyToHost, and expected
 * checksums come from Boost.
 */
#include "host/HostFile.h"
#include "support/TestSupport.h"

#include <boost/crc.hpp>
#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>

using namespace quillora;
using namespace quillora::test;

namespace {

const std::string M = "\xAC"; // the record mark
const char* const kHost = "APP/PHOTO1.ZAP";

void writeHost(const std::string& bytes)
{
    writeHostFile(bytes);
}

Ticks allTicked()
{
    Ticks ticks{};
    ticks.fill(true);
    return ticks;
}

// Host-owned bytes of every kind but the line end and the end-of-file mark.
std::string hostBytes(std::size_t count, int seed)
{
    std::string bytes;
    for (std::size_t i = 0; bytes.size() < count; ++i) {
        // 73 and 256 share no factor, so i passes through all 256 values before one repeats. The
        // seed shifts the start: seed 1 gives 1, 74, 147, 220, then 293 % 256 = 37.
        const auto c = static_cast<char>((seed + 73 * i) % 256);
        // A CR would end the line and 0x1A the file. A lone LF or a mark within a line is data, so
        // both may come out. Skipped values do not count, so the result still has count bytes.
        if (c != '\r' && c != '\x1A')
            bytes += c;
    }
    return bytes;
}

// Records 0 to 7 of one line each, CR LF.
std::string firstRecords(int count = 8)
{
    std::string text;
    // The text carries the record's number, so a lost or shifted record shows in a comparison. A
    // count of 11 gives records 0 to 10.
    for (int r = 0; r < count; ++r)
        text += "r" + std::to_string(r) + M + "\r\n";
    return text;
}

// A record-8 line of the smallest length: 94, 16, 16, 98 columns, then the mark.
std::string plainRecord8()
{
    // Counted from 0, the name code starts at column 94 and the mask at 94 + 16 + 16 = 126. The
    // mask ends at 224, and the mark makes 225 characters, the least that an apply accepts.
    return std::string(94, 'h') + std::string(16, '0') + std::string(16, 'h') +
           std::string(98, '0') + M;
}

// A well-formed host file of 13 records.
std::string plainHost(const std::string& name11 = "Old")
{
    return wellFormedHost(name11);
}

std::uint16_t crcOf(const std::string& bytes)
{
    // Callers pass record 8 without its mark, since the checksum in record 9 does not cover the
    // mark.
    boost::crc_16_type crc;
    crc.process_bytes(bytes.data(), bytes.size());
    return crc.checksum();
}

} // namespace

// Every line but those of records 8, 9 and 11 comes out byte for byte, with CR LF.
TEST(ApplyToHost, writesTheFieldsAndCopiesEverythingElse)
{
    ScratchDir dir;
    // Three seeds give three different runs of bytes, so a field written at the wrong column or a
    // part copied from the wrong place shows. The 15 bytes of tail lie behind the mask: they must
    // be copied and also counted in the checksum.
    const std::string head = hostBytes(94, 1), middle = hostBytes(16, 2), tail = hostBytes(15, 3);
    const std::string record8 = head + "19181B1D1B0A121D" + middle +
                                "0100021C0438080B1016202D405B5028140A0500010000000000000000000000"
                                "000000193C1E0F080402818284888F9E00" +
                                tail;
    struct Line {
        std::string in;  // with its line end
        std::string out; // without its CR LF; empty: the same text as read
    };
    // A record runs until a line whose last character is the mark, so one record may take several
    // lines. A line ends at a CR, with or without an LF behind it; an LF without a CR before it
    // belongs to the text.
    const Line lines[] = {
        {"PHOTO1 1.0" + M + "\r\n", ""},              // record 0
        {"lens table\r\n", ""},                       // 1 of two lines
        {"\xE9\xE8\xFF\x80 data" + M + "\r\n", ""},   //
        {"a" + M + "b" + M + "\r\n", ""},             // 2: a mark inside is data
        {"\r\n", ""},                                 // 3: an empty line ends nothing
        {"x" + M + "\r\n", ""},                       //
        {"cr only" + M + "\r", ""},                   // 4
        {"lf" + M + "\nstays data" + M + "\r\n", ""}, // 5: a lone LF is data
        {std::string("n\0l", 3) + M + "\r\n", ""},    // 6
        {"seven" + M + "\n\r\n", ""},                 // 7: the LF after the mark
        {"still seven" + M + "\r\n", ""},             //    keeps the record open
        {head + "0A0B0C2424242424" + middle + std::string(98, 'F') + tail + M + "\r\n",
         record8 + M},                                              // 8
        {"12345" + M + "\r\n", std::to_string(crcOf(record8)) + M}, // 9
        {"ten\r\n", ""},                                            // 10
        {M + "\r\n", ""},                                           //
        {"Old name" + M + "\r", "Portrait2005" + M},                // 11
        {"twelve" + M + "\r\n", ""},                                // 12
        {"tail without mark", ""},                                  // 13, without a mark
    };
    std::string in, out;
    for (const auto& line : lines) {
        in += line.in;
        // Just the line's own end is cut. For the first line of record 7 that is the final CR LF,
        // and the LF right after the mark stays in the expected text.
        std::string_view text = line.in; // without its CR LF or lone CR
        if (text.ends_with("\r\n"))
            text.remove_suffix(2);
        else if (text.ends_with('\r'))
            text.remove_suffix(1);
        out += line.out.empty() ? std::string(text) : line.out;
        // The output has CR LF after each line, even where the input had a lone CR or, as on the
        // last line, no line end at all.
        out += "\r\n";
    }
    writeHost(in);

    Ticks ticks = allTicked();
    // Index 2 clears byte 1 of the mask, index 20 bytes 19 and 34, and index 34 bytes 33 and 48.
    // In record8 above, 0E, 02, 32 and BC have therefore become 00; byte 33 is 00 even when
    // ticked.
    ticks[2 - 1] = ticks[20 - 1] = ticks[34 - 1] = false;
    applyToHost("Portrait2005", ticks);
    EXPECT_EQ(readFile(kHost), out);
    EXPECT_FALSE(fileExists("photo1.tmp"));
}

TEST(ApplyToHost, fillsARecord8LineOfTheSmallestLengthUpToItsMark)
{
    ScratchDir dir;
    writeHost(plainHost());
    applyToHost("abc", Ticks{});
    // The name code pads "abc" with five spaces (24), and without ticks the mask is all zeros. The
    // mark must still stand at column 224, directly behind the mask.
    const std::string record8 =
        std::string(94, 'h') + "0A0B0C2424242424" + std::string(16, 'h') + std::string(98, '0');
    EXPECT_EQ(readFile(kHost), firstRecords() + record8 + M + "\r\n" +
                                   std::to_string(crcOf(record8)) + M + "\r\nr10" + M + "\r\nabc" +
                                   M + "\r\nr12" + M + "\r\n");
}

TEST(ApplyToHost, refusesAHostFileNotInItsFormAndLeavesItAlone)
{
    struct Case {
        const char* what;
        std::string bytes;
        std::string reason;
    };
    const std::string r8 = plainRecord8();
    // Records 0 to 10 in good form, so the cases that append to this can fail at record 11 alone.
    const std::string upTo10 = firstRecords() + r8 + "\r\n0" + M + "\r\nr10" + M + "\r\n";
    // With LF line ends the whole text is one line, whose marks count as data, hence "only records
    // 0 to 0". An empty line before record 8 has no mark, so it opens record 8 and makes the real
    // line its second. Dropping one leading character gives the 224 that is one too short.
    const Case cases[] = {
        {"empty", "", "it has no record 8, no record at all"},
        {"8 records", firstRecords(), "it has no record 8, only records 0 to 7"},
        {"9 records", firstRecords() + r8 + "\r\n", "it has no record 9, only records 0 to 8"},
        {"11 records", upTo10, "it has no record 11, only records 0 to 10"},
        {"LF line ends", "r0" + M + "\nr1" + M + "\n", "it has no record 8, only records 0 to 0"},
        {"record 11 last, unmarked", upTo10 + "Old", "its record 11, the last, does not end"},
        {"record 9 last, unmarked", firstRecords() + r8 + "\r\n123", "its record 9, the last"},
        {"record 8 of 224",
         firstRecords() + r8.substr(1) + "\r\n0" + M + "\r\nr10" + M + "\r\nOld" + M + "\r\n",
         "its record 8 is 224 characters long, shorter than the 225"},
        {"record 8 in two lines",
         firstRecords() + r8.substr(0, 120) + "\r\n" + r8.substr(120) + "\r\n0" + M + "\r\nr10" +
             M + "\r\nOld" + M + "\r\n",
         "its record 8 spans several lines"},
        {"record 8 after an empty line",
         firstRecords() + "\r\n" + plainHost().substr(firstRecords().size()),
         "its record 8 spans several lines"},
        {"record 9 in two lines",
         firstRecords() + r8 + "\r\n1\r\n2" + M + "\r\nr10" + M + "\r\nOld" + M + "\r\n",
         "its record 9 spans several lines"},
        {"record 11 in two lines", upTo10 + "Old\r\nname" + M + "\r\n",
         "its record 11 spans several lines"},
    };
    // Taken before the first case, as a refusal leaves by an exception while files may be open.
    // The same count after each case shows that nothing stayed open.
    const int descriptors = openDescriptorCount();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        writeHost(c.bytes);
        try {
            applyToHost("New", allTicked());
            // Reached when nothing was thrown. An exception other than RefusalError is not caught
            // here and fails the test by itself.
            ADD_FAILURE() << "accepted";
        } catch (const RefusalError& e) {
            const std::string message = e.what();
            // rfind with position 0 can match at the start alone, so this asks whether the message
            // begins with the text.
            EXPECT_EQ(message.rfind("The host file APP/PHOTO1.ZAP was left unchanged: ", 0), 0u)
                << message;
            EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        }
        EXPECT_EQ(readFile(kHost), c.bytes);
        EXPECT_FALSE(fileExists("photo1.tmp"));
        EXPECT_FALSE(fileExists("photo1.bak"));
        EXPECT_EQ(openDescriptorCount(), descriptors);
        // Reading the records refuses the same files, for the same reason.
        try {
            readHostRecords();
            ADD_FAILURE() << "read";
        } catch (const RefusalError& e) {
            const std::string message = e.what();
            EXPECT_EQ(
                message.rfind("The host file APP/PHOTO1.ZAP is not in the expected form: ", 0), 0u)
                << message;
            EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        }
    }
}

TEST(ApplyToHost, aMissingDirectoryOrFileIsReportedAndLeavesNoTemporary)
{
    ScratchDir dir;
    // The first round runs without APP, the second with an empty APP made at the end of the first.
    // Making it once more at the end of the second round is no error.
    for (const char* expected : {"Nom de fichier incorrect", "Fichier introuvable"}) {
        try {
            applyToHost("New", allTicked());
            ADD_FAILURE() << "no failure";
        } catch (const EInOutError& e) {
            EXPECT_STREQ(e.what(), expected);
        }
        EXPECT_FALSE(fileExists("photo1.tmp"));
        std::filesystem::create_directory("APP");
    }
}

// Each file call of an apply is made to fail in turn, until none is left; a
// failing rename also as one that first removes its target.
TEST(ApplyToHost, aFailingFileCallIsReportedAndLosesNeitherTheHostFileNorItsBackup)
{
    ScratchDir dir;
    const std::string before = plainHost();
    // Stands for the backup of an earlier apply. Its name differs from the one in the host file,
    // so the checks below can tell which of the two files photo1.bak holds.
    const std::string previous = wellFormedHost("Previous");
    writeHost(before);
    writeFile("photo1.bak", previous);
    // This run has no failure set. It counts the file calls of one apply, and its result is what
    // the host file must hold wherever a later run takes effect.
    FaultyFileServices counter;
    applyToHost("New", allTicked(), counter);
    const std::string after = readFile(kHost);
    // Were hardly any calls counted, the loop below would pass without testing much.
    ASSERT_GT(counter.calls(), 5);

    // Goes through the calls twice. If an apply made 12 calls, runs 0 to 11 would fail calls 1 to
    // 12 plainly, and runs 12 to 23 the same calls with exchanges off and a failing rename that
    // removes its target first.
    for (int run = 0; run < 2 * counter.calls(); ++run) {
        const int n = run % counter.calls() + 1;
        const bool removing = run >= counter.calls();
        SCOPED_TRACE(testing::Message() << "call " << n << (removing ? ", removing" : ""));
        // Removed, not rewritten in place: a hard link left by one call would
        // carry the next one's bytes into the backup.
        for (const char* name : {kHost, "photo1.bak", "APP/PHOTO1.ZAP.quillora-lock"})
            std::filesystem::remove(name);
        // Backups staged by an earlier run would otherwise be taken for this run's.
        for (const std::string& name : namesStartingWith("photo1.bak."))
            std::filesystem::remove(name);
        writeFile(kHost, before);
        writeFile("photo1.bak", previous);
        FaultyFileServices faulty;
        faulty.failAt(n, ENOSPC);
        faulty.renameRemovesTheTarget = removing;
        faulty.exchanges = !removing;
        // Three outcomes are allowed. EInOutError means that the host file was not replaced;
        // IncompleteChangeError means that it was, but a later step failed; and no exception means
        // that the apply got through in spite of the failed call. The last two share the checks at
        // the end of the loop.
        bool tookEffect = true;
        try {
            applyToHost("New", allTicked(), faulty);
        } catch (const EInOutError& e) {
            // The ENOSPC set above must come out as code 112, here in the text and below through
            // code().
            EXPECT_STREQ(e.what(), "Erreur E/S 112");
            tookEffect = false;
        } catch (const IncompleteChangeError& e) {
            const std::string message = e.what();
            EXPECT_TRUE(message.starts_with("APP/PHOTO1.ZAP now holds \"New\", but")) << message;
            // Where the backup is not yet the replaced file, the message says so.
            if (message.find("could not be flushed") != std::string::npos) {
                EXPECT_NE(message.find("photo1.bak is still the backup from before"),
                          std::string::npos)
                    << message;
            }
            EXPECT_EQ(e.code(), 112) << message;
        }
        if (!tookEffect) {
            // A failed apply must look as if it had never run: no temporary, no staged backup, and
            // both files with their old bytes, even if the failing rename removed its target.
            EXPECT_FALSE(fileExists("photo1.tmp"));
            EXPECT_EQ(readFile(kHost), before);
            EXPECT_EQ(readFile("photo1.bak"), previous); // a failed apply keeps the backup
            EXPECT_TRUE(namesStartingWith("photo1.bak.").empty());
            continue;
        }
        // The host file was replaced: the old one is the backup, or staged to
        // become it at the next apply; the one that the exchange took out
        // stays at the temporary name where its removal failed.
        EXPECT_EQ(readFile(kHost), after);
        if (fileExists("photo1.tmp")) {
            EXPECT_EQ(readFile("photo1.tmp"), before);
        }
        const std::vector<std::string> staged = namesStartingWith("photo1.bak.quillora-old.");
        // The old host file must exist under one of the two names. If a staged file is there, it
        // holds those bytes and photo1.bak may still be the earlier backup.
        EXPECT_EQ(readFile(staged.empty() ? "photo1.bak" : staged.front()), before);
        if (!staged.empty()) {
            // An apply without faults finishes what the failed one left. It reports replaced as
            // false because the host file already holds "New", yet it moves the staged file to
            // photo1.bak.
            EXPECT_FALSE(
                applyToHost("New", allTicked()).replaced); // nothing to change, but settled
            EXPECT_EQ(readFile("photo1.bak"), before);
            EXPECT_TRUE(namesStartingWith("photo1.bak.").empty());
        }
    }
}

TEST(ReadAppliedNames, givesEachLineOfRecord11WithoutItsLastCharacter)
{
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> names;
    };
    // Record 8 is just "r8" and the mark here, far below the 225 characters an apply needs.
    // Reading the names does not check the form of the other records.
    const std::string upTo10 = firstRecords(11);
    // In "several lines" record 11 has the lines "A", an empty one, and "B" with the mark. Each
    // loses its last character if it has one, which gives "", "" and "B"; "C" is already record
    // 12. A file without record 11 gives an empty list, not an exception.
    const Case cases[] = {
        {"a name", upTo10 + "Config1" + M + "\r\nr12" + M, {"Config1"}},
        {"only the mark", upTo10 + M + "\r\n", {""}},
        {"a mark and high bytes inside", upTo10 + "Caf\xAC\xE9" + M, {"Caf\xAC\xE9"}},
        {"several lines", upTo10 + "A\r\n\r\nB" + M + "\r\nC" + M, {"", "", "B"}},
        {"11 records", upTo10, {}},
        {"empty", "", {}},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        writeHost(c.bytes);
        EXPECT_EQ(readAppliedNames(), c.names) << c.what;
    }
}

TEST(ReadAppliedNames, aMissingHostFileIsReported)
{
    ScratchDir dir;
    EXPECT_THROW(readAppliedNames(), EInOutError);
}

TEST(ApplyToHost, theAppliedNameReadsBackWhole)
{
    // The empty name leaves the mark alone in record 11. The last name ends in the mark's own
    // byte, and it reads back whole because a single character is taken off the line.
    for (const std::string name : {"Portrait 2005 \xE9t\xE9", "", "a;b\xAC"}) {
        ScratchDir dir;
        writeHost(plainHost());
        applyToHost(name, allTicked());
        EXPECT_EQ(readAppliedNames(), std::vector<std::string>{name}) << name;
    }
}

TEST(ApplyToHost, refusesANameThatWouldBreakRecord11)
{
    // A CR would spread record 11 over two lines, and 0x1A would end the file in the middle of it.
    for (const std::string name : {"two\rlines", "cut\x1A"}) {
        ScratchDir dir;
        writeHost(plainHost());
        EXPECT_THROW(applyToHost(name, allTicked()), RefusalError);
        EXPECT_EQ(readFile(kHost), plainHost());
        EXPECT_FALSE(fileExists("photo1.tmp"));
    }
}

TEST(ReadHostRecords, givesRecords8To11AsApplyLeavesThem)
{
    ScratchDir dir;
    writeHost(plainHost());
    Ticks ticks = allTicked();
    ticks[7 - 1] = false;
    const HostRecords before = readHostRecords();
    EXPECT_EQ(before.fields, plainRecord8());
    // The records come with their closing mark, unlike the names from readAppliedNames.
    EXPECT_EQ(before.checksum, "0" + M);
    EXPECT_EQ(before.name, "Old" + M);

    // Worked out from the record as read before the apply, so this function and the apply must
    // agree on each byte of record 8.
    const std::string patched = patchedRecord8(before.fields, "Config1", ticks);
    applyToHost("Config1", ticks);
    const HostRecords after = readHostRecords();
    EXPECT_EQ(after.fields, patched);
    EXPECT_EQ(record8Fields(after.fields).nameCode, nameCode("Config1"));
    // The mask was all zeros before, so this also shows that ticked capabilities are written in,
    // not merely unticked ones cleared.
    EXPECT_EQ(record8Fields(after.fields).mask, capabilityMask(ticks));
    EXPECT_EQ(after.checksum, std::to_string(record8Checksum(patched)) + M);
    // record8Checksum takes the record with its mark but leaves the mark out of the sum.
    EXPECT_EQ(record8Checksum(patched), crcOf(patched.substr(0, patched.size() - 1)));
    EXPECT_EQ(after.name, "Config1" + M);
}

TEST(ApplyToHost, refusesBytesAfterTheEndOfFileMarkAndDropsAFinalOne)
{
    const std::string host = plainHost();
    const std::string tail = "r13" + M + "\r\n";
    // The mark at the end of the file, or inside record 12 with a record behind it.
    const std::size_t inRecord12 = host.size() - 3;
    // The file's last three bytes are the mark, CR and LF. The 0x1A lands right after the text
    // "r12", and those three are the bytes that would be lost.
    const std::string marked = host.substr(0, inRecord12) + "\x1A" + host.substr(inRecord12);
    struct Case {
        std::string bytes;
        std::size_t offset;
        std::size_t after;
    };
    const Case refused[] = {
        {host + "\x1A" + tail, host.size(), tail.size()},
        {marked, inRecord12, host.size() - inRecord12},
    };
    for (const Case& c : refused) {
        ScratchDir dir;
        writeHost(c.bytes);
        // The offset counts from 0 and is that of the 0x1A itself, which is not among the bytes
        // counted after it.
        const std::string reason = "an end-of-file mark (0x1A) at offset " +
                                   std::to_string(c.offset) + " ends it for Quillora, and the " +
                                   std::to_string(c.after) + " bytes after it would be lost";
        try {
            applyToHost("New", allTicked());
            ADD_FAILURE() << "applied";
        } catch (const RefusalError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "The host file APP/PHOTO1.ZAP was left unchanged: " + reason +
                          "; remove the mark or the bytes after it");
        }
        try {
            readHostRecords();
            ADD_FAILURE() << "read";
        } catch (const RefusalError& e) {
            EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
        }
        EXPECT_EQ(readFile(kHost), c.bytes);
        EXPECT_FALSE(fileExists("photo1.tmp"));
        EXPECT_FALSE(fileExists("photo1.bak"));
    }

    ScratchDir dir;
    // With nothing behind it the 0x1A costs no data: the new file goes without it, while the
    // backup keeps the old file byte for byte.
    writeHost(host + "\x1A");
    EXPECT_TRUE(applyToHost("New", allTicked()).replaced);
    EXPECT_EQ(readFile(kHost).find('\x1A'), std::string::npos);
    EXPECT_EQ(readFile("photo1.bak"), host + "\x1A");
}

// An apply says what it read and wrote, under its lock: records 8, 9 and 11
// of the file that became the backup and of the file it left; a dry run plans
// the same from the file as it stands, changing nothing.
TEST(ApplyToHost, givesTheRecordsItReplacedAndWroteAndPlansTheSame)
{
    ScratchDir dir;
    writeHost(plainHost());
    const auto same = [](const HostRecords& a, const HostRecords& b) {
        return a.fields == b.fields && a.checksum == b.checksum && a.name == b.name &&
               a.asWritten == b.asWritten;
    };
    // The plan has to come before the apply, so that both start from the same file; afterwards
    // there would be nothing left to replace.
    const AppliedRecords planned = planApply("New", allTicked());
    EXPECT_EQ(readFile(kHost), plainHost());
    const AppliedRecords applied = applyToHost("New", allTicked());
    EXPECT_TRUE(planned.replaced && applied.replaced);
    EXPECT_TRUE(same(planned.before, applied.before) && same(planned.after, applied.after));
    EXPECT_TRUE(same(applied.after, readHostRecords()));
    // readHostRecords takes no path, so the backup is copied to the host file's name under another
    // directory, which then becomes the working directory.
    std::filesystem::create_directories("other/APP");
    writeFile("other/APP/PHOTO1.ZAP", readFile("photo1.bak"));
    std::filesystem::current_path("other");
    EXPECT_TRUE(same(applied.before, readHostRecords()));
    // Without the way back, the applies below would work on the copy of the backup.
    std::filesystem::current_path("..");

    // The second apply finds its own result: before and after are both what the first one wrote.
    const AppliedRecords again = applyToHost("New", allTicked());
    EXPECT_FALSE(again.replaced || planApply("New", allTicked()).replaced);
    EXPECT_TRUE(same(again.before, applied.after) && same(again.after, applied.after));
}

TEST(ApplyToHost, anApplyThatChangesNoByteReplacesNothing)
{
    ScratchDir dir;
    writeHost(plainHost());
    EXPECT_TRUE(applyToHost("New", allTicked()).replaced);
    const std::string applied = readFile(kHost);
    // Equal bytes alone would not show that the file was left in place, since a replacement with
    // the same content has them too. Another file at that name would have another inode.
    const ino_t inode = inodeOf(kHost);
    EXPECT_FALSE(applyToHost("New", allTicked()).replaced);
    EXPECT_EQ(readFile(kHost), applied);
    EXPECT_EQ(inodeOf(kHost), inode);
    // Had the second apply made a backup, photo1.bak would now hold the applied file.
    EXPECT_EQ(readFile("photo1.bak"), plainHost());
    EXPECT_FALSE(fileExists("photo1.tmp"));

    // The same records in a file whose line ends an apply would change: replaced.
    std::string crOnly = applied;
    // Just the first line loses its LF. A lone CR still ends a line, so the records read the same,
    // but an apply writes CR LF and the bytes therefore differ.
    crOnly.erase(crOnly.find('\n'), 1);
    writeHost(crOnly);
    EXPECT_TRUE(applyToHost("New", allTicked()).replaced);
    EXPECT_EQ(readFile(kHost), applied);
    EXPECT_EQ(readFile("photo1.bak"), crOnly);
}

// A host file copied through a Unix tool reads as one line: the refusal says why.
TEST(ApplyToHost, aHostFileWithUnixLineEndsIsRefusedNamingThem)
{
    ScratchDir dir;
    std::string unix = plainHost();
    // Once the CR is erased, at points to the LF, and the search goes on from there.
    for (std::size_t at = unix.find("\r\n"); at != std::string::npos; at = unix.find("\r\n", at))
        unix.erase(at, 1);
    writeHost(unix);
    try {
        applyToHost("New", allTicked());
        ADD_FAILURE() << "applied";
    } catch (const RefusalError& e) {
        EXPECT_NE(std::string(e.what()).find("Its lines end with a line feed (LF) alone"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_EQ(readFile(kHost), unix);
}

// Where the directory refuses the new file that an apply writes, the message
// names that directory, not only the new file's name.
TEST(ApplyToHost, aDirectoryThatRefusesTheNewFileIsNamed)
{
    for (const char* const readOnly : {".", "APP"}) {
        SCOPED_TRACE(readOnly);
        ScratchDir dir;
        writeHost(plainHost());
        // Mode 0555 takes away write permission, but root is not held back by it, so the apply has
        // to run as another user.
        runAsAnotherUser([readOnly] {
            ::chmod(readOnly, 0555);
            // The failure is caught inside the lambda, so the directory gets its mode back before
            // the lambda ends.
            try {
                applyToHost("New", allTicked());
                ADD_FAILURE() << "applied";
            } catch (const EInOutError& e) {
                EXPECT_EQ(e.code(), 5) << e.what();
                const std::string named =
                    std::string(readOnly) == "." ? "the working directory" : "the directory APP";
                EXPECT_EQ(e.detail().rfind(named + " is not writable for this user", 0), 0u)
                    << e.path() << ": " << e.detail();
            }
            ::chmod(readOnly, 0755);
        });
        EXPECT_EQ(readFile(kHost), plainHost());
    }
}
