#include "ProcessMark.h"

#include <climits>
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

std::string procOf(pid_t pid, const char* what)
{
    return "/proc/" + std::to_string(pid) + "/" + what;
}

// What a running process is, read from /proc: its start time in clock ticks
// after boot (field 22 of its stat line), 0 when it does not run; its
// effective user; its name.
struct Running {
    unsigned long long started = 0;
    uid_t user = 0;
    std::string program;
};

Running runningAs(pid_t pid)
{
    Running running;
    const std::string stat = firstLineOf(procOf(pid, "stat"));
    // The name (field 2) may hold spaces and parentheses: count from its end.
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return running;
    running.program = stat.substr(open + 1, close - open - 1);
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    for (int number = 3; number < 22 && fields >> field; ++number) {
    }
    fields >> running.started;
    std::ifstream status(procOf(pid, "status"));
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("Uid:")) {
            std::istringstream ids(line.substr(4));
            unsigned long real = 0;
            unsigned long effective = 0;
            ids >> real >> effective;
            running.user = static_cast<uid_t>(effective);
            break;
        }
    }
    return running;
}

// A word of a mark: no spaces or line ends, so that the line parses back.
std::string word(std::string text)
{
    for (char& c : text)
        if (c == ' ' || c == '\n' || c == '\r' || c == '=')
            c = '_';
    return text;
}

std::string linkText(const char* path)
{
    char target[PATH_MAX] = {};
    const ssize_t n = ::readlink(path, target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

} // namespace

std::string ProcessMark::text() const
{
    return "pid=" + std::to_string(pid) + " started=" + std::to_string(started) +
           " boot=" + word(boot) + " machine=" + word(machine) + " host=" + word(host) +
           " pidns=" + word(pidNamespace) + " uid=" + std::to_string(user) +
           " program=" + word(program);
}

std::optional<ProcessMark> ProcessMark::parse(const std::string& line)
{
    ProcessMark mark;
    std::istringstream words(line);
    std::string item;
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
            else if (key == "pidns")
                mark.pidNamespace = value;
            else if (key == "uid")
                mark.user = static_cast<uid_t>(std::stoul(value));
            else if (key == "program")
                mark.program = value;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    // A mark of an earlier version, without a namespace, parses: it is then
    // judged as another machine's, never taken over.
    if (mark.pid <= 0 || mark.boot.empty() || mark.host.empty())
        return std::nullopt;
    return mark;
}

bool ProcessMark::sameMachineAs(const ProcessMark& other) const
{
    return !pidNamespace.empty() && boot == other.boot && pidNamespace == other.pidNamespace &&
           machine == other.machine && host == other.host;
}

const ProcessMark& thisProcess()
{
    static ProcessMark mark;
    // Made again in a child after fork(), which inherits the parent's.
    if (mark.pid != ::getpid()) {
        mark.pid = ::getpid();
        const Running running = runningAs(mark.pid);
        mark.started = running.started;
        mark.program = running.program;
        mark.user = ::geteuid();
        mark.boot = firstLineOf("/proc/sys/kernel/random/boot_id");
        mark.machine = firstLineOf("/etc/machine-id");
        mark.pidNamespace = linkText("/proc/self/ns/pid");
        char host[256] = {};
        if (::gethostname(host, sizeof host - 1) == 0)
            mark.host = host;
    }
    return mark;
}

bool stillRuns(const ProcessMark& mark)
{
    const Running running = runningAs(mark.pid);
    return running.started != 0 && running.started == mark.started && running.user == mark.user &&
           running.program == mark.program;
}

} // namespace quillora
