#include "ProcessMark.h"

#include <fstream>
#include <sstream>
#include <unistd.h>

namespace quillora {

namespace {

std::string firstLineOf(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The start time of a process in clock ticks after boot (field 22 of its
// stat line), or 0 when it does not run.
unsigned long long startOf(pid_t pid)
{
    const std::string stat = firstLineOf("/proc/" + std::to_string(pid) + "/stat");
    // The command name (field 2) may hold spaces and parentheses: count from its end.
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    for (int number = 3; number < 22 && fields >> field; ++number) {
    }
    unsigned long long started = 0;
    fields >> started;
    return started;
}

// A word of a mark: no spaces or line ends, so that the line parses back.
std::string word(std::string text)
{
    for (char& c : text)
        if (c == ' ' || c == '\n' || c == '\r' || c == '=')
            c = '_';
    return text;
}

} // namespace

std::string ProcessMark::text() const
{
    return "pid=" + std::to_string(pid) + " started=" + std::to_string(started) +
           " boot=" + word(boot) + " machine=" + word(machine) + " host=" + word(host);
}

std::optional<ProcessMark> ProcessMark::parse(const std::string& line)
{
    ProcessMark mark;
    std::istringstream words(line);
    std::string item;
    int found = 0;
    while (words >> item) {
        const auto equals = item.find('=');
        if (equals == std::string::npos)
            return std::nullopt;
        const std::string key = item.substr(0, equals);
        const std::string value = item.substr(equals + 1);
        try {
            if (key == "pid")
                mark.pid = static_cast<pid_t>(std::stol(value));
            else if (key == "started")
                mark.started = std::stoull(value);
            else if (key == "boot")
                mark.boot = value;
            else if (key == "machine")
                mark.machine = value;
            else if (key == "host")
                mark.host = value;
            else
                continue;
        } catch (const std::exception&) {
            return std::nullopt;
        }
        ++found;
    }
    if (found != 5 || mark.pid <= 0 || mark.boot.empty())
        return std::nullopt;
    return mark;
}

const ProcessMark& thisProcess()
{
    static ProcessMark mark;
    // Made again in a child after fork(), which inherits the parent's.
    if (mark.pid != ::getpid()) {
        mark.pid = ::getpid();
        mark.started = startOf(mark.pid);
        mark.boot = firstLineOf("/proc/sys/kernel/random/boot_id");
        mark.machine = firstLineOf("/etc/machine-id");
        char host[256] = {};
        if (::gethostname(host, sizeof host - 1) == 0)
            mark.host = host;
    }
    return mark;
}

bool stillRuns(const ProcessMark& mark)
{
    const unsigned long long started = startOf(mark.pid);
    return started != 0 && started == mark.started;
}

} // namespace quillora
