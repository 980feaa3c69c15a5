#include "RememberedDirectory.h"

#include "platform/Errors.h"
#include "platform/FileServices.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <cstdio>

namespace quillora {

namespace {

constexpr auto kKey = "WorkingDirectory";

QString settingsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/quillora/quillora.conf");
}

} // namespace

std::string rememberedDirectoryFile()
{
    return QFile::encodeName(settingsPath()).toStdString();
}

std::optional<std::string> rememberedDirectory()
{
    const QSettings settings(settingsPath(), QSettings::IniFormat);
    const QString directory = settings.value(QLatin1String(kKey)).toString();
    if (settings.status() != QSettings::NoError) {
        std::fprintf(stderr, "quillora: cannot read %s; the working directory is asked for\n",
                     rememberedDirectoryFile().c_str());
        return std::nullopt;
    }
    if (directory.isEmpty())
        return std::nullopt;
    return QFile::encodeName(directory).toStdString();
}

void rememberDirectory(const std::string& directory)
{
    const QString path = settingsPath();
    {
        // QSettings writes a new file beside the old one, flushes it and renames it over.
        QSettings settings(path, QSettings::IniFormat);
        settings.setValue(QLatin1String(kKey),
                          QFile::decodeName(QByteArray::fromStdString(directory)));
        settings.sync();
        // A file that did not read as settings (FormatError) is replaced all the same.
        if (settings.status() == QSettings::AccessError)
            throw RefusalError(rememberedDirectoryFile() +
                               " cannot be written, so the folder chosen is not remembered: "
                               "Quillora asks for it again at the next start");
    }
    // The rename is on disk too. A failure here leaves the old file or the new
    // one, both whole.
    fileServices().syncDirectory(Place(QFile::encodeName(QFileInfo(path).path()).toStdString()));
}

} // namespace quillora
