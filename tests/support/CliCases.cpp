/*
 * Runs the command-line program as a child process and judges it by its exit status, its two
 * output streams and the files it leaves. The setters of a case only record values; run() then
 * lays the fixture in a scratch directory, takes a snapshot of the tree, runs the program and
 * compares the tree with that snapshot plus the declared changes. The paths of fixture, snapshot
 * and child are relative, so they all depend on the current directory of the test process.
 */
#include "CliCases.h"

#include "JsonReader.h"
#include "TestSupport.h"

#include "host/HostFile.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace quillora::test {

namespace {

// The environment with LC_ALL=locale in place of the one given.
std::vector<std::string> environmentIn(const std::string& locale)
{
    // The inherited LC_ALL is dropped below, so the child sees one value and not two of which
    // either might win.
    std::vector<std::string> environment{"LC_ALL=" + locale};
    for (char** variable = environ; *variable != nullptr; ++variable)
        if (!std::string_view(*variable).starts_with("LC_ALL="))
            environment.emplace_back(*variable);
    return environment;
}

// Every path below the working directory: a file with its bytes, a directory
// ending in "/" with none, a link with its target after "-> ".
using Tree = std::map<std::string, std::string>;

Tree treeHere()
{
    Tree tree;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(".")) {
        // Turns "./APP/PHOTO1.ZAP" into "APP/PHOTO1.ZAP", the form in which the cases name their
        // paths.
        const std::string path = entry.path().lexically_relative(".").string();
        // Links are tested first because is_directory() follows them: a link to a directory would
        // otherwise pass for a directory.
        if (entry.is_symlink())
            tree[path] = "-> " + std::filesystem::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            tree[path + "/"] = "";
        else
            tree[path] = readFile(path);
    }
    return tree;
}

// The directories that hold `path`, each ending in "/".
std::vector<std::string> parentsOf(const std::string& path)
{
    std::vector<std::string> parents;
    // A final slash does not count: "a/b/c.txt" gives "a/" and "a/b/", while "a/b/" gives only
    // "a/".
    for (std::size_t slash = path.find('/'); slash != std::string::npos && slash + 1 < path.size();
         slash = path.find('/', slash + 1))
        parents.push_back(path.substr(0, slash + 1));
    return parents;
}

void writeFiles(const Files& files)
{
    for (const auto& [path, bytes] : files) {
        // Nothing is made for an absent file, not even the directories above it.
        if (!bytes)
            continue;
        for (const std::string& parent : parentsOf(path))
            std::filesystem::create_directories(parent);
        if (path.ends_with('/'))
            std::filesystem::create_directories(path);
        else
            writeFile(path, *bytes);
    }
}

// The tree `before` with the changes of `after`.
Tree treeAfter(Tree tree, const Files& after)
{
    for (const auto& [path, bytes] : after) {
        if (bytes) {
            // treeHere() lists directories as entries of their own, so a new "a/b.txt" must also
            // bring "a/" into the expected tree.
            for (const std::string& parent : parentsOf(path))
                tree[parent] = "";
            tree[path] = path.ends_with('/') ? "" : *bytes;
        } else {
            // Removing "a/" takes everything below it along, removing "a" only that entry. The
            // directories above stay expected.
            std::erase_if(tree, [&](const auto& entry) {
                return entry.first == path ||
                       (path.ends_with('/') && entry.first.starts_with(path));
            });
        }
    }
    return tree;
}

// The text with "{dir}" replaced by the current directory.
std::string inDirectory(std::string text)
{
    const std::string directory = std::filesystem::current_path().string();
    constexpr std::string_view kDirectory = "{dir}";
    // The search resumes behind the inserted directory, so a "{dir}" within its name cannot make
    // the loop endless.
    for (std::size_t at = text.find(kDirectory); at != std::string::npos;
         at = text.find(kDirectory, at + directory.size()))
        text.replace(at, kDirectory.size(), directory);
    return text;
}

// Checks only the listed fields; others in the document are ignored. An expected value is itself
// read as JSON, so a string needs its quotes. A missing field does not stop the check of the next
// ones.
void expectFields(const std::string& document, const Fields& fields)
{
    Json json;
    try {
        json = readJson(document);
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what() << ", in: " << document;
        return;
    }
    for (const auto& [path, value] : fields) {
        const Json* found = json.at(path);
        if (found == nullptr)
            ADD_FAILURE() << "no " << path << " in: " << document;
        else
            EXPECT_EQ(*found, readJson(inDirectory(value))) << path;
    }
}

} // namespace

std::string hostFixture(const std::string& name11)
{
    std::string text = "PHOTO1 \xE9t\xE9" + kMark + "\r\nlens\nrow" + kMark + "\r\n";
    for (int r = 2; r < 8; ++r)
        text += "r" + std::to_string(r) + kMark + "x" + kMark + "\r\n";
    // Record 8, counting from 0: 94 + 16 + 16 + 98 = 224 bytes stand before "host". The argument
    // name11 becomes record 11, and "tail" ends the file without a mark or line end.
    text += std::string(94, '\xE9') + std::string(16, '0') + std::string(16, '\x80') +
            std::string(98, '0') + "host\xFF" + kMark + "\r\n";
    return text + "0" + kMark + "\r\nr10" + kMark + "\r\n" + name11 + kMark + "\r\nr12" + kMark +
           "\r\ntail";
}

