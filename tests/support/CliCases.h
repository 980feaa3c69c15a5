// quillora-cli run as a process, and the cases of its tables: each runs in a working
// directory of its own made from its fixture, and is judged by its exit status, its
// output and the files it leaves.
#pragma once

#include "capabilities/Capabilities.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillora::test {

inline const std::string kMark = "\xAC"; // the record mark
inline const char* const kHost = "APP/PHOTO1.ZAP";
inline const std::string kNoTicks(kCapabilityCount, '.');
inline const std::string kConfig1Flags = "XXXXXXXXXXXXXX......XXXXXXXXXXXXXX";
inline const std::string kStore = "Config1;" + kConfig1Flags +
                                  ";tripod only\r\nCaf\xE9;X.X;\r\n\r\n" +
                                  "plain\r\nB;;one\r\nB;X;two\r\n";

// A host file of 14 records whose host-owned bytes an apply must keep: bytes
// above 0x7F, a mark inside a line, a lone LF.
std::string hostFixture(const std::string& name11 = "Old");
// The ticks of Config1 in kStore.
Ticks config1Ticks();
// `host` as the in-process apply of Config1 leaves it: what the window writes.
std::string appliedHost(const std::string& host = hostFixture());

// The program and its arguments, as exec takes them.
class CommandLine {
public:
    CommandLine(const char* program, const std::vector<std::string>& arguments) : strings_{program}
    {
        strings_.insert(strings_.end(), arguments.begin(), arguments.end());
        for (std::string& argument : strings_)
            pointers_.push_back(argument.data());
        pointers_.push_back(nullptr);
    }
    char* const* pointers() { return pointers_.data(); }

private:
    std::vector<std::string> strings_;
    std::vector<char*> pointers_;
};

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the program in the working directory with these arguments, in the
// locale LC_ALL=locale, with standard input from the bytes of input.
Outcome runCli(const std::vector<std::string>& arguments, const std::string& locale = "C",
               const std::string& input = "", const char* program = QUILLORA_CLI);

// Files by path, each with its bytes, or none where nothing stands. A path
// that ends in "/" is a directory.
using Files = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Fields of a JSON document: a path of keys and indexes ("before.flags",
// "configurations.1.step") and the value there, as JSON.
using Fields = std::vector<std::pair<std::string, std::string>>;

// What a case expects on standard output or error: the exact text, or a JSON
// document with these fields. "{dir}" in it stands for the case's working
// directory.
struct Expected {
    Expected(const char* exactly) : text(exactly) {}
    Expected(std::string exactly) : text(std::move(exactly)) {}
    explicit Expected(Fields json) : fields(std::move(json)) {}

    std::string text;
    std::optional<Fields> fields;
};

inline Expected json(Fields fields)
{
    return Expected(std::move(fields));
}

// One case of a command's table: the command line, the working directory it
// starts in (kStore and hostFixture() unless told), and what it must give:
// exit status 0, no output and no file changed unless told. Every file that
// it does not change stays as it was, byte for byte and not replaced, and
// nothing is added.
class Case {
public:
    Case(std::string what, std::vector<std::string> arguments)
        : what_(std::move(what)), arguments_(std::move(arguments))
    {}

    // The working directory: none for no such file.
    Case& store(std::optional<std::string> bytes);
    Case& host(std::optional<std::string> bytes);
    Case& backup(std::string bytes);
    Case& file(std::string path, std::string bytes);
    Case& files(const Files& files);
    Case& locale(std::string name);
    Case& input(std::string bytes);

    Case& status(int status);
    Case& out(Expected expected);
    Case& err(Expected expected);
    // A file as the command leaves it; none where it is gone.
    Case& changes(std::string path, std::optional<std::string> bytes);
    Case& changes(const Files& files);

    // Runs the program in a working directory of its own, made for the case.
    void run() const;

private:
    std::string what_;
    std::vector<std::string> arguments_;
    std::optional<std::string> store_ = kStore;
    std::optional<std::string> host_ = hostFixture();
    Files others_;
    std::string locale_ = "C";
    std::string input_;
    int status_ = 0;
    Expected out_ = "";
    Expected err_ = "";
    Files after_;
};

void runCases(const std::vector<Case>& cases);

// Judges what the program printed on one stream, "{dir}" standing for the
// current directory.
void expectOutput(const std::string& seen, const Expected& expected);

} // namespace quillora::test
