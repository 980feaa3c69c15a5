// Windows-1252 at the window's edge: between the tool's 8-bit text and Qt's Unicode text.
//
// Files, names and messages are bytes in Windows-1252; the window shows them
// decoded. Every byte decodes to one character and encodes back to itself: the
// five bytes that Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D)
// stand for the C1 code points of the same value. The table itself is
// platform/Windows1252, which the command-line program shares.
#pragma once

#include <QString>
#include <QValidator>

#include <string>
#include <string_view>

namespace quillora {

QString fromBytes(std::string_view bytes);

// False when a character has no Windows-1252 byte; out then holds the bytes
// encoded before that character.
bool toBytes(const QString& text, std::string& out);

// True when every character of the text has a Windows-1252 byte.
bool isEncodable(const QString& text);

// Keeps out of an edit box any character that the tool could not store, with
// a beep and a note by the box (its parent) that names the letter.
class Windows1252Validator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& position) const override;
};

// The remark box's validator: what the store cannot hold in a line never gets
// in, typed or pasted. A line break (CR LF, CR or LF) becomes one space, so
// that pasted lines stay apart as words; 0x1A and NUL are dropped. Then, as
// for any text, a character without a Windows-1252 byte refuses the change.
class RemarkValidator : public Windows1252Validator {
public:
    using Windows1252Validator::Windows1252Validator;
    State validate(QString& input, int& position) const override;
    void fixup(QString& input) const override;
};

} // namespace quillora
