#include "OperationLock.h"

#include "platform/Descriptor.h"
#include "platform/Errors.h"
#include "platform/FileKind.h"
#include "platform/NewFiles.h"
#include "platform/UserName.h"

#include <cerrno>
#include <cstdint>
#include <pthread.h>
#include <set>
#include <sys/stat.h>

namespace quillora {

namespace {

constexpr char kLockHeader[] = "quillora-lock ";
constexpr char kTokenWord[] = " token=";
// Our lock file's own name: the lock's name, this word and the token.
constexpr char kOwnFileWord[] = ".new-";
constexpr std::size_t kLargestLockFile = 4096;
// Rounds of finding the lock changing hands before it counts as held.
constexpr int kAttempts = 4;
// How often a lock file without a complete mark is looked at again (with a
// pause between looks) before it counts as held by a maker still writing it.
constexpr int kLooksAtAnIncompleteFile = 25;
// Claims on claims: each level is a taker that ended in the middle of taking over.
constexpr int kDeepestClaim = 3;

// The tokens of the locks that this process holds now. A lock file naming
// this process with another token was left by an operation of ours that never
// ended (only a test that cuts the power under a running process sees one).
std::set<std::string>& tokensHeldHere()
{
    static std::set<std::string> held;
    return held;
}

// "quillora-lock <mark> token=<token>\n", complete to its line end.
std::optional<OperationLock::LockText> parseLockText(const std::string& text)
{
    if (!text.starts_with(kLockHeader) || !text.ends_with('\n'))
        return std::nullopt;
    const std::string line = text.substr(sizeof kLockHeader - 1, text.size() - sizeof kLockHeader);
    const auto token = line.rfind(kTokenWord);
    if (token == std::string::npos)
        return std::nullopt;
    std::optional<ProcessMark> mark = ProcessMark::parse(line.substr(0, token));
    if (!mark)
        return std::nullopt;
    return OperationLock::LockText{*mark, line.substr(token + sizeof kTokenWord - 1)};
}

// The part of a claim's name that stands for a stale lock file's text: its
// token, or for a file of another form a hash of its bytes.
std::string claimWord(const std::string& text)
{
    if (const std::optional<OperationLock::LockText> lock = parseLockText(text);
        lock && lock->token.find_first_not_of("0123456789abcdef") == std::string::npos)
        return lock->token;
    std::uint64_t hash = 14695981039346656037ULL; // FNV-1a
    for (const char c : text)
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string word = "x";
    for (int shift = 60; shift >= 0; shift -= 4)
        word += kHex[(hash >> shift) & 0xF];
    return word;
}

bool isQuillora(const std::string& program, const ProcessMark& self)
{
    return program == "quillora" || program == "quillora-cli" || program == self.program;
}

std::string processWords(const ProcessMark& mark)
{
    return "process " + std::to_string(mark.pid) + " of " + userName(mark.user);
}

[[noreturn]] void refuseAt(const std::string& shown, const std::string& what)
{
    throw RefusalError(shown + " is " + what +
                       ", where Quillora keeps a lock file of its own: remove it and try again");
}

} // namespace

OperationLock::SignalsWait::SignalsWait()
{
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGTERM);
    sigaddset(&held, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &held, &before_);
}

OperationLock::SignalsWait::~SignalsWait()
{
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
}

OperationLock::OperationLock(const FileLocation& target, FileServices& services)
    : services_(services), lock_(target.beside(kLockSuffix)), target_(target.shown()),
      token_(services.newToken()),
      text_(kLockHeader + services.self().text() + kTokenWord + token_ + "\n"),
      own_(target.beside(std::string(kLockSuffix) + kOwnFileWord + token_))
{
    writeOwnFile();
    try {
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            if (put(lock_))
                break;
            const Found found = judge(lock_, kLooksAtAnIncompleteFile);
            if (found.verdict == Found::Held)
                busy(found.holder);
            if (found.verdict == Found::Stale && takeOver(lock_, found, 0))
                break;
            if (attempt + 1 == kAttempts)
                busy("another instance of Quillora is changing it (" + lock_.shown + ")");
        }
    } catch (...) {
        services_.remove(own_);
        throw;
    }
    services_.remove(own_);
    tokensHeldHere().insert(token_);
    removeLeftovers();
}

