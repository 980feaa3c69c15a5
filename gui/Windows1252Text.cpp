#include "Windows1252Text.h"

#include "platform/Windows1252.h"

namespace quillora {

QString fromBytes(std::string_view bytes)
{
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
    return isEncodable(input) ? Acceptable : Invalid;
}

} // namespace quillora
