#include "Commands.h"

#include "HostReport.h"
#include "Init.h"
#include "Json.h"
#include "Terminal.h"

#include "host/Capabilities.h"
#include "host/HostFile.h"
#include "store/ConfigStore.h"

#include <cerrno>
#include <fcntl.h>
#include <set>
#include <unistd.h>

namespace quillora::cli {

namespace {

// The most that one import reads: some hundred thousand configurations.
constexpr std::size_t kLargestImport = 64 * 1024 * 1024;

void printCaptions(const Ticks& ticks, bool apertures, Output& out)
{
    out.label(apertures ? "apertures" : "speeds");
    const std::vector<std::string> captions = tickedCaptions(ticks, apertures);
    for (std::size_t i = 0; i < captions.size(); ++i)
        out << (i == 0 ? "" : " ") << captions[i];
    out << (captions.empty() ? "-\n" : "\n");
}

void list(Output& out, Warnings& warnings)
{
    std::string& text = out.text();
    readStore(
        [&](std::string_view name) {
            text += name;
            text += '\n';
            out.flushWhenFull();
        },
        nullptr, fileServices(), &warnings);
}

void listJson(Output& out, Warnings& warnings)
{
    std::string array = "[";
    readStore(
        [&](std::string_view name) {
            array += (array.size() > 1 ? "," : "") + JsonObject().bytes("name", name).str();
        },
        nullptr, fileServices(), &warnings);
    out.byteForByte();
    out << JsonObject().raw("configurations", array + ']').str() << '\n';
}

void show(const std::string& name, bool json, Output& out, Warnings& warnings)
{
    const ConfigurationParts parts = splitConfigurationValue(storedValue(name, &warnings));
    if (json) {
        JsonObject object;
        object.bytes("name", name).text("flags", capabilityFlags(parts.ticks));
        addTicks(object, parts.ticks);
        out.byteForByte();
        out << object.bytes("remark", parts.remark).str() << '\n';
        return;
    }
    out.label("flags") << capabilityFlags(parts.ticks) << '\n';
    printTicks(parts.ticks, out);
    out.label("remark") << parts.remark << '\n';
}

// Every line of the chosen names (of all names when none is given), as the
// store holds it, in store order.
void exportLines(const std::vector<std::string>& names, Output& out)
{
    out.byteForByte();
    const std::set<std::string, std::less<>> wanted(names.begin(), names.end());
    std::set<std::string, std::less<>> found;
    std::string lines;
    readStoreLines([&](std::string_view line) {
        const std::string_view name = nameField(line);
        if (names.empty()) {
            out.text().append(line).append("\r\n");
            out.flushWhenFull();
        } else if (wanted.contains(name)) {
            found.emplace(name);
            lines.append(line).append("\r\n");
        }
    });
    for (const std::string& name : names)
        if (!found.contains(name))
            throw RefusalError("There is no configuration named \"" + name + "\" in " +
                               kStoreFileName + ": nothing was exported");
    out << lines;
}

// The whole import file, or standard input for "-", up to kLargestImport:
// an endless stream (/dev/zero, a pipe that never ends) is stopped there.
std::string readImportFile(const std::string& file, const std::string& shown)
{
    if (file.empty())
        throw RefusalError("import needs a FILE to read, or \"-\" for standard input: an "
                           "empty name names no file. Nothing was imported");
    const bool standardInput = file == "-";
    const int fd = standardInput ? STDIN_FILENO : ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throwIfFailed(errno, shown);
    std::string bytes;
    char buffer[64 * 1024];
    for (;;) {
        std::size_t got = 0;
        const int error = fileServices().read(fd, buffer, sizeof buffer, got);
        if (error != 0 || got == 0) {
            if (!standardInput)
                fileServices().close(fd);
            throwIfFailed(error, shown);
            return bytes;
        }
        if (bytes.size() + got > kLargestImport) {
            if (!standardInput)
                fileServices().close(fd);
            throw RefusalError(shown + " holds more than " +
                               std::to_string(kLargestImport / (1024 * 1024)) +
                               " MiB, more than quillora-cli imports at once. Nothing was "
                               "imported");
        }
        bytes.append(buffer, got);
    }
}

// The configurations of an import file: a line ends with CR LF or with LF
// alone, and the last one may end without either. Refuses the whole file,
// naming the line, when a line cannot be stored.
Configurations parseImport(std::string_view bytes, const std::string& shown)
{
    Configurations configurations;
    std::size_t number = 0;
    while (!bytes.empty()) {
        ++number;
        const std::size_t end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        if (end != std::string_view::npos && line.ends_with('\r'))
            line.remove_suffix(1);
        const std::size_t separator = line.find(kFieldSeparator);
        std::optional<std::string> reason;
        if (separator == std::string_view::npos) {
            reason = "A configuration line needs a \";\" after its name.";
        } else {
            configurations.emplace_back(line.substr(0, separator), line.substr(separator + 1));
            reason = whyNotStorable(configurations.back().first, configurations.back().second);
        }
        if (reason)
            throw RefusalError(shown + ", line " + std::to_string(number) + ": " + *reason +
                               " Nothing was imported");
    }
    return configurations;
}

void importFile(const Invocation& invocation, Output& out)
{
    const std::string shown = invocation.name == "-"
                                  ? std::string("standard input")
                                  : pathForMessages(invocation.name, invocation.utf8);
    const Configurations configurations =
        parseImport(readImportFile(invocation.name, shown), shown);
    if (!invocation.dryRun) {
        importConfigurations(configurations);
        return;
    }
    for (const auto& [name, step] : planImport(configurations)) {
        constexpr std::string_view kSteps[] = {"add ", "replace ", "unchanged "};
        out << kSteps[static_cast<int>(step)] << name << '\n';
    }
}

void remove(const std::string& name)
{
    if (!removeConfiguration(name))
        throw RefusalError("There is no configuration named \"" + name + "\" in " + kStoreFileName +
                           ": nothing was deleted");
}

void apply(const std::string& name, bool dryRun, Output& out)
{
    // The window applies the boxes as the selection shows them: the stored ticks.
    const Ticks ticks = splitConfigurationValue(storedValue(name)).ticks;
    if (dryRun)
        reportApply(name, ticks, out);
    else if (!applyToHost(name, ticks))
        out << "The host file " << nativePath(kHostFile) << " already holds \"" << name
            << "\": nothing was changed.\n";
}

} // namespace

std::string storedValue(const std::string& name, Warnings* warnings)
{
    bool stored = false;
    std::string value =
        readStore([&](std::string_view storedName) { stored = stored || storedName == name; },
                  &name, fileServices(), warnings);
    if (!stored)
        throw RefusalError("There is no configuration named \"" + name + "\" in " + kStoreFileName);
    return value;
}

std::vector<std::string> tickedCaptions(const Ticks& ticks, bool apertures)
{
    std::vector<std::string> captions;
    for (std::size_t n = 1; n <= kCapabilityCount; ++n)
        if (isAperture(n) == apertures && ticks[n - 1])
            captions.emplace_back(capabilityCaption(n));
    return captions;
}

void addTicks(JsonObject& object, const Ticks& ticks)
{
    object.texts("apertures", tickedCaptions(ticks, true))
        .texts("speeds", tickedCaptions(ticks, false));
}

void printTicks(const Ticks& ticks, Output& out)
{
    printCaptions(ticks, true, out);
    printCaptions(ticks, false, out);
}

namespace {

void run(const Invocation& invocation, Output& out, Warnings& warnings)
{
    switch (invocation.command) {
    case Command::List:
        if (invocation.json)
            listJson(out, warnings);
        else
            list(out, warnings);
        break;
    case Command::Show:
        show(invocation.name, invocation.json, out, warnings);
        break;
    case Command::Save:
        saveConfiguration(invocation.name,
                          buildConfigurationValue(invocation.ticks, invocation.remark));
        break;
    case Command::Delete:
        remove(invocation.name);
        break;
    case Command::Apply:
        apply(invocation.name, invocation.dryRun, out);
        break;
    case Command::Status:
        // The store is read only where the host file names a set: looked at
        // on its own.
        try {
            warnings = storeWarnings();
        } catch (const std::exception&) {
            // Reading it fails again where status needs it, and is told there.
        }
        reportStatus(invocation.json, out);
        break;
    case Command::Restore:
        restoreHost();
        break;
    case Command::Export:
        exportLines(invocation.names, out);
        break;
    case Command::Import:
        importFile(invocation, out);
        break;
    case Command::Init:
        initStore(out, invocation.utf8);
        break;
    case Command::Help:
    case Command::None:
        break;
    }
}

} // namespace

void runCommand(const Invocation& invocation, Output& out, Output& err)
{
    Warnings warnings;
    const auto warn = [&] {
        for (const std::string& warning : warnings)
            err << "quillora-cli: warning: " << warning << '\n';
    };
    try {
        run(invocation, out, warnings);
    } catch (...) {
        warn(); // before the failure, which they may explain
        throw;
    }
    warn();
}

} // namespace quillora::cli