OperationLock::~OperationLock()
{
    if (textAt(lock_) == text_)
        services_.remove(lock_);
    tokensHeldHere().erase(token_);
}

void OperationLock::busy(const std::string& why) const
{
    throw EInOutError(kSharingViolation, target_, why);
}

// Our lock file, whole, under its own name; readable by all, so that anyone
// can see who holds the lock.
void OperationLock::writeOwnFile()
{
    const std::string& shown = own_.shown;
    for (int attempt = 1;; ++attempt) {
        Descriptor out(services_);
        int error = services_.open(own_, OpenMode::CreateNew, out.fd, 0644);
        // A holder clearing what crashes left removes a lock file not yet
        // written, ours too. Over sshfs, which looks a file up again once it
        // has made it, the making itself then fails with ENOENT. Made again.
        if (error == ENOENT && attempt < kAttempts) {
            services_.remove(own_);
            continue;
        }
        throwIfNotMade(error, own_, services_);
        FileIdentity made;
        error = services_.identify(out.fd, made);
        if (error == 0)
            error = services_.write(out.fd, text_.data(), text_.size());
        // On disk before any name of the lock can lead to it: a power cut then
        // leaves no lock file without its mark.
        if (error == 0)
            error = services_.sync(out.fd);
        if (error == 0) {
            out.close(shown);
            // A file system that shows one owner for every file keeps no owners.
            ownersKept_ = made.owner == services_.self().user;
            return;
        }
        services_.remove(own_);
        if (error != ENOENT || attempt == kAttempts)
            throw EInOutError(errorCodeFromErrno(error), shown);
    }
}

// Puts our lock file at a name where nothing stands; false when something does.
bool OperationLock::put(const Place& at)
{
    const std::string& shown = at.shown;
    if (links_) {
        int error = services_.link(own_, at);
        for (int again = 0; error == ENOENT && again < kAttempts; ++again) {
            // Removed while still unwritten by a holder clearing what a crash
            // left: made again.
            writeOwnFile();
            error = services_.link(own_, at);
        }
        if (error == ENOENT)
            busy("another instance of Quillora is changing it (" + lock_.shown + ")");
        if (error == 0)
            return true;
        if (error == EEXIST)
            return false;
        if (!cannotLink(error))
            throw EInOutError(errorCodeFromErrno(error), shown);
        links_ = false;
    }
    Descriptor out(services_);
    const int error = services_.open(at, OpenMode::CreateNew, out.fd, 0644);
    if (error == EEXIST)
        return false;
    throwIfNotMade(error, at, services_);
    int failed = services_.write(out.fd, text_.data(), text_.size());
    if (failed == 0)
        failed = services_.sync(out.fd);
    if (failed != 0) {
        services_.remove(at); // incomplete, so nobody else has taken it over
        throw EInOutError(errorCodeFromErrno(failed), shown);
    }
    out.close(shown);
    return true;
}

// What the lock file at `at` says, read through a descriptor that only reads,
// so that any user can judge another's; one without a complete mark is looked
// at again, `looks` times.
OperationLock::Found OperationLock::judge(const Place& at, int looks)
{
    const std::string& shown = at.shown;
    for (int look = 1;; ++look) {
        Descriptor in(services_);
        const int error = services_.open(at, OpenMode::ReadNotLink, in.fd);
        if (error == ENOENT)
            return {};
        if (error == ELOOP)
            refuseAt(shown, "a symbolic link");
        throwIfFailed(error, shown);
        FileIdentity file;
        throwIfFailed(services_.identify(in.fd, file), shown);
        if (!isRegularFile(file.mode))
            refuseAt(shown, fileKindName(file.mode));
        const std::string text = readSmallFile(services_, in.fd, kLargestLockFile);
        if (const std::optional<LockText> lock = parseLockText(text))
            return verdictOn(*lock, text, file.owner);
        if (look >= looks)
            return {Found::Held, text,
                    shown +
                        " holds no complete mark of the instance that made it: if no "
                        "Quillora is changing " +
                        target_ + ", remove " + shown + " and try again",
                    file.owner};
        in.close(shown);
        services_.pause();
    }
}

