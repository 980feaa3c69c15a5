// quillora-cli: the configuration store and the host file from scripts, in
// the current directory, through the same core as the window.
#include "Arguments.h"
#include "Commands.h"
#include "Init.h"
#include "Json.h"
#include "Meanings.h"
#include "Output.h"
#include "Reports.h"
#include "Terminal.h"

#include "host/HostFile.h"
#include "platform/Errors.h"
#include "platform/Paths.h"
#include "platform/Windows1252.h"
#include "store/ConfigStore.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <new>
#include <strings.h>
#include <unistd.h>

using namespace quillora;
using namespace quillora::cli;

namespace {

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitIncomplete = 3; // the change took effect, then a later step failed

void explainUsage(const UsageError& error, Output& err)
{
    err << "quillora-cli: " << error.what() << "\nRun 'quillora-cli ";
    if (error.command() != Command::None)
        err << commandName(error.command()) << ' ';
    err << "--help' for its usage.\n";
}

// Whether a failure is that of a missing store: nothing named quillora.txt
// here, in any letter case.
bool storeIsMissing(const EInOutError* io)
{
    return io != nullptr && io->code() == 2 &&
           ::strcasecmp(io->path().c_str(), kStoreFileName) == 0;
}

// Whether a failure is that of a missing host file or APP directory.
bool hostIsMissing(const EInOutError* io)
{
    return io != nullptr && (io->code() == 2 || io->code() == 3) &&
           (::strcasecmp(io->path().c_str(), "APP") == 0 ||
            ::strcasecmp(io->path().c_str(), nativePath(kHostFile).c_str()) == 0);
}

// The one place where failures are shown: the text of the window's error box,
// after the name of the file whose call failed, with the meaning of its
// French text or code; for a missing store, where and how to make one.
void explainFailure(const std::exception& failure, Output& err, Charset charset)
{
    const bool utf8 = charset == Charset::Utf8;
    err << "quillora-cli: ";
    if (dynamic_cast<const std::bad_alloc*>(&failure) != nullptr) {
        err << "not enough memory to finish the command.\n";
        return;
    }
    const Language language = messageLanguage();
    const Letters letters = charset == Charset::Other ? Letters::Ascii : Letters::AsTheyAre;
    const auto* io = dynamic_cast<const EInOutError*>(&failure);
    if (io && !io->path().empty())
        err << io->path() << ": ";
    err << withMeanings(errorBoxText(failure.what()), language, letters) << '\n';
    if (io && !io->detail().empty())
        err << "quillora-cli: " << withMeanings(io->detail(), language, letters) << '\n';
    if (storeIsMissing(io))
        err << "quillora-cli: there is no configuration store " << kStoreFileName << " in "
            << currentDirectoryForMessages(utf8)
            << "; run 'quillora-cli init' to create an empty one there.\n";
    else if (hostIsMissing(io))
        err << "quillora-cli: there is no host file " << nativePath(kHostFile) << " in "
            << currentDirectoryForMessages(utf8)
            << "; 'apply', 'status' and 'restore' need the host application's data file: run "
               "quillora-cli in its working directory, or name that with -C DIR.\n";
}

// With --json, a failure as one JSON object on standard output too, for
// scripts: {"failed", "exitStatus", "code" (the failing file call's, or
// null), "file", "message"}.
void reportFailureAsJson(const std::exception& failure, int status, Output& out)
{
    const auto* io = dynamic_cast<const EInOutError*>(&failure);
    const auto* incomplete = dynamic_cast<const IncompleteChangeError*>(&failure);
    // The failing step's file call, where there was one.
    int code = io != nullptr ? io->code() : 0;
    std::string file = io != nullptr ? io->path() : std::string();
    if (incomplete != nullptr) {
        code = incomplete->code();
        file = incomplete->path();
    }
    JsonObject object;
    object.boolean("failed", true)
        .raw("exitStatus", std::to_string(status))
        .raw("code", code != 0 ? std::to_string(code) : "null");
    object.bytes("file", file);
    object.text("message",
                windows1252ToUtf8(
                    withMeanings(errorBoxText(failure.what()), Language::English) +
                    (io != nullptr && !io->detail().empty() ? " " + io->detail() : std::string())));
    out.byteForByte();
    out << object.str() << '\n';
}

// NAMEs and the remark as the store's bytes, from the terminal's text. The
// FILE of import is a path, which the system takes as it was typed.
void takeArgumentsAsBytes(Invocation& invocation, bool utf8)
{
    if (invocation.command != Command::Import)
        invocation.name = argumentBytes(invocation.name, utf8, "The name");
    for (std::string& name : invocation.names)
        name = argumentBytes(name, utf8, "The name");
    invocation.remark = argumentBytes(invocation.remark, utf8, "The remark");
    invocation.utf8 = utf8;
}

// -C: works on from each DIR in turn, as if started there.
void enterDirectories(const std::vector<std::string>& directories, bool utf8)
{
    for (const std::string& directory : directories) {
        int fd = -1;
        int error = fileServices().openDirectory(directory, fd);
        if (error == 0) {
            error = ::fchdir(fd) == 0 ? 0 : errno;
            fileServices().close(fd);
        }
        if (error != 0)
            throw RefusalError("-C " + pathForMessages(directory, utf8) + ": " +
                               (error == ENOENT    ? std::string("no such directory")
                                : error == ENOTDIR ? std::string("not a directory")
                                                   : std::string(std::strerror(error))) +
                               ". Nothing was done");
    }
}

// Runs the command and prints its report, and on err what in the store
// reads otherwise than its editor meant, also when the command fails: it
// may explain the failure.
void runAndReport(const Invocation& invocation, Output& out, Output& err, bool& reported)
{
    Warnings warnings;
    const auto warn = [&] {
        for (const std::string& warning : warnings)
            err << "quillora-cli: warning: " << warning << '\n';
    };
    Report report(out, invocation.json);
    Result result;
    try {
        result = runCommand(invocation, warnings, report);
    } catch (...) {
        warn();
        throw;
    }
    warn();
    report.print(result);
    reported = true;
    refuseWhatWasFound(result);
}

} // namespace

