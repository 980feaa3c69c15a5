// What the program prints, gathered in memory and written in one go: a
// listing of many names costs one write, not one per line. Bytes go out as
// they are, with no conversion.
#pragma once

#include "platform/Errors.h"
#include "platform/FileServices.h"

#include <string>
#include <string_view>

namespace quillora::cli {

// Labels of the reports stand in a column of this width.
constexpr std::size_t kLabelWidth = 20;

class Output {
public:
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

    // The gathered text itself, for loops that append to it directly.
    std::string& text() { return text_; }

    // Writes the gathered text to a descriptor and forgets it; raises
    // EInOutError when the write fails.
    void writeTo(int fd)
    {
        const std::string text = std::move(text_);
        text_.clear();
        if (!text.empty())
            throwIfFailed(fileServices().write(fd, text.data(), text.size()));
    }

private:
    std::string text_;
};

} // namespace quillora::cli
