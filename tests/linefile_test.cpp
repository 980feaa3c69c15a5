/*
 * Lays files with known bytes in a scratch directory, sends them through LineFile and compares the
 * lines, the bytes on disk and the error codes with fixed expectations. Reading tests go through
 * readAllLines, which can swap the file services underneath and the way a line is handed out, so
 * one expectation serves several read paths. Failure tests make a call fail by its number, so they
 * depend on the order in which LineFile calls its services. The last test covers the digest of a
 * file's content apart from LineFile.
 */
#include "linefile/ContentDigest.h"
#include "linefile/LineFile.h"
#include "support/TestSupport.h"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>
#include <vector>

using namespace quillora;
using namespace quillora::test;

namespace {

// With inPlace the line comes from readLineView and is copied into a string at once, so the result
// holds no view by the time the next line is read.
std::vector<std::string> readAllLines(const std::string& name,
                                      FileServices& services = fileServices(), bool inPlace = false)
{
    LineFile file(services);
    file.openRead(name);
    std::vector<std::string> lines;
    // atEnd is asked before each line, so an empty file gives an empty vector and not one empty
    // line.
    while (!file.atEnd())
        lines.push_back(inPlace ? std::string(file.readLineView()) : file.readLine());
    file.close();
    return lines;
}

using Lines = std::vector<std::string>;

// Hands out one byte per read, so that every byte lies on a refill boundary.
class TrickleFileServices : public ForwardingFileServices {
public:
    // The size asked for is ignored and got is at most 1, so the CR and the LF of one line end
    // arrive in two reads and the reader has to carry the CR over.
    int read(int fd, char* buffer, std::size_t, std::size_t& got) override
    {
        return ForwardingFileServices::read(fd, buffer, 1, got);
    }
};

struct ReadCase {
    const char* what;
    std::string bytes;
    Lines lines;
};

} // namespace

TEST(LineFile, readsLinesByTheLineRules)
{
    // The length is given because a string built from the bare literal would stop at the NUL and
    // hold only "a".
    const std::string nul("a\0b", 3);
    // In "text\r\r\n" the first CR ends "text", and the second CR with its LF ends an empty line,
    // hence two lines. The literal for "mark first" is split because a, b and c are hex digits and
    // would otherwise be read as part of the \x escape.
    const ReadCase cases[] = {
        {"empty file", "", {}},
        {"CR LF endings", "one\r\ntwo\r\n", {"one", "two"}},
        {"two line ends in a row", "one\r\n\r\n", {"one", ""}},
        {"last line without end", "one\r\ntwo", {"one", "two"}},
        {"CR alone", "one\rtwo\r", {"one", "two"}},
        {"CR CR LF", "text\r\r\n", {"text", ""}},
        {"LF alone is data", "one\ntwo\n", {"one\ntwo\n"}},
        {"LF CR", "a\n\rb", {"a\n", "b"}},
        {"mark ends the file mid-line", "one\r\ntw\x1Ao\r\nthree\r\n", {"one", "tw"}},
        {"mark right after a line end", "one\r\n\x1Atwo", {"one"}},
        {"mark first",
         "\x1A"
         "abc",
         {}},
        {"CR then mark", "one\r\x1A", {"one"}},
        {"NUL is data", nul + "\r\n", {nul}},
        {"high bytes", "\xAC\xFF\x80\r\n", {"\xAC\xFF\x80"}},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        writeFile("f.txt", c.bytes);
        // The four runs share one expectation: whole reads and single bytes, each with copied
        // lines and with views.
        EXPECT_EQ(readAllLines("f.txt"), c.lines) << c.what;
        TrickleFileServices trickle;
        EXPECT_EQ(readAllLines("f.txt", trickle), c.lines) << c.what << ", a byte at a time";
        EXPECT_EQ(readAllLines("f.txt", fileServices(), true), c.lines) << c.what << ", in place";
        EXPECT_EQ(readAllLines("f.txt", trickle, true), c.lines)
            << c.what << ", in place, a byte at a time";
    }
}

