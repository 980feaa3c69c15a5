// One open text file, read and written a line at a time.
//
// Reading: a CR ends a line, and an LF right after it belongs to that line end;
// a lone LF is an ordinary byte; the first 0x1A ends the file; NUL bytes are
// data; a line has no length limit. Writing: every line ends with CR LF, and
// nothing else is ever added. A failing file call raises EInOutError.
//
// Files are found by FileLocation (letter case, anchored directories, the
// link rule). A file that another program holds open for writing is not read:
// code 32, where the system can tell (see FileServices::watchWriters). Only
// regular files are read or appended to: anything else at the path (a
// directory, a FIFO, a device, through a link or not) is refused with a
// RefusalError before a byte is read, and opening never waits for it.
#pragma once

#include "linefile/ContentDigest.h"
#include "linefile/FileLocation.h"
#include "platform/Errors.h"
#include "platform/FileServices.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quillora {

constexpr char kEndOfFileMark = '\x1A';

// Where the end-of-file mark that ended a file stands, and how many bytes
// follow it that reading never gives.
struct EndOfFileMark {
    std::uint64_t offset = 0;
    std::uint64_t bytesAfter = 0;
};

class LineFile {
public:
    explicit LineFile(FileServices& services = fileServices());
    ~LineFile(); // releases a file still open, reporting nothing
    LineFile(const LineFile&) = delete;
    LineFile& operator=(const LineFile&) = delete;

    // An existing file, at its first byte.
    void openRead(const std::string& name);
    // The same for a file already found. A file that another program holds
    // open for writing is refused (code 32) where the system can tell; with
    // Writers::WatchUntilClosed, writers are watched for until the file is
    // closed: see writerCame().
    enum class Writers { RefuseOnly, WatchUntilClosed };
    void openRead(const FileLocation& location, Writers writers = Writers::RefuseOnly);
    // A file of the tool's own (a temporary copy) at a place already known.
    void openReadAt(const Place& place);
    // Whether another program has opened the file for writing since
    // openRead(location, Writers::WatchUntilClosed); false where the system
    // cannot tell.
    bool writerCame();
    // Whether the file may stay open until it is replaced: a lease watches it
    // for writers, and it does not lie on a network or FUSE file system, which
    // moves a file still open aside rather than replace it in one step.
    bool staysOpenUntilReplaced() { return watching_ && !services_.sharedOverANetwork(fd_); }
    // True when no byte is left before the physical end or the next byte is 0x1A.
    bool atEnd();
    std::string readLine();
    void readLine(std::string& line); // the same, reusing the caller's string
    // The same again without a copy where it can: the view is valid until the
    // next call on this file.
    std::string_view readLineView();
    // Whether the bytes read so far are exactly those that writeLine writes
    // for the lines read: every line ended by CR LF, and no end-of-file mark.
    bool readAsWritten() const { return readAsWritten_; }
    // Once atEnd() has answered yes: the end-of-file mark that ended the
    // file, if one did.
    std::optional<EndOfFileMark> endOfFileMark();

    // An existing file, for writing after its last byte. Like the whole-file
    // operations below, part of the line file's documented interface that no
    // program of Quillora calls (a rewrite writes a new file: openNew);
    // linefile_test keeps its behaviour.
    void openAppend(const std::string& name);
    // A file that does not exist yet, for writing, never made through a link:
    // anything at the place fails with "Erreur E/S 80". It gets the owner and
    // permission bits of `like` (adoptOwnerAndMode).
    void openNew(const Place& place, const FileIdentity& like);
    template <typename... Texts> void writeLine(const Texts&... texts)
    {
        (put(std::string_view(texts)), ...);
        put("\r\n");
    }
    // Writes what is waiting and flushes the file to disk.
    void flushToDisk();

    // Writes what is waiting, then releases the file.
    void close();
    // Releases the file without writing or reporting anything (after a failure).
    void release();

    bool isOpen() const { return state_ != State::Closed; }
    // The digest of the bytes that writing has handed to the file since it was
    // opened.
    ContentDigest digest() const { return hasher_.digest(); }
    // Reading: from here on (before the first line is read) every byte read
    // from the file counts into a digest, which wholeDigest() gives, having
    // read on to the file's physical end, past an end-of-file mark too.
    void digestWhatIsRead();
    bool digestsWhatIsRead() const { return digestReads_; }
    ContentDigest wholeDigest();
    FileIdentity identity();

    // Whole-file operations; each reports success, raises nothing. No program
    // of Quillora calls them (rewriteFile makes, removes and renames its files
    // with checks of its own); they complete the documented interface, and
    // linefile_test keeps their behaviour.
    static bool createEmpty(const std::string& name, FileServices& services = fileServices());
    static bool deleteFile(const std::string& name, FileServices& services = fileServices());
    static bool renameFile(const std::string& from, const std::string& to,
                           FileServices& services = fileServices());

private:
    enum class State { Closed, Reading, Writing };

    void open(const Place& place, OpenMode how, State state);
    [[noreturn]] void fail(int error);
    // Where the line at the read position stops among the buffered bytes.
    enum class StopKind { EndOfFileMark, LineEnd, BufferEnd };
    struct Stop {
        const char* at;
        StopKind kind;
    };
    Stop findStop() const;
    bool refill();
    void growBuffer();
    void put(std::string_view bytes);
    void flushBuffer();
    void requireReading() const;
    void requireWriting() const;

    FileServices& services_;
    State state_ = State::Closed;
    int fd_ = -1;
    std::unique_ptr<char[]> buffer_; // allocated at the first open, never zero-filled
    std::size_t capacity_ = 0;
    std::size_t position_ = 0;       // reading: next unread byte; writing: bytes waiting
    std::size_t fill_ = 0;           // reading: valid bytes in the buffer
    std::uint64_t bufferOffset_ = 0; // reading: where in the file the buffer starts
    bool physicalEnd_ = false;
    bool digestReads_ = false;
    bool readAsWritten_ = true;
    bool watching_ = false; // a lease watches for writers
    std::string path_;      // for the errors, as the system names it
    std::string spill_;     // a line that readLineView could not show in place
    ContentHasher hasher_;
};

} // namespace quillora
