// The JSON documents of quillora-cli byte for byte, one of each shape: their
// key order, their escapes and their one line. Every other test reads them
// field by field (support/JsonReader.h), and that reader is tested here too.
#include "support/CliCases.h"
#include "support/JsonReader.h"
#include "support/TestSupport.h"

#include "host/Encodings.h"
#include "host/HostFile.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace quillora;
using namespace quillora::test;

namespace {

// The hex of a text's bytes, as "nameHex" gives them.
std::string hexOf(const std::string& text)
{
    std::string digits;
    // The bytes are taken as unsigned char, since a negative char would index before the digits.
    // The high half comes first: 0xE9 gives 14 and 9, so "E9".
    for (const unsigned char c : text) {
        digits += "0123456789ABCDEF"[c >> 4];
        digits += "0123456789ABCDEF"[c & 15];
    }
    return digits;
}

// Record 8's checksum in a host file.
std::string checksumOf(const std::string& host)
{
    // The host file is read in a scratch directory of its own, which is gone again before the
    // cases run.
    ScratchDir dir;
    std::filesystem::create_directory("APP");
    writeFile(kHost, host);
    return std::to_string(record8Checksum(readHostRecords().fields));
}

} // namespace

// The expected documents are raw string literals, so their quotes and backslashes stand as the
// program prints them. The final "\n" is an ordinary literal, because a raw one would hold a
// backslash and an n.
TEST(QuilloraCli, eachJsonDocumentHasItsExactBytes)
{
    const std::string applied = appliedHost();
    const std::string checksum = checksumOf(applied);
    // The apply and status documents share this run of two arrays. It has no comma at either end,
    // so each user adds its own.
    const std::string config1Captions =
        R"("apertures":["1","1,4","2","2,8","4","5,6","8","11","16","22","32","45","64","91"],)"
        R"("speeds":["125","60","30","15","8","4","2","1s","2s","4s","8s","15s","30s","60s"])";
    // The "after" object of an apply. Status can't reuse it, because there the checksum follows
    // the captions instead of preceding the flags.
    const std::string config1Records =
        R"({"name":"Config1","nameHex":"436F6E66696731","nameCode":"0C18170F12100124","mask":")" +
        capabilityMask(config1Ticks()) + R"(","checksum":")" + checksum + R"(","flags":")" +
        kConfig1Flags + R"(",)" + config1Captions + "}";
    // The store holds one byte per character: E9 is é and 80 is €, as in Windows-1252. The
    // documents give such text in UTF-8 and the bytes themselves in hex, so "Café" has the nameHex
    // 436166E9. The flags X.X are shorter than 34, and show fills them up with 31 dots. B has
    // neither flags nor a remark.
    const std::string cafe = "Caf\xE9;X.X;a \"q\" \\ \x01\t\x80\r\nB;;\r\n";
    // Where there is no set to show, "before" is null, as in the save of a new name; the delete
    // gives the removed set there. "8" names both an aperture and a speed, and --speed makes it
    // the speed, the 25th flag: 24 dots, X, 9 dots. A failure prints its document on standard
    // output and its messages on standard error as well.
    runCases({
        Case("list", {"list", "--json"})
            .store(cafe)
            .out(R"({"configurations":[{"name":"Café","nameHex":"436166E9"},)"
                 R"({"name":"B","nameHex":"42"}]})"
                 "\n"),
        Case("show: a remark with quotes, a backslash and control characters escaped",
             {"show", "Caf\xE9", "--json"})
            .store(cafe)
            .out(R"({"name":"Café","nameHex":"436166E9","flags":"X.X)" + std::string(31, '.') +
                 R"(","apertures":["1","2"],"speeds":[],"remark":"a \"q\" \\ \u0001\t€",)"
                 R"("remarkHex":"6120227122205C20010980"})"
                 "\n"),
        Case("save", {"save", "New", "--speed", "8", "--remark", "r", "--json", "--dry-run"})
            .out(R"({"changed":true,"dryRun":true,"step":"add","name":"New","nameHex":"4E6577",)"
                 R"("before":null,"after":{"flags":")" +
                 std::string(24, '.') + "X" + std::string(9, '.') +
                 R"(","apertures":[],"speeds":["8"],"remark":"r","remarkHex":"72"}})"
                 "\n"),
        Case("delete", {"delete", "B", "--json"})
            .store("B;X;two\r\n")
            .out(
                R"({"changed":true,"dryRun":false,"name":"B","nameHex":"42","before":{"flags":"X)" +
                std::string(33, '.') +
                R"(","apertures":["1"],"speeds":[],"remark":"two","remarkHex":"74776F"}})"
                "\n")
            .changes("quillora.txt", ""),
        Case("apply", {"apply", "Config1", "--json"})
            .out(R"({"changed":true,"dryRun":false,"name":"Config1","nameHex":"436F6E66696731",)"
                 R"("backupReplaced":true,"before":{"name":"Old","nameHex":"4F6C64",)"
                 R"("nameCode":"0000000000000000","mask":")" +
                 std::string(98, '0') + R"(","checksum":"0","flags":")" + kNoTicks +
                 R"(","apertures":[],"speeds":[]},"after":)" + config1Records + "}\n")
            .changes(kHost, applied)
            .changes("photo1.bak", hostFixture()),
        Case("status", {"status", "--json"})
            .store("Config1;" + kNoTicks + ";\r\n")
            .host(applied)
            .out(R"({"name":"Config1","nameHex":"436F6E66696731",)"
                 R"("nameCode":"0C18170F12100124","nameCodeCharacters":"CONFIG1 ",)"
                 R"("expectedNameCode":"0C18170F12100124","mask":")" +
                 capabilityMask(config1Ticks()) + R"(","flags":")" + kConfig1Flags + R"(",)" +
                 config1Captions + R"(,"checksum":")" + checksum + R"(","expectedChecksum":")" +
                 checksum + R"(","storedSet":{"state":"other","flags":")" + kNoTicks +
                 R"("},"faults":[]})"
                 "\n"),
        Case("import", {"import", "in.txt", "--json", "--dry-run"})
            .file("in.txt", "B;" + kConfig1Flags + ";two\r\nC;" + kConfig1Flags + ";\r\n")
            .out(R"({"changed":true,"dryRun":true,"configurations":[)"
                 R"({"name":"B","nameHex":"42","step":"replace"},)"
                 R"({"name":"C","nameHex":"43","step":"add"}]})"
                 "\n"),
        Case("a failure: the failing file call's code and file", {"list", "--json"})
            .store(std::nullopt)
            .status(1)
            .out(R"({"failed":true,"exitStatus":1,"code":2,"file":"quillora.txt",)"
                 R"("fileHex":"7175696C6C6F72612E747874",)"
                 R"("message":"Fichier introuvable (file not found)."})"
                 "\n")
            .err("quillora-cli: quillora.txt: Fichier introuvable (file not found).\n"
                 "quillora-cli: there is no configuration store quillora.txt in {dir}; run "
                 "'quillora-cli init' to create an empty one there.\n"),
    });

    // init: its directory as text and as bytes.
    ScratchDir dir;
    // Kept out of the table because the document contains the scratch directory's path, which is
    // known just at run time.
    const Outcome run = runCli({"init", "--json"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The path goes into the expected text unescaped, so it must hold no quote, backslash or
    // control character. The new directory has no host file, hence "hostFound" is false.
    EXPECT_EQ(run.out, R"({"changed":true,"dryRun":false,"directory":")" + dir.path() +
                           R"(","directoryHex":")" + hexOf(dir.path()) +
                           R"(","created":["quillora.txt"],"hostFound":false,"demo":false})"
                           "\n");
}

