// File services that pass every call on to other ones, the process's own unless told:
// the base of the tests' doubles, each of which overrides only the calls it changes, or
// passOn() to stand in the way of every call (to count calls, or to fail one).
#pragma once

#include "platform/FileServices.h"

#include <functional>

namespace quillora {

// Each call that returns an errno value is wrapped in a lambda and handed to passOn with its Call
// value, and passOn decides whether the inner services are reached at all. The calls of other
// return types go straight to the inner services, so an override of passOn does not see them.
class ForwardingFileServices : public FileServices {
public:
    explicit ForwardingFileServices(FileServices& inner = fileServices()) : inner_(inner) {}

    // The default mode of the base declaration does not carry over: a call through this type must
    // name a mode.
    int open(const Place& place, OpenMode how, int& fd, mode_t mode) override
    {
        // Set first, so that when passOn fails the call without running it, the caller finds no
        // stale descriptor.
        fd = -1;
        // The lambda refers to this call's own parameters. An override of passOn may run it or
        // leave it out, but must not keep it after returning.
        return passOn(Call::Open, [&] { return inner_.open(place, how, fd, mode); });
    }
    int openDirectory(const Place& place, int& fd) override
    {
        fd = -1;
        return passOn(Call::OpenDirectory, [&] { return inner_.openDirectory(place, fd); });
    }
    int listDirectory(const Place& place, std::vector<std::string>& names) override
    {
        return passOn(Call::ListDirectory, [&] { return inner_.listDirectory(place, names); });
    }
    int read(int fd, char* buffer, std::size_t size, std::size_t& got) override
    {
        // If passOn returns 0 without running the call, the caller sees the end of the file.
        got = 0;
        return passOn(Call::Read, [&] { return inner_.read(fd, buffer, size, got); });
    }
    int write(int fd, const char* bytes, std::size_t size) override
    {
        // An override of passOn can fail before running the call, and nothing is written, or after
        // it, and the bytes are written though the caller is told otherwise.
        return passOn(Call::Write, [&] { return inner_.write(fd, bytes, size); });
    }
    int sync(int fd) override
    {
        return passOn(Call::Sync, [&] { return inner_.sync(fd); });
    }
    int close(int fd) override
    {
        // An error returned in place of the call leaves the inner descriptor open.
        return passOn(Call::Close, [&] { return inner_.close(fd); });
    }
    int watchWriters(int fd, bool on) override
    {
        return passOn(Call::WatchWriters, [&] { return inner_.watchWriters(fd, on); });
    }
    int writerCame(int fd, bool& came) override
    {
        // Without the inner call's answer, no writer is reported.
        came = false;
        return passOn(Call::WriterCame, [&] { return inner_.writerCame(fd, came); });
    }
    // A bool has no room for an errno value, so this bypasses passOn; a double changes the answer
    // by overriding this method.
    bool sharedOverANetwork(int fd) override { return inner_.sharedOverANetwork(fd); }
    int identify(int fd, FileIdentity& identity) override
    {
        // Unlike fd or got, identity is not reset: if the call is not run, it keeps what the
        // caller put there.
        return passOn(Call::Identify, [&] { return inner_.identify(fd, identity); });
    }
    int identifyPath(const Place& place, FileIdentity& identity) override
    {
        return passOn(Call::IdentifyPath, [&] { return inner_.identifyPath(place, identity); });
    }
    int identifyLink(const Place& place, FileIdentity& identity) override
    {
        return passOn(Call::IdentifyLink, [&] { return inner_.identifyLink(place, identity); });
    }
    int readLink(const Place& place, std::string& target) override
    {
        return passOn(Call::ReadLink, [&] { return inner_.readLink(place, target); });
    }
    int setMode(int fd, mode_t mode) override
    {
        return passOn(Call::SetMode, [&] { return inner_.setMode(fd, mode); });
    }
    int setOwner(int fd, uid_t owner, gid_t group) override
    {
        return passOn(Call::SetOwner, [&] { return inner_.setOwner(fd, owner, group); });
    }
    int mayWrite(const Place& place) override
    {
        return passOn(Call::MayWrite, [&] { return inner_.mayWrite(place); });
    }
    int remove(const Place& place) override
    {
        return passOn(Call::Remove, [&] { return inner_.remove(place); });
    }
    int makeDirectory(const Place& place, mode_t mode) override
    {
        return passOn(Call::MakeDirectory, [&] { return inner_.makeDirectory(place, mode); });
    }
    int removeDirectory(const Place& place) override
    {
        return passOn(Call::RemoveDirectory, [&] { return inner_.removeDirectory(place); });
    }
    int rename(const Place& from, const Place& to) override
    {
        return passOn(Call::Rename, [&] { return inner_.rename(from, to); });
    }
    int exchange(const Place& one, const Place& other) override
    {
        return passOn(Call::Exchange, [&] { return inner_.exchange(one, other); });
    }
    int link(const Place& from, const Place& to) override
    {
        return passOn(Call::Link, [&] { return inner_.link(from, to); });
    }
    int syncDirectory(const Place& place) override
    {
        return passOn(Call::SyncDirectory, [&] { return inner_.syncDirectory(place); });
    }

    // Asking the inner services keeps a simulated process in force when one double wraps another;
    // the base class's defaults would answer for the real one.
    const ProcessMark& self() override { return inner_.self(); }
    bool stillRuns(const ProcessMark& mark) override { return inner_.stillRuns(mark); }
    std::string newToken() override { return inner_.newToken(); }
    void pause() override { inner_.pause(); }

protected:
    // One value for each call that goes through passOn. A new call of that sort needs a value here
    // and a wrapper above.
    enum class Call {
        Open,
        OpenDirectory,
        ListDirectory,
        Read,
        Write,
        Sync,
        Close,
        WatchWriters,
        WriterCame,
        Identify,
        IdentifyPath,
        IdentifyLink,
        ReadLink,
        SetMode,
        SetOwner,
        MayWrite,
        Remove,
        MakeDirectory,
        RemoveDirectory,
        Rename,
        Exchange,
        Link,
        SyncDirectory,
    };
    // Every call of these services passes here on its way to the inner ones.
    virtual int passOn(Call, const std::function<int()>& call) { return call(); }

private:
    // Borrowed, not owned: the inner services must outlive this object.
    FileServices& inner_;
};

} // namespace quillora