Ticks config1Ticks()
{
    return ticksFromFlags(kConfig1Flags);
}

// Works in a scratch directory of its own; the file is read into the result before that
// directory's object is destroyed.
std::string appliedHost(const std::string& host)
{
    ScratchDir dir;
    writeFile("quillora.txt", kStore);
    writeFiles({{kHost, host}});
    applyToHost("Config1", config1Ticks());
    return readFile(kHost);
}

// The streams go through files instead of pipes, so the child can print any amount while the
// parent only waits. The program is taken as a path, without a search of PATH.
Outcome runCli(const std::vector<std::string>& arguments, const std::string& locale,
               const std::string& input, const char* program)
{
    // The capture files lie outside the case's directory, so treeHere() does not see them. The
    // process id keeps parallel test processes apart, but two calls at once within one process
    // would share the names.
    const std::string capture =
        (std::filesystem::temp_directory_path() / ("quillora-cli-" + std::to_string(::getpid())))
            .string();
    const std::string outPath = capture + ".out", errPath = capture + ".err";
    const std::string inPath = capture + ".in";
    writeFile(inPath, input);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    CommandLine argv(program, arguments);
    std::vector<std::string> environment = environmentIn(locale);
    // These pointers lead into the strings of environment, which must not change until the spawn
    // is done. The null ends the list.
    std::vector<char*> variables;
    for (std::string& variable : environment)
        variables.push_back(variable.data());
    variables.push_back(nullptr);
    pid_t child = 0;
    Outcome run;
    if (posix_spawn(&child, program, &actions, nullptr, argv.pointers(), variables.data()) == 0) {
        int status = 0;
        ::waitpid(child, &status, 0);
        // A child killed by a signal gives -1, the same status as one that could not be started.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.out = readFile(outPath);
        run.err = readFile(errPath);
    }
    posix_spawn_file_actions_destroy(&actions);
    std::filesystem::remove(outPath);
    std::filesystem::remove(errPath);
    std::filesystem::remove(inPath);
    return run;
}

Case& Case::store(std::optional<std::string> bytes)
{
    store_ = std::move(bytes);
    return *this;
}

Case& Case::host(std::optional<std::string> bytes)
{
    host_ = std::move(bytes);
    return *this;
}

// The backup stands in the working directory itself, not in APP/ beside the host file.
Case& Case::backup(std::string bytes)
{
    return file("photo1.bak", std::move(bytes));
}

Case& Case::file(std::string path, std::string bytes)
{
    others_.emplace_back(std::move(path), std::move(bytes));
    return *this;
}

Case& Case::files(const Files& files)
{
    others_.insert(others_.end(), files.begin(), files.end());
    return *this;
}

Case& Case::locale(std::string name)
{
    locale_ = std::move(name);
    return *this;
}

Case& Case::input(std::string bytes)
{
    input_ = std::move(bytes);
    return *this;
}

Case& Case::status(int status)
{
    status_ = status;
    return *this;
}

Case& Case::out(Expected expected)
{
    out_ = std::move(expected);
    return *this;
}

Case& Case::err(Expected expected)
{
    err_ = std::move(expected);
    return *this;
}

// A path named here is also excused from the check in run() that the file was not replaced.
Case& Case::changes(std::string path, std::optional<std::string> bytes)
{
    after_.emplace_back(std::move(path), std::move(bytes));
    return *this;
}

Case& Case::changes(const Files& files)
{
    after_.insert(after_.end(), files.begin(), files.end());
    return *this;
}

void Case::run() const
{
    SCOPED_TRACE(what_ + ": " + testing::PrintToString(arguments_));
    ScratchDir dir;
    writeFiles({{"quillora.txt", store_}, {kHost, host_}});
    writeFiles(others_);
    const Tree before = treeHere();
    // Rewriting a file with the same bytes through a new file would leave the tree equal; only the
    // changed inode shows it.
    std::map<std::string, ino_t> inodes;
    for (const auto& [path, bytes] : before)
        if (!path.ends_with('/'))
            inodes[path] = inodeOf(path);
    for (const auto& [path, bytes] : after_)
        inodes.erase(path);

    const Outcome run = runCli(arguments_, locale_, input_);
    EXPECT_EQ(run.status, status_) << run.err;
    {
        SCOPED_TRACE("standard output");
        expectOutput(run.out, out_);
    }
    {
        SCOPED_TRACE("standard error");
        expectOutput(run.err, err_);
    }
    // Whole trees are compared, so a file that the program added without being declared fails the
    // case too.
    EXPECT_EQ(treeHere(), treeAfter(before, after_));
    for (const auto& [path, inode] : inodes)
        EXPECT_EQ(inodeOf(path), inode) << path << " was replaced";
}

void runCases(const std::vector<Case>& cases)
{
    for (const Case& c : cases)
        c.run();
}

void expectOutput(const std::string& seen, const Expected& expected)
{
    // An unset fields means exact text. As the default text is empty, a case that says nothing
    // about a stream fails when the program prints there.
    if (expected.fields)
        expectFields(seen, *expected.fields);
    else
        EXPECT_EQ(seen, inDirectory(expected.text));
}

} // namespace quillora::test
