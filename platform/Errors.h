// The two kinds of failure that the tool reports, and the table of error codes.
//
// Every failing file call becomes an EInOutError carrying the tool's own error
// number (2 for a missing file, 32 for a file held by another instance ...),
// in the numbering that its messages use, so that what the user sees does not
// depend on the errno values of the machine; it also names the file. A refusal
// of the tool's own (a host file in the wrong form, a name that cannot be
// stored, a special file where a file is expected) is a RefusalError, whose
// message names the file itself.
// Messages are 8-bit text in Windows-1252, like everything else the tool handles.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace quillora {

// The tool's own error numbers for misuse of an open file.
constexpr int kFileNotOpen = 103;
constexpr int kFileNotOpenForInput = 104;
constexpr int kFileNotOpenForOutput = 105;
// A file that another instance of Quillora holds.
constexpr int kSharingViolation = 32;

// The error code of a failing file call from its errno value.
int errorCodeFromErrno(int error);

// The message for an error code, in Windows-1252.
std::string inOutMessage(int code);

// what() is the message of the code alone, as the window's error box shows
// it; path() is the file whose call failed, for messages that name it;
// detail() what else a user at a terminal can act on (who holds a file).
class EInOutError : public std::runtime_error {
public:
    explicit EInOutError(int code, std::string path = {}, std::string detail = {});
    int code() const { return code_; }
    const std::string& path() const { return path_; }
    const std::string& detail() const { return detail_; }

private:
    int code_;
    std::string path_;
    std::string detail_;
};

// Raises the EInOutError for a failing call's errno value; does nothing for 0.
void throwIfFailed(int error, const std::string& path = {});

// The text that the error box shows for a failure's message: a period is
// appended when the code of the last character, as an unsigned 8-bit value, is
// above that of the period (0x2E), so "introuvable" gets one and "(32)" or
// "done." do not. An empty message stays empty.
std::string errorBoxText(const std::string& message);

class RefusalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A change that took effect, after which a step failed (keeping the backup,
// flushing to disk): the message tells both, so that nobody takes the change
// for undone. code() and path() are those of the step that failed, as an
// EInOutError gives them (0 and empty for a refusal).
class IncompleteChangeError : public std::runtime_error {
public:
    explicit IncompleteChangeError(const std::string& message, int code = 0, std::string path = {})
        : std::runtime_error(message), code_(code), path_(std::move(path))
    {}
    int code() const { return code_; }
    const std::string& path() const { return path_; }

private:
    int code_;
    std::string path_;
};

} // namespace quillora