TEST(LineFile, longLinesComeBackWholeAcrossBufferRefills)
{
    ScratchDir dir;
    std::string longLine(200'000, 'x');
    // An LF without a CR before it is data, so this line has to come back in one piece with the LF
    // inside.
    longLine[70'000] = '\n';
    // Lines longer than the buffer at any of its sizes.
    std::string first(1024 * 1024 - 1, 'a');
    // The first line is 1,048,575 bytes long, so its CR is the last byte of the first MiB and its
    // LF the first byte of the next. A buffer of 1 MiB, or of a power of two below it, splits the
    // pair.
    writeFile("f.txt", first + "\r\n" + longLine + "\r\nend");
    EXPECT_EQ(readAllLines("f.txt"), (Lines{first, longLine, "end"}));
}

TEST(LineFile, atEndConsumesNothingAndReadLineAtEndGivesEmpty)
{
    ScratchDir dir;
    // A byte follows the mark, so atEnd has to be true while the file still has data to read.
    writeFile("f.txt", "a\x1Az");
    LineFile file;
    file.openRead("f.txt");
    EXPECT_FALSE(file.atEnd());
    EXPECT_FALSE(file.atEnd());
    EXPECT_EQ(file.readLine(), "a");
    EXPECT_TRUE(file.atEnd());
    // On a file open for reading, a read past the end gives an empty line and no error; the misuse
    // test below shows code 104 for a file not open for reading.
    EXPECT_EQ(file.readLine(), "");
    EXPECT_TRUE(file.atEnd());
    file.close();
}

TEST(LineFile, writesEveryLineWithCrLfAndNothingElse)
{
    ScratchDir dir;
    writeFile("f.txt", "old\r\n");
    LineFile file;
    file.openAppend("f.txt");
    // The pieces are joined with nothing between them, so the three arguments make the one line
    // "a;b".
    file.writeLine("a", ";", "b");
    file.writeLine("");
    file.writeLine(std::string(100'000, 'y'));
    // Lines may still wait in the buffer until the close, so the file is read back only
    // afterwards.
    file.close();
    EXPECT_EQ(readFile("f.txt"), "old\r\na;b\r\n\r\n" + std::string(100'000, 'y') + "\r\n");
}

TEST(LineFile, openFailuresCarryTheirCodeAndFrenchMessage)
{
    ScratchDir dir;
    struct Case {
        const char* path;
        int code;
        const char* message;
    };
    // The system reports ENOENT both for a missing file and for a missing directory; codes 2 and 3
    // keep the two apart, whichever slash the path uses.
    const Case cases[] = {
        {"missing.txt", 2, "Fichier introuvable"},
        {"nodir/missing.txt", 3, "Nom de fichier incorrect"},
        {"nodir\\missing.txt", 3, "Nom de fichier incorrect"},
    };
    for (const auto& c : cases) {
        LineFile file;
        try {
            file.openRead(c.path);
            ADD_FAILURE() << c.path << " opened";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.code(), c.code) << c.path;
            EXPECT_STREQ(e.what(), c.message) << c.path;
        }
        // A failed open leaves the object closed, so the caller has nothing to close.
        EXPECT_FALSE(file.isOpen());
    }
}

TEST(LineFile, backslashPathsOpenWithSlashes)
{
    ScratchDir dir;
    std::filesystem::create_directory("APP");
    writeFile("APP/PHOTO1.ZAP", "x\r\n");
    // To the system a backslash is an ordinary character of a name, so without the translation
    // this would look for a single entry called "APP\PHOTO1.ZAP".
    EXPECT_EQ(readAllLines("APP\\PHOTO1.ZAP"), Lines{"x"});
}

TEST(LineFile, platformFailuresMapThroughOneTable)
{
    struct Case {
        int error;
        int code;
        const char* message;
    };
    // Two errors may share a code, as EACCES and EROFS do, and a code without a text of its own
    // shows its number. The accented letters are single bytes, not UTF-8.
    const Case cases[] = {
        {ENOENT, 2, "Fichier introuvable"},
        {EMFILE, 4, "Trop de fichiers ouverts"},
        {EACCES, 5, "Acc\xE8s au fichier refus\xE9"},
        {EROFS, 5, "Acc\xE8s au fichier refus\xE9"},
        {EWOULDBLOCK, 32, "Erreur E/S 32"},
        {ENOSPC, 112, "Erreur E/S 112"},
        {EIO, 1117, "Erreur E/S 1117"},
        {ENOTSUP, 31, "Erreur E/S 31"},
    };
    for (const auto& c : cases) {
        const EInOutError e(errorCodeFromErrno(c.error));
        EXPECT_EQ(e.code(), c.code);
        EXPECT_STREQ(e.what(), c.message);
    }
    // These codes are given directly. ENOSPC maps to 112 above, so the text of 101 does not appear
    // for it.
    EXPECT_STREQ(EInOutError(100).what(), "Lecture au del\xE0 de la fin de fichier");
    EXPECT_STREQ(EInOutError(101).what(), "Disque plein");
    EXPECT_STREQ(EInOutError(106).what(), "Saisie num\xE9rique incorrecte");
}

TEST(LineFile, failingCallsRaiseAndReleaseTheFile)
{
    ScratchDir dir;
    writeFile("f.txt", "line\r\n");
    const int descriptors = openDescriptorCount();
    FaultyFileServices faulty;
    // Calls of openRead: identifyLink (the name, then what stands there), open,
    // identify, watchWriters (on, off); then read.
    struct Case {
        int call;
        int error;
        bool persistent;
        int code;
    };
    // By the order above, call 1 is the first look at the name, 5 turns the watch for writers on,
    // and 7 is the first read, after the open has succeeded.
    for (const Case c :
         {Case{1, EACCES, false, 5}, Case{5, EWOULDBLOCK, true, 32}, Case{7, EIO, false, 1117}}) {
        faulty.failAt(c.call, c.error, c.persistent);
        LineFile file(faulty);
        try {
            file.openRead("f.txt");
            while (!file.atEnd())
                file.readLine();
            file.close();
            ADD_FAILURE() << "call " << c.call << " did not fail";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.code(), c.code);
        }
        // The file is still in scope here, so it is the failing call that has closed it and given
        // back the descriptor, not the destructor.
        EXPECT_FALSE(file.isOpen());
        EXPECT_EQ(openDescriptorCount(), descriptors);
    }
}

TEST(LineFile, writeFailuresAreReportedAtTheFlush)
{
    ScratchDir dir;
    writeFile("f.txt", "");
    FaultyFileServices faulty;
    faulty.failAt(5, ENOSPC); // open, lock, identify, identifyPath, then the write
    LineFile file(faulty);
    file.openAppend("f.txt");
    // This stands outside the try: the line only goes to the buffer, and an error here would end
    // the test.
    file.writeLine("abc");
    try {
        file.close();
        ADD_FAILURE() << "close did not report the failed write";
    } catch (const EInOutError& e) {
        EXPECT_STREQ(e.what(), "Erreur E/S 112");
    }
}

TEST(LineFile, misuseRaisesTheLayersOwnCodes)
{
    ScratchDir dir;
    writeFile("f.txt", "x");
    LineFile file;
    // Gives 0 when nothing is thrown, a value that none of the expectations below uses.
    auto codeOf = [](auto&& action) {
        try {
            action();
        } catch (const EInOutError& e) {
            return e.code();
        }
        return 0;
    };
    EXPECT_EQ(codeOf([&] { file.close(); }), 103);
    EXPECT_EQ(codeOf([&] { file.atEnd(); }), 104);
    EXPECT_EQ(codeOf([&] { file.writeLine("x"); }), 105);
    file.openRead("f.txt");
    EXPECT_EQ(codeOf([&] { file.writeLine("x"); }), 105);
    // The refused write has left the file open for reading, so this close succeeds.
    file.close();
    file.openAppend("f.txt");
    EXPECT_EQ(codeOf([&] { file.readLine(); }), 104);
    file.close();
}

TEST(LineFile, wholeFileOperationsReportSuccess)
{
    ScratchDir dir;
    writeFile("a", "content");
    // Creating over an existing file empties it, so "content" is gone.
    EXPECT_TRUE(LineFile::createEmpty("a"));
    EXPECT_EQ(readFile("a"), "");
    EXPECT_FALSE(LineFile::createEmpty("nodir/a"));
    writeFile("b", "b");
    EXPECT_FALSE(LineFile::renameFile("a", "b")); // never over an existing file
    EXPECT_TRUE(LineFile::deleteFile("b"));
    EXPECT_TRUE(LineFile::renameFile("a", "b"));
    EXPECT_FALSE(LineFile::deleteFile("a"));
}

// The digest that names a file's content in the backup's record: the same
// whatever pieces the bytes come in, on every machine (with or without the
// processor's CRC-32C instruction), and a text that reads back.
TEST(ContentDigest, digestsTheBytesWhateverPiecesTheyComeInOnEveryMachine)
{
    EXPECT_EQ(crc32c("123456789"), 0xE3069283U); // the check value of CRC-32C
    std::string bytes;
    // The low byte of i * 37 repeats every 256 steps; the xor with i >> 3 breaks the repeat, so
    // blocks that trade places change the bytes.
    for (int i = 0; i < 1000; ++i)
        bytes += static_cast<char>((i * 37) ^ (i >> 3));
    const ContentDigest whole = digestOf(bytes);
    EXPECT_EQ(whole.size, 1000u);
    for (const auto engine : {ContentHasher::Engine::Fastest, ContentHasher::Engine::Portable}) {
        // The sizes lie on both sides of 32, and most leave a shorter last piece: 999 leaves 1
        // byte, 7 leaves 6.
        for (const std::size_t piece : {1u, 7u, 31u, 32u, 33u, 999u}) {
            ContentHasher hasher(engine);
            for (std::size_t at = 0; at < bytes.size(); at += piece)
                hasher.add(bytes.data() + at, std::min(piece, bytes.size() - at));
            EXPECT_EQ(hasher.digest(), whole) << piece;
        }
    }
    // One bit changes while the size stays 1000, so only the checksum part can tell the two apart.
    for (const std::size_t at : {0u, 500u, 999u}) {
        std::string changed = bytes;
        changed[at] ^= 1;
        EXPECT_NE(digestOf(changed), whole) << at;
    }
    EXPECT_NE(digestOf(bytes + '\0'), whole);
    // The refused texts lack the checksum, have one too short, have a size that is no number, or
    // carry a character after the sixteen digits.
    EXPECT_EQ(ContentDigest::parse(whole.text()), whole);
    for (const char* bad : {"", "12", "12 abc", "x 0123456789abcdef", "1 0123456789abcdefg"})
        EXPECT_EQ(ContentDigest::parse(bad), std::nullopt) << bad;
}
