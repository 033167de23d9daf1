/*
 * Hands folders and URLs to the desktop through QDesktopServices, and finds shipped data files by
 * probing candidate paths in a fixed order.
 */
#include "desktop.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QSysInfo>

namespace platform {

QUrl folderUrl(const QString &folder)
{
    // fromLocalFile() takes the text as a path, so a "#" in a folder name stays part of it.
    return QUrl::fromLocalFile(folder.isEmpty() ? QDir::homePath() : folder);
}

bool SystemDesktopLauncher::openFolder(const QString &folder)
{
    return QDesktopServices::openUrl(folderUrl(folder));
}

bool SystemDesktopLauncher::openUrl(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

QString computerName()
{
    return QSysInfo::machineHostName();
}

QString dataFile(const QString &name)
{
    const QDir exeDir(QCoreApplication::applicationDirPath());
    const QString beside = exeDir.filePath(name);
    if (QFileInfo::exists(beside))
        return beside;
    // An installed tree moved to another prefix keeps bin/ and share/ side by side.
    const QString relocated = exeDir.filePath(QStringLiteral("../share/verdalo/") + name);
    if (QFileInfo::exists(relocated))
        return QDir::cleanPath(relocated);
    // The folder fixed at compile time comes last, so a build tree or a moved installation finds
    // its own files first.
    const QString installed = QDir(QStringLiteral(VERDALO_DATA_DIR)).filePath(name);
    if (QFileInfo::exists(installed))
        return installed;
    return beside;
}

} // namespace platform
