// One open text file, read and written a line at a time.
//
// Reading: a CR ends a line, and an LF right after it belongs to that line end;
// a lone LF is an ordinary byte; the first 0x1A ends the file; NUL bytes are
// data; a line has no length limit. Writing: every line ends with CR LF, and
// nothing else is ever added. A failing file call raises EInOutError.
//
// Locks keep two instances of Quillora apart: readers share a file, a writer
// holds it alone, and whoever cannot get the lock fails at once with code 32.
#pragma once

#include "platform/Errors.h"
#include "platform/FileServices.h"

#include <memory>
#include <string>
#include <string_view>

namespace quillora {

constexpr char kEndOfFileMark = '\x1A';

class LineFile {
public:
    explicit LineFile(FileServices& services = fileServices());
    ~LineFile(); // releases a file still open, reporting nothing
    LineFile(const LineFile&) = delete;
    LineFile& operator=(const LineFile&) = delete;

    // An existing file, at its first byte. Shared lock unless told otherwise.
    void openRead(const std::string& name, LockMode lock = LockMode::Shared);
    // True when no byte is left before the physical end or the next byte is 0x1A.
    bool atEnd();
    std::string readLine();
    void readLine(std::string& line); // the same, reusing the caller's string
    // The same again without a copy where it can: the view is valid until the
    // next call on this file.
    std::string_view readLineView();

    // An existing file, for writing after its last byte, held exclusively.
    void openAppend(const std::string& name);
    // A new or emptied file for writing, held exclusively, with these permission bits.
    void openNew(const std::string& name, mode_t mode);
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
    FileIdentity identity();

    // Whole-file operations; each reports success, raises nothing.
    static bool createEmpty(const std::string& name, FileServices& services = fileServices());
    static bool deleteFile(const std::string& name, FileServices& services = fileServices());
    static bool renameFile(const std::string& from, const std::string& to,
                           FileServices& services = fileServices());

private:
    enum class State { Closed, Reading, Writing };

    void open(const std::string& name, OpenMode how, LockMode lock, mode_t mode, State state);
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
    std::size_t position_ = 0; // reading: next unread byte; writing: bytes waiting
    std::size_t fill_ = 0;     // reading: valid bytes in the buffer
    bool physicalEnd_ = false;
    std::string spill_; // a line that readLineView could not show in place
};

} // namespace quillora