// The other tests compare fields through this reader, so one that accepted malformed text could
// hide a broken document from them.
TEST(JsonReader, readsEveryKindOfValueAndRefusesWhatIsNotJson)
{
    const std::pair<std::string, std::string> read[] = {
        {R"( {"a" : [1, -2.5e1, 0.5, true, false, null], "b": {}} )",
         R"({"a":[1,-25,0.5,true,false,null],"b":{}})"},
        {R"("\u00e9\ud83d\ude00 \n\t\"\\\/")", "\"\u00e9\U0001F600 \\u000a\\u0009\\\"\\\\/\""},
        {"\"Caf\u00E9 \u20AC\"", "\"Caf\u00E9 \u20AC\""},
        {"[[], [[]]]", "[[],[[]]]"},
    };
    for (const auto& [text, json] : read)
        EXPECT_EQ(toJson(readJson(text)), json) << text;

    // Some of these are easy to let through: a key given twice, a number with a leading zero, half
    // of a surrogate pair, a byte that is not UTF-8, and text after a complete value.
    const char* const refused[] = {
        R"({"a":1,"a":2})",
        "[1,]",
        R"({"a" 1})",
        "01",
        "-",
        "1.",
        "\"\x01\"",
        "\"\\q\"",
        R"("\ud800")",
        R"("\udc00")",
        "\"\xE9\"",
        "\"abc",
        "[1] x",
        "tru",
        "",
        "{",
        R"({1:2})",
    };
    for (const char* const text : refused)
        EXPECT_THROW(readJson(text), std::runtime_error) << text;

    // A path is made of object keys and array indexes from 0, joined by dots: "a.1.b" takes the
    // array, its second element, then that object's "b".
    const Json json = readJson(R"({"a":[10,{"b":"c"}]})");
    EXPECT_EQ(toJson(*json.at("a.1")), R"({"b":"c"})");
    EXPECT_EQ(json.at("a.1.b")->string, "c");
    EXPECT_EQ(json.at("a.0")->number, 10);
    // The empty path gives the document itself, the same object and not a copy.
    EXPECT_EQ(json.at(""), &json);
    // A path that leads nowhere gives a null pointer and no exception: an unknown key, an index
    // past the two elements, a word or a negative number as index, and a step into the number 10.
    for (const char* const missing : {"b", "a.2", "a.x", "a.0.b", "a.-1"})
        EXPECT_EQ(json.at(missing), nullptr) << missing;
}
