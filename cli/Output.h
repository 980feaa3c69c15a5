// What the program prints on standard output or error, gathered in memory
// and written in pieces.
#pragma once

#include "Terminal.h"

#include "platform/Errors.h"
#include "platform/FileServices.h"
#include "platform/Windows1252.h"

#include <string>
#include <string_view>
#include <unistd.h>

namespace quillora::cli {

// Labels of the reports stand in a column of this width.
constexpr std::size_t kLabelWidth = 20;
// A listing of many names costs one write per piece, not one per line, and
// the piece stays small enough to stay in the processor's cache (one buffer
// of the whole listing is slower: its growth costs page faults).
constexpr std::size_t kFlushSize = 64 * 1024;

// Bytes go out as they are, or turned from Windows-1252 into UTF-8 where the
// terminal's text is UTF-8 (see Terminal.h). On a terminal, control
// characters (a name holding ESC [2J would clear the screen) are shown
// escaped, as ls and git show them: "\e" for ESC, "\xNN" for the others;
// line feeds and tabs stay. Output to a pipe or a file, and byteForByte()
// output (export, JSON), is never escaped.
class Output {
public:
    explicit Output(int fd) : fd_(fd), escape_(::isatty(fd) == 1) {}

    // Whether what is gathered is Windows-1252 text to write as UTF-8; off,
    // bytes are written as they are.
    void convertToUtf8(bool convert) { utf8_ = convert; }
    // Whether the tool's own French texts go in ASCII (a C or POSIX terminal).
    void ownTextsInAscii(bool ascii) { ascii_ = ascii; }
    bool ownTextsInAscii() const { return ascii_; }
    // Bytes as they are, on a terminal too: export, and JSON (UTF-8 already).
    void byteForByte()
    {
        utf8_ = false;
        escape_ = false;
    }

    Output& operator<<(std::string_view text)
    {
        text_ += text;
        return *this;
    }
    Output& operator<<(char c)
    {
        text_ += c;
        return *this;
    }

    // "label:" padded to the label column.
    Output& label(std::string_view label)
    {
        text_ += label;
        text_ += ':';
        text_.append(label.size() + 1 < kLabelWidth ? kLabelWidth - label.size() - 1 : 1, ' ');
        return *this;
    }

    // The gathered text itself, for loops that append to it directly and
    // call flushWhenFull after each piece.
    std::string& text() { return text_; }

    void flushWhenFull()
    {
        if (text_.size() >= kFlushSize)
            flush();
    }

    // Writes what is gathered; raises EInOutError when the write fails.
    void flush()
    {
        if (text_.empty())
            return;
        if (escape_)
            text_ = escapedControls(text_, utf8_);
        if (utf8_)
            text_ = windows1252ToUtf8(text_);
        const int error = fileServices().write(fd_, text_.data(), text_.size());
        text_.clear();
        throwIfFailed(error, fd_ == STDERR_FILENO ? "standard error" : "standard output");
    }

private:
    int fd_;
    bool escape_;
    bool utf8_ = false;
    bool ascii_ = false;
    std::string text_;
};

} // namespace quillora::cli
