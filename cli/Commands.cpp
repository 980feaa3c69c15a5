#include "Commands.h"

#include "HostReport.h"

#include "host/Capabilities.h"
#include "host/HostFile.h"
#include "store/ConfigStore.h"

namespace quillora::cli {

namespace {

void printCaptions(const Ticks& ticks, bool apertures, Output& out)
{
    out.label(apertures ? "apertures" : "speeds");
    bool any = false;
    for (std::size_t n = 1; n <= kCapabilityCount; ++n) {
        if (isAperture(n) != apertures || !ticks[n - 1])
            continue;
        if (any)
            out << ' ';
        out << capabilityCaption(n);
        any = true;
    }
    out << (any ? "\n" : "-\n");
}

void list(Output& out)
{
    std::string& text = out.text();
    readStore([&](std::string_view name) {
        text += name;
        text += '\n';
        out.flushWhenFull();
    });
}

void show(const std::string& name, Output& out)
{
    const ConfigurationParts parts = splitConfigurationValue(storedValue(name));
    out.label("flags") << capabilityFlags(parts.ticks) << '\n';
    printTicks(parts.ticks, out);
    out.label("remark") << parts.remark << '\n';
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

std::string storedValue(const std::string& name)
{
    bool stored = false;
    std::string value = readStore(
        [&](std::string_view storedName) { stored = stored || storedName == name; }, &name);
    if (!stored)
        throw RefusalError("There is no configuration named \"" + name + "\" in " + kStoreFileName);
    return value;
}

void printTicks(const Ticks& ticks, Output& out)
{
    printCaptions(ticks, true, out);
    printCaptions(ticks, false, out);
}

void runCommand(const Invocation& invocation, Output& out)
{
    switch (invocation.command) {
    case Command::List:
        list(out);
        break;
    case Command::Show:
        show(invocation.name, out);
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
        reportStatus(out);
        break;
    case Command::Restore:
        restoreHost();
        break;
    case Command::None:
        break;
    }
}

} // namespace quillora::cli
