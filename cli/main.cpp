// quillora-cli: the configuration store and the host file from scripts, in
// the current directory, through the same core as the window.
#include "Arguments.h"
#include "Commands.h"
#include "Output.h"

#include "platform/Errors.h"

#include <exception>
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
    if (const auto* io = dynamic_cast<const EInOutError*>(&failure); io && !io->path().empty())
        err << io->path() << ": ";
    err << errorBoxText(failure.what()) << '\n';
}

} // namespace

int main(int argc, char** argv)
{
    Output out(STDOUT_FILENO);
    Output err(STDERR_FILENO);
    int status = kExitDone;
    try {
        const Invocation invocation = parseArguments(argc, argv);
        if (invocation.help)
            out << helpText(invocation.command);
        else
            runCommand(invocation, out);
    } catch (const UsageError& e) {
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
