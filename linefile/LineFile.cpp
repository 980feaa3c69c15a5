/*
 * Reads or writes one text file by lines through a single buffer whose fields change meaning with
 * the state. Reading takes lines out between position_ and fill_, and refill() replaces the buffer
 * once it is consumed; writing gathers bytes up to position_ until flushBuffer() hands them over.
 * The public open calls pass through open(), which resets what belongs to one file, and each
 * operation checks the state first. A failing system call on the open file mostly goes through
 * fail(), which releases the file before raising.
 */
#include "LineFile.h"

#include "platform/FileAttributes.h"
#include "platform/FileKind.h"
#include "platform/NewFiles.h"
#include "platform/Paths.h"

#include <cerrno>
#include <cstring>

namespace quillora {

namespace {

// The buffer starts small, so that opening a small file costs little, and
// grows while a file keeps filling it, up to a size at which a rewrite runs at
// the speed of a plain copy. The behaviour does not depend on it.
constexpr std::size_t kInitialBufferSize = 64 * 1024;
// growBuffer() gets here in two steps of four: 64 KiB, 256 KiB, 1 MiB. It tests before it
// multiplies, so a limit off that sequence would be overshot.
constexpr std::size_t kLargestBufferSize = 1024 * 1024;

} // namespace

LineFile::LineFile(FileServices& services) : services_(services) {}

LineFile::~LineFile()
{
    release();
}

// Releasing first leaves the object closed and ready for another open. path_ survives release(),
// so the message can still name the file.
void LineFile::fail(int error)
{
    release();
    throw EInOutError(errorCodeFromErrno(error), path_);
}

void LineFile::open(const Place& place, OpenMode how, State state)
{
    // Bytes still waiting to be written to the earlier file are dropped here; call close() first
    // to keep them.
    if (isOpen())
        release();
    path_ = place.shown;
    // A new file is private until it has its final owner and permission bits:
    // whoever opened it before then could read what comes later.
    int error = services_.open(place, how, fd_, 0600);
    if (error == ENOENT) {
        // POSIX says ENOENT for a missing directory too; the user is told which.
        FileIdentity directory;
        if (services_.identifyPath({place.directory, directoryOf(place.name)}, directory) != 0)
            error = ENOTDIR;
    }
    if (error != 0) {
        fd_ = -1;
        // For a new file throwIfNotMade gets the first say on the error; the general error below
        // serves the other modes.
        if (how == OpenMode::CreateNew)
            throwIfNotMade(error, place, services_);
        throw EInOutError(errorCodeFromErrno(error), path_);
    }
    state_ = state;
    FileIdentity opened;
    if (int e = services_.identify(fd_, opened))
        fail(e);
    if (!isRegularFile(opened.mode)) {
        // The file is released before the raise, since requireRegularFile knows nothing of this
        // object. It works from the identity already taken.
        release();
        requireRegularFile(opened, path_);
    }
    // A buffer from an earlier open is kept, at whatever size it had grown to.
    if (!buffer_) {
        capacity_ = kInitialBufferSize;
        buffer_ = std::make_unique_for_overwrite<char[]>(capacity_);
    }
    position_ = 0;
    fill_ = 0;
    bufferOffset_ = 0;
    physicalEnd_ = false;
    readAsWritten_ = true;
    watching_ = false;
    digestReads_ = false;
    hasher_.reset();
}

void LineFile::openRead(const std::string& name)
{
    openRead(FileLocation(name, services_));
}

void LineFile::openRead(const FileLocation& location, Writers writers)
{
    if (!location.found()) {
        release();
        path_ = location.shown();
        throw EInOutError(errorCodeFromErrno(ENOENT), path_);
    }
    // The place is the file itself: a link put there since it was found fails.
    open(location.place(), OpenMode::ReadNotLink, State::Reading);
    const int error = services_.watchWriters(fd_, true);
    // Only this error refuses the file. Any other means the system cannot watch it, and reading
    // goes on with watching_ false.
    if (error == EWOULDBLOCK)
        fail(error); // another program holds it open for writing
    watching_ = error == 0;
    // Here the watch served only as a test for present writers, so it is given up at once.
    if (watching_ && writers == Writers::RefuseOnly) {
        services_.watchWriters(fd_, false);
        watching_ = false;
    }
}

void LineFile::openReadAt(const Place& place)
{
    open(place, OpenMode::ReadNotLink, State::Reading);
}

void LineFile::digestWhatIsRead()
{
    requireReading();
    // The sum is the count of bytes read so far. Those would be absent from the digest, so a late
    // call is a caller's mistake.
    if (bufferOffset_ + fill_ != 0)
        throw std::logic_error("LineFile: a digest of what is read starts before reading");
    digestReads_ = true;
}

// Reading on discards what is still unread in the buffer. Afterwards no lines are left and
// endOfFileMark() finds nothing, so ask for those first.
ContentDigest LineFile::wholeDigest()
{
    requireReading();
    if (!digestReads_)
        throw std::logic_error("LineFile: no digest of what is read was asked for");
    while (refill())
        position_ = fill_;
    return hasher_.digest();
}

bool LineFile::writerCame()
{
    bool came = false;
    return watching_ && services_.writerCame(fd_, came) == 0 && came;
}

void LineFile::openAppend(const std::string& name)
{
    const FileLocation location(name, services_);
    open(location.place(), OpenMode::Append, State::Writing);
}

void LineFile::openNew(const Place& place, const FileIdentity& like)
{
    // The owner and mode are set before any line can be put, while the file is still private.
    open(place, OpenMode::CreateNew, State::Writing);
    if (int e = adoptOwnerAndMode(services_, fd_, like))
        fail(e);
}

void LineFile::requireReading() const
{
    if (state_ != State::Reading)
        throw EInOutError(kFileNotOpenForInput);
}

void LineFile::requireWriting() const
{
    if (state_ != State::Writing)
        throw EInOutError(kFileNotOpenForOutput);
}

// The old contents are lost, so callers must have consumed or flushed them: refill() grows only
// once its bytes are used, put() only after flushBuffer().
void LineFile::growBuffer()
{
    if (capacity_ >= kLargestBufferSize)
        return;
    capacity_ *= 4;
    buffer_ = std::make_unique_for_overwrite<char[]>(capacity_);
}

// Call it only when position_ equals fill_, or when the unread rest may be lost, because the read
// overwrites the buffer from its start.
bool LineFile::refill()
{
    if (physicalEnd_)
        return false;
    if (fill_ == capacity_)
        growBuffer(); // everything in it has been consumed
    std::size_t got = 0;
    if (int e = services_.read(fd_, buffer_.get(), capacity_, got))
        fail(e);
    if (digestReads_)
        hasher_.add(buffer_.get(), got);
    // Moves past the old contents before fill_ changes. After a first read of 65536 bytes the
    // offset is still 0; the second read makes it 65536.
    bufferOffset_ += fill_;
    position_ = 0;
    fill_ = got;
    if (got == 0) {
        // Remember the end so that later tests answer without reading again.
        physicalEnd_ = true;
        return false;
    }
    return true;
}

bool LineFile::atEnd()
{
    requireReading();
    if (position_ == fill_ && !refill())
        return true;
    // The mark is not consumed, so asking again gives the same answer.
    if (buffer_[position_] != kEndOfFileMark)
        return false;
    readAsWritten_ = false; // a rewrite drops the mark and all after it
    return true;
}

std::optional<EndOfFileMark> LineFile::endOfFileMark()
{
    if (!atEnd() || position_ == fill_)
        return std::nullopt;
    FileIdentity file;
    if (int e = services_.identify(fd_, file))
        fail(e);
    const std::uint64_t offset = bufferOffset_ + position_;
    const auto size = static_cast<std::uint64_t>(file.size);
    // For the five bytes A, B, 0x1A, C, D the offset is 2 and 5 - 2 - 1 = 2 bytes follow. The test
    // keeps the unsigned subtraction from wrapping if the file has shrunk since it was read.
    return EndOfFileMark{offset, size > offset ? size - offset - 1 : 0};
}

std::string LineFile::readLine()
{
    std::string line;
    readLine(line);
    return line;
}

// The mark is sought only before the first CR, so one in a later line does not end this line. In
// "ab", CR, "c", 0x1A the stop is the CR at 2.
LineFile::Stop LineFile::findStop() const
{
    const char* begin = buffer_.get() + position_;
    const char* end = buffer_.get() + fill_;
    const auto* cr = static_cast<const char*>(std::memchr(begin, '\r', end - begin));
    const char* limit = cr != nullptr ? cr : end;
    if (const auto* mark =
            static_cast<const char*>(std::memchr(begin, kEndOfFileMark, limit - begin)))
        return {mark, StopKind::EndOfFileMark};
    return {limit, cr != nullptr ? StopKind::LineEnd : StopKind::BufferEnd};
}

void LineFile::readLine(std::string& line)
{
    requireReading();
    line.clear();
    for (;;) {
        // At the physical end this gives an empty line, just as a blank line does; only atEnd()
        // tells them apart.
        if (position_ == fill_ && !refill()) {
            readAsWritten_ = readAsWritten_ && line.empty(); // a last line without its end
            return;
        }
        const Stop stop = findStop();
        // Appending joins a line that spans several buffers.
        line.append(static_cast<const char*>(buffer_.get() + position_), stop.at);
        position_ = static_cast<std::size_t>(stop.at - buffer_.get());
        if (stop.kind == StopKind::EndOfFileMark) {
            readAsWritten_ = false;
            return; // the mark stays unread: from now on the file is at its end
        }
        if (stop.kind == StopKind::BufferEnd)
            continue;
        ++position_; // the CR
        // The LF may be the first byte of the next buffer, hence the refill. After a lone CR the
        // byte that follows stays unread and starts the next line.
        if ((position_ == fill_ && !refill()) || buffer_[position_] != '\n') {
            readAsWritten_ = false;
            return;
        }
        ++position_;
        return;
    }
}

// Shows the line inside the buffer when its end is there too. Otherwise position_ is left
// untouched, so readLine() scans the line again from its first byte into spill_.
std::string_view LineFile::readLineView()
{
    requireReading();
    if (position_ < fill_) {
        const char* begin = buffer_.get() + position_;
        const Stop stop = findStop();
        const std::size_t at = static_cast<std::size_t>(stop.at - buffer_.get());
        if (stop.kind == StopKind::EndOfFileMark) {
            position_ = at;
            readAsWritten_ = false;
            return {begin, stop.at};
        }
        // A CR as the buffer's last byte needs a refill to see what follows it.
        if (stop.kind == StopKind::LineEnd && at + 1 < fill_) {
            const bool crLf = buffer_[at + 1] == '\n';
            readAsWritten_ = readAsWritten_ && crLf;
            position_ = at + (crLf ? 2 : 1);
            return {begin, stop.at};
        }
    }
    readLine(spill_);
    return spill_;
}

void LineFile::put(std::string_view bytes)
{
    requireWriting();
    // With 65000 bytes waiting in 65536, a text of 600 does not fit: the waiting bytes go out
    // first, which keeps the order, and the text then starts the grown buffer. A text as large as
    // the grown buffer is written directly.
    if (position_ + bytes.size() > capacity_) {
        flushBuffer();
        growBuffer();
        if (bytes.size() >= capacity_) {
            if (int e = services_.write(fd_, bytes.data(), bytes.size()))
                fail(e);
            hasher_.add(bytes.data(), bytes.size());
            return;
        }
    }
    std::memcpy(buffer_.get() + position_, bytes.data(), bytes.size());
    position_ += bytes.size();
}

void LineFile::flushBuffer()
{
    if (position_ == 0)
        return;
    const std::size_t waiting = position_;
    position_ = 0;
    if (int e = services_.write(fd_, buffer_.get(), waiting))
        fail(e);
    // Counted only after the write succeeded. Bytes still waiting are not in digest(), so ask for
    // it after flushToDisk() or close().
    hasher_.add(buffer_.get(), waiting);
}

void LineFile::flushToDisk()
{
    requireWriting();
    flushBuffer();
    if (int e = services_.sync(fd_))
        fail(e);
}

void LineFile::close()
{
    if (!isOpen())
        throw EInOutError(kFileNotOpen);
    if (state_ == State::Writing)
        flushBuffer();
    // The object is marked closed before the call, so a failing close raises without the same
    // descriptor being closed again later.
    const int fd = fd_;
    state_ = State::Closed;
    fd_ = -1;
    watching_ = false;
    if (int e = services_.close(fd))
        throw EInOutError(errorCodeFromErrno(e), path_);
}

// May be called repeatedly, and on a file never opened. The digest and path_ stay as they were
// until the next open.
void LineFile::release()
{
    if (fd_ >= 0)
        services_.close(fd_);
    fd_ = -1;
    state_ = State::Closed;
    watching_ = false;
    position_ = 0;
    fill_ = 0;
}

FileIdentity LineFile::identity()
{
    FileIdentity id;
    if (!isOpen())
        throw EInOutError(kFileNotOpen);
    if (int e = services_.identify(fd_, id))
        fail(e);
    return id;
}

// Works on the path directly, without FileLocation's letter-case search or link rule. A failing
// close also counts as failure.
bool LineFile::createEmpty(const std::string& name, FileServices& services)
{
    int fd = -1;
    if (services.open(nativePath(name), OpenMode::Truncate, fd, 0666) != 0)
        return false;
    return services.close(fd) == 0;
}

bool LineFile::deleteFile(const std::string& name, FileServices& services)
{
    return services.remove(nativePath(name)) == 0;
}

bool LineFile::renameFile(const std::string& from, const std::string& to, FileServices& services)
{
    // Never replaces an existing file of the new name.
    FileIdentity existing;
    if (services.identifyPath(nativePath(to), existing) == 0)
        return false;
    // False does not tell a name already taken from a rename that the system refused.
    return services.rename(nativePath(from), nativePath(to)) == 0;
}

} // namespace quillora
