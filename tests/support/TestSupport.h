// Helpers shared by the tests: a scratch working directory, whole-file bytes,
// descriptor counting, and file services that fail on request.
#pragma once

#include "platform/ForwardingFileServices.h"

#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace quillora::test {

// A fresh directory that is the working directory for the object's lifetime.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string previous_;
};

void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);
// The names in the working directory that start with `prefix`, sorted.
std::vector<std::string> namesStartingWith(const std::string& prefix);
ino_t inodeOf(const std::string& path);
int openDescriptorCount();
// lstat() of a path: what stands there itself; all zero when nothing does.
struct stat statOf(const std::string& path);

// Runs fn in a child process as a user other than root (nobody), with the
// working directory handed to that user unless told to leave every owner as
// it is; skips the calling test where no such user can be had.
enum class HandOver { WorkingDirectory, Nothing };
void runAsAnotherUser(const std::function<void()>& fn,
                      HandOver handOver = HandOver::WorkingDirectory);

// A well-formed host file of 13 records, each one line ending with the record
// mark: record 8 of the smallest length (225), record 9 "0", record 11 the name.
std::string wellFormedHost(const std::string& name11 = "Old");
// Writes it as APP/PHOTO1.ZAP, making the directory.
void writeHostFile(const std::string& bytes);

// Real file services that make the n-th call (counted from 1) fail with a
// chosen errno: once, or that call and every one after it. The calls that
// clean up after a failure (close, remove) fail only as the n-th call itself.
class FaultyFileServices : public ForwardingFileServices {
public:
    void failAt(int call, int error, bool persistent = false)
    {
        failAt_ = call;
        error_ = error;
        persistent_ = persistent;
        calls_ = 0;
        faults_ = 0;
    }
    int calls() const { return calls_; }
    int faults() const { return faults_; }
    // A rename made to fail first removes what stood at its target, as a file
    // system does whose rename over a name deletes it and then fails (rclone's
    // SMB mount, with another handle open).
    bool renameRemovesTheTarget = false;
    int rename(const Place& from, const Place& to) override;
    // No names are exchanged (EINVAL), so that a replace is a rename.
    bool exchanges = true;
    int exchange(const Place& one, const Place& other) override
    {
        return exchanges ? ForwardingFileServices::exchange(one, other) : EINVAL;
    }

private:
    int passOn(Call call, const std::function<int()>& forward) override;
    bool shouldFail(bool cleanup = false);

    int failAt_ = 0;
    int error_ = 0;
    bool persistent_ = false;
    int calls_ = 0;
    int faults_ = 0;
};

} // namespace quillora::test
