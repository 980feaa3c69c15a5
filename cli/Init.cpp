#include "Init.h"

#include "Terminal.h"

#include "host/HostFile.h"
#include "platform/Errors.h"
#include "platform/Paths.h"
#include "store/CreateStore.h"

#include <algorithm>
#include <climits>
#include <unistd.h>

namespace quillora::cli {

namespace {

// The demo working directory, from the directory above the program's (bin/):
// where an install puts it, under any prefix, and where the build tree copies
// it beside cli/. Found from the running program, never from a path compiled
// in, so that a build from any source path gives the same program.
constexpr std::string_view kDemoFromPrefix = "share/quillora/demo";
constexpr char kRunningProgram[] = "/proc/self/exe";

std::string installedDemo()
{
    std::string program;
    const int error = fileServices().readLink(kRunningProgram, program);
    if (error != 0)
        throw EInOutError(errorCodeFromErrno(error), kRunningProgram,
                          "init --demo finds the demo beside the running program, and the "
                          "system does not tell where that is");
    std::string prefix = directoryOf(directoryOf(program));
    if (!prefix.ends_with('/'))
        prefix += '/';
    return prefix + std::string(kDemoFromPrefix);
}

// A path as messages show it, from the root: `cd` there works from anywhere.
std::string absoluteForMessages(const std::string& path, bool utf8)
{
    const std::string shown = pathForMessages(path, utf8);
    return path.starts_with('/') ? shown : currentDirectoryForMessages(utf8) + "/" + shown;
}

} // namespace

std::string currentDirectoryForMessages(bool utf8)
{
    char path[PATH_MAX];
    if (::getcwd(path, sizeof path) == nullptr)
        return ".";
    return pathForMessages(path, utf8);
}

InitResult initStore(bool utf8)
{
    return {.created = {createStore()},
            .directory = currentDirectoryForMessages(utf8),
            .hostFound = hostFileFound()};
}

InitResult initDemo(const std::string& directory, bool utf8)
{
    if (directory.empty())
        throw RefusalError("init --demo needs a DIR to copy the demo into: an empty name names "
                           "no directory. Nothing was copied");
    const std::string installed = installedDemo();
    const Place demo(kWorkingDirectory, installed, pathForMessages(installed, utf8));
    FileIdentity identity;
    if (const int error = fileServices().identifyPath(demo, identity))
        throw EInOutError(errorCodeFromErrno(error), demo.shown,
                          "init --demo copies the demo working directory installed with "
                          "quillora-cli, and this installation has none there");
    InitResult result;
    result.demo = true;
    result.created =
        createDemo(demo, {kWorkingDirectory, directory, pathForMessages(directory, utf8)});
    result.directory = absoluteForMessages(directory, utf8);
    const std::string hostDirectory = directoryOf(nativePath(kHostFile));
    result.hostFound = std::find(result.created.begin(), result.created.end(), hostDirectory) !=
                       result.created.end();
    return result;
}

} // namespace quillora::cli