OperationLock::Found OperationLock::verdictOn(const LockText& lock, const std::string& text,
                                              uid_t owner)
{
    const ProcessMark& self = services_.self();
    const ProcessMark& holder = lock.mark;
    const std::string who = processWords(holder);
    if (!holder.sameMachineAs(self))
        return {Found::Held, text,
                "Quillora on " + holder.host + " (" + who +
                    (holder.host == self.host ? ", in another boot, PID namespace or copy of "
                                                "this machine"
                                              : std::string()) +
                    ") is changing it: if it no longer runs there, remove " + lock_.shown +
                    " and try again",
                owner};
    const bool itsMakers = !ownersKept_ || owner == holder.user;
    const bool ours = holder.pid == self.pid && holder.started == self.started;
    const bool runs = ours ? tokensHeldHere().contains(lock.token)
                           : services_.stillRuns(holder) && isQuillora(holder.program, self);
    if (itsMakers && runs)
        return {Found::Held, text,
                "another instance of Quillora (" + who + ") is changing it (" + lock_.shown + ")",
                owner};
    return {Found::Stale, text, who, owner};
}

// Replaces the stale lock file at `at` by ours; false when it no longer holds
// what was judged (look again).
bool OperationLock::takeOver(const Place& at, const Found& stale, int depth)
{
    const std::string& shown = at.shown;
    const std::string suffix = "." + claimWord(stale.text);
    const Place claim{at.directory, at.name + suffix, shown + suffix};
    for (int attempt = 0;; ++attempt) {
        if (put(claim))
            break;
        const Found found = judge(claim, kLooksAtAnIncompleteFile);
        if (found.verdict == Found::Held)
            busy(found.holder);
        if (found.verdict == Found::Stale) {
            if (depth == kDeepestClaim)
                busy("instances that ended while taking over a stale lock left " + claim.shown +
                     ": if no Quillora is changing " + target_ + ", remove " + lock_.shown +
                     " and the files beside it whose names begin with it, and try again");
            if (takeOver(claim, found, depth + 1))
                break;
        }
        if (attempt + 1 == kAttempts)
            busy("another instance of Quillora is taking over " + shown);
    }
    // The claim is ours alone: while the lock file holds what was judged,
    // nobody else may change it.
    if (textAt(at) != stale.text) {
        services_.remove(claim);
        return false;
    }
    const int error = services_.rename(claim, at);
    if (error == 0)
        return true;
    if (error == ENOENT)
        return false; // removed unwritten by a holder meanwhile
    services_.remove(claim);
    if (error == EPERM || error == EACCES)
        throw EInOutError(errorCodeFromErrno(error), shown,
                          "it was left by an instance of Quillora that has ended (" + stale.holder +
                              "); only " + userName(stale.owner) +
                              ", the owner of the directory or root may remove it");
    throw EInOutError(errorCodeFromErrno(error), shown);
}

// What the lock file at `at` says now, read through a descriptor that is
// closed before the caller removes the file or renames over it: FUSE moves a
// file that is still open aside under a hidden name (.fuse_hidden...) rather
// than remove or replace it.
std::optional<std::string> OperationLock::textAt(const Place& at)
{
    Descriptor in(services_);
    if (services_.open(at, OpenMode::ReadNotLink, in.fd) != 0)
        return std::nullopt;
    return readSmallFile(services_, in.fd, kLargestLockFile);
}

// Lock files of ended processes beside ours, and ones never written: what a
// crash while taking the lock left. Only the holder removes them, so nobody
// puts one back meanwhile. A live maker whose file is removed before it was
// written loses nothing: its own file it makes again, and a claim matters only
// while the lock file holds the stale text claimed, which it no longer does.
void OperationLock::removeLeftovers()
{
    std::vector<std::string> names;
    if (services_.listDirectory({lock_.directory, "."}, names) != 0)
        return;
    const std::string prefix = lock_.name + ".";
    for (const std::string& name : names) {
        if (!name.starts_with(prefix))
            continue;
        const Place left{lock_.directory, name};
        try {
            // Closed once judged, before it is removed (see textAt).
            const Found found = judge(left, 1);
            if (found.verdict == Found::Stale || !parseLockText(found.text))
                services_.remove(left);
        } catch (const std::exception&) {
            // Not a lock file of ours: left where it is.
        }
    }
}

} // namespace quillora
