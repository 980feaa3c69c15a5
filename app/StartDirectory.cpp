/*
 * Settles the working directory at start. decideStart picks a place through the two functions it
 * is given, so it touches no files itself, and enterStartDirectory supplies the real ones and
 * carries out the decision. Changing directory affects the whole process, so this has to run
 * before relative file names are used.
 */
#include "StartDirectory.h"

#include "RememberedDirectory.h"
#include "gui/Dialogs.h"
#include "platform/Errors.h"
#include "platform/FileServices.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

namespace quillora {

namespace {

// The first names of the window's files: the host file's directory and the store.
constexpr const char* kToolEntries[] = {"APP", "quillora.txt"};

// The folder chooser's title: the one question the user is asked.
constexpr auto kChooserTitle =
    "Choose the host application's working directory, the folder that holds APP";

void enter(const std::string& directory)
{
    // With an error_code the call does not throw, so the failure can be turned into the program's
    // own exception, naming the directory.
    std::error_code error;
    std::filesystem::current_path(directory, error);
    if (error)
        throw EInOutError(errorCodeFromErrno(error.value()), directory);
}

} // namespace

StartDecision decideStart(bool directoryNamed,
                          const std::function<bool(const std::string& directory)>& holdsToolFiles,
                          const std::function<std::optional<std::string>()>& rememberedDirectory)
{
    if (directoryNamed || holdsToolFiles("."))
        return {StartPlace::Here, {}};
    // A remembered directory that no longer holds either entry leads to the question; its setting
    // stays until another choice replaces it.
    if (const std::optional<std::string> remembered = rememberedDirectory();
        remembered && holdsToolFiles(*remembered))
        return {StartPlace::Remembered, *remembered};
    return {StartPlace::Ask, {}};
}

bool holdsToolFiles(const std::string& directory)
{
    FileServices& services = fileServices();
    FileIdentity ignored;
    for (const char* entry : kToolEntries) {
        // Either entry is enough, and an exact match spares reading the whole directory.
        if (services.identifyLink(Place(directory + '/' + entry), ignored) == 0)
            return true;
    }
    std::vector<std::string> names;
    // A directory that cannot be listed counts as not holding the files, so the start moves on
    // instead of failing.
    if (services.listDirectory(Place(directory), names) != 0)
        return false;
    return std::any_of(names.begin(), names.end(), [](const std::string& name) {
        return std::any_of(std::begin(kToolEntries), std::end(kToolEntries),
                           [&](const char* entry) { return sameIgnoringCase(name, entry); });
    });
}

void enterStartDirectory(bool directoryNamed)
{
    const StartDecision decision = decideStart(directoryNamed, holdsToolFiles, rememberedDirectory);
    switch (decision.place) {
    case StartPlace::Here:
        return;
    case StartPlace::Remembered:
        enter(decision.directory);
        return;
    case StartPlace::Ask:
        break;
    }
    const std::optional<std::string> chosen = dialogs().askDirectory(kChooserTitle);
    // Nothing is remembered after a cancel, so a later start in such a place may ask again.
    if (!chosen)
        return;
    // Entering comes first: if it throws, the unusable choice is never stored. If storing fails
    // instead, the process is already in the chosen directory.
    enter(*chosen);
    rememberDirectory(*chosen);
}

} // namespace quillora