int main(int argc, char** argv)
{
    Output out(STDOUT_FILENO);
    Output err(STDERR_FILENO);
    const Charset charset = terminalCharset();
    const bool utf8 = charset == Charset::Utf8;
    out.convertToUtf8(utf8);
    err.convertToUtf8(utf8);
    out.ownTextsInAscii(charset == Charset::Other);
    int status = kExitDone;
    bool json = false;
    bool reported = false; // the command's report is out, even where it then fails
    try {
        Invocation invocation = parseArguments(argc, argv);
        json = invocation.json;
        if (invocation.help) {
            out << helpText(invocation.command);
        } else if (invocation.completionTable) {
            out << completionTable();
        } else if (invocation.version) {
            out << "quillora-cli " QUILLORA_VERSION "\n";
        } else {
            takeArgumentsAsBytes(invocation, utf8);
            enterDirectories(invocation.directories, utf8);
            runAndReport(invocation, out, err, reported);
        }
    } catch (const UsageError& e) {
        // A usage message holds the arguments as they were typed.
        err.convertToUtf8(false);
        explainUsage(e, err);
        status = kExitUsage;
    } catch (const IncompleteChangeError& e) {
        explainFailure(e, err, charset);
        status = kExitIncomplete;
        if (json && !reported)
            reportFailureAsJson(e, status, out);
    } catch (const std::exception& e) {
        explainFailure(e, err, charset);
        status = kExitFailed;
        if (json && !reported)
            reportFailureAsJson(e, status, out);
    }
    // What a command printed before it failed stays printed (status reports first).
    try {
        out.flush();
    } catch (const EInOutError& e) {
        explainFailure(e, err, charset);
        if (status == kExitDone)
            status = kExitFailed;
    }
    try {
        err.flush();
    } catch (const EInOutError&) {
        // Nowhere left to say it; the exit status still tells.
    }
    return status;
}
