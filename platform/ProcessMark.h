// Who a process is, in words that a lock file can hold and that another
// process can check later: whether the process that wrote them still runs.
//
// These reads of /proc, /etc/machine-id and the host name describe the
// machine, not the user's files, and are the only file reads outside
// FileServices. A mark names a process only where its pid means something: on
// the same kernel (boot id), in the same PID namespace, on the same machine
// and host; a copy of a disk image or a container has its own.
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
    std::string host;               // the host name
    std::string pidNamespace;       // "pid:[4026531836]"
    uid_t user = 0;                 // the effective user
    std::string program;            // the process's name (comm): "quillora-cli"

    // One line: "pid=… started=… boot=… machine=… host=… pidns=… uid=… program=…".
    std::string text() const;
    static std::optional<ProcessMark> parse(const std::string& line);

    // Whether both marks name processes of one kernel and PID namespace, so
    // that the pid of one can be looked up by the other.
    bool sameMachineAs(const ProcessMark& other) const;
};

// This process.
const ProcessMark& thisProcess();

// Whether the process of a mark of this machine still runs, as the same
// process (its start), user and program.
bool stillRuns(const ProcessMark& mark);

} // namespace quillora
