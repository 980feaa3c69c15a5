// quillora-cli: the configuration store and the host file from scripts, in
// the current directory, through the same core as the window.
#include "Arguments.h"
#include "Commands.h"
#include "Output.h"
#include "Terminal.h"

#include "platform/Errors.h"

#include <exception>
#include <new>
#include <unistd.h>

using namespace quillora;
using namespace quillora::cli;

namespace {

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

void explainUsage(const UsageError& error, Output& err)
{
    err << "quillora-cli: " << error.what() << "\nRun 'quillora-cli ";
    if (error.command() != Command::None)
        err << commandName(error.command()) << ' ';
    err << "--help' for its usage.\n";
}

// The one place where failures are shown: the text of the window's error box,
// after the name of the file whose call failed.
void explainFailure(const std::exception& failure, Output& err)
{
    err << "quillora-cli: ";
    if (dynamic_cast<const std::bad_alloc*>(&failure) != nullptr) {
        err << "not enough memory to finish the command.\n";
        return;
    }
    const auto* io = dynamic_cast<const EInOutError*>(&failure);
    if (io && !io->path().empty())
        err << io->path() << ": ";
    err << errorBoxText(failure.what()) << '\n';
    if (io && !io->detail().empty())
        err << "quillora-cli: " << io->detail() << '\n';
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

} // namespace

int main(int argc, char** argv)
{
    Output out(STDOUT_FILENO);
    Output err(STDERR_FILENO);
    const bool utf8 = terminalIsUtf8();
    out.convertToUtf8(utf8);
    err.convertToUtf8(utf8);
    int status = kExitDone;
    try {
        Invocation invocation = parseArguments(argc, argv);
        if (invocation.help) {
            out << helpText(invocation.command);
        } else if (invocation.version) {
            out << "quillora-cli " QUILLORA_VERSION "\n";
        } else {
            takeArgumentsAsBytes(invocation, utf8);
            runCommand(invocation, out, err);
        }
    } catch (const UsageError& e) {
        // A usage message holds the arguments as they were typed.
        err.convertToUtf8(false);
        explainUsage(e, err);
        status = kExitUsage;
    } catch (const std::exception& e) {
        explainFailure(e, err);
        status = kExitFailed;
    }
    // What a command printed before it failed stays printed (status reports first).
    try {
        out.flush();
    } catch (const EInOutError& e) {
        explainFailure(e, err);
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
