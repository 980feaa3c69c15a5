/*
 * Converts between Windows-1252 bytes and Qt text one character at a time, and applies the same
 * encoding test to what is entered in edit boxes. Text that a validator accepts has a byte for
 * each character, so toBytes succeeds on it. For remarks, the text is first rewritten to fit in
 * one line, and the result then goes through the general check.
 */
#include "Windows1252Text.h"

#include "platform/Windows1252.h"

#include <QApplication>
#include <QToolTip>
#include <QWidget>

namespace quillora {

QString fromBytes(std::string_view bytes)
{
    // The buffer starts uninitialised, which is sound because each byte yields exactly one QChar
    // and the loop fills all of it.
    QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    QChar* out = text.data();
    for (char byte : bytes)
        *out++ = QChar(decodeWindows1252(static_cast<unsigned char>(byte)));
    return text;
}

bool toBytes(const QString& text, std::string& out)
{
    out.clear();
    out.reserve(static_cast<std::size_t>(text.size()));
    for (QChar character : text) {
        const int byte = encodeWindows1252(character.unicode());
        if (byte < 0)
            return false;
        out.push_back(static_cast<char>(byte));
    }
    return true;
}

bool isEncodable(const QString& text)
{
    for (QChar character : text) {
        if (encodeWindows1252(character.unicode()) < 0)
            return false;
    }
    return true;
}

QValidator::State Windows1252Validator::validate(QString& input, int&) const
{
    for (qsizetype i = 0; i < input.size(); ++i) {
        if (encodeWindows1252(input[i].unicode()) >= 0)
            continue;
        // A character beyond U+FFFF is two QChars; taking both halves lets the note show the whole
        // letter.
        const QString character = input.mid(i, input[i].isHighSurrogate() ? 2 : 1);
        // Refused, but not in silence: a beep, and a note by the box that
        // says which letter and why.
        QApplication::beep();
        // Without a widget as parent there is no place for the note, and the beep alone reports
        // the refusal.
        if (auto* box = qobject_cast<QWidget*>(parent()))
            QToolTip::showText(box->mapToGlobal(QPoint(0, box->height())),
                               QStringLiteral("\u201C%1\u201D cannot be stored: Quillora keeps "
                                              "names and remarks in Windows-1252, which has no "
                                              "such letter.")
                                   .arg(character),
                               box);
        return Invalid;
    }
    return Acceptable;
}

namespace {

// Rewrites text as the store can hold it in a line, keeping a position in it.
void makeOneLine(QString& text, int& position)
{
    // The position moves back one for each character removed before it. "a\r\nb" with position 3
    // becomes "a b" with position 2: the space takes the place of the CR, and only the LF counts
    // as removed.
    QString out;
    out.reserve(text.size());
    int kept = position;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            const bool pair =
                c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n');
            out += QLatin1Char(' ');
            if (pair) {
                ++i;
                if (i < position)
                    --kept;
            }
        } else if (c == QChar(0x1A) || c == QChar(0)) {
            if (i < position)
                --kept;
        } else {
            out += c;
        }
    }
    text = out;
    position = kept;
}

} // namespace

QValidator::State RemarkValidator::validate(QString& input, int& position) const
{
    // This has to come first: CR, LF, 0x1A and NUL have Windows-1252 bytes of their own, so the
    // general check would let them through.
    makeOneLine(input, position);
    return Windows1252Validator::validate(input, position);
}

void RemarkValidator::fixup(QString& input) const
{
    // There is no cursor to keep here; with 0 no character lies before the position, so it stays
    // 0.
    int position = 0;
    makeOneLine(input, position);
}

} // namespace quillora
