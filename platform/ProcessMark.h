// Who this process is, in words that a lock file can hold and that another
// process can check later: whether the process that wrote them still runs.
//
// These reads of /proc and /etc/machine-id describe the machine, not the
// user's files, and are the only file reads outside FileServices.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

namespace quillora {

struct ProcessMark {
    pid_t pid = 0;
    unsigned long long started = 0; // clock ticks after boot: tells a reused pid apart
    std::string boot;               // the boot's random id
    std::string machine;            // /etc/machine-id; empty where there is none
    std::string host;               // the host name, for messages

    // One line: "pid=… started=… boot=… machine=… host=…".
    std::string text() const;
    static std::optional<ProcessMark> parse(const std::string& line);
};

// This process.
const ProcessMark& thisProcess();

// Whether the process of a mark written on this machine in this boot still runs.
bool stillRuns(const ProcessMark& mark);

} // namespace quillora
