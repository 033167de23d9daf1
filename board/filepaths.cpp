/*
 * Splits full paths at their last separator and tests for files; folderPart and namePart both rely
 * on lastSeparator, so they cut at the same character.
 */
#include "filepaths.h"

#include <QDir>
#include <QFileInfo>

namespace filepaths {

namespace {
qsizetype lastSeparator(const QString &path)
{
#ifdef Q_OS_WIN
    // Either separator may come last: "C:\a/b.txt" is cut at index 4, into "C:\a" and "b.txt".
    return std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
#else
    return path.lastIndexOf(QDir::separator());
#endif
}
} // namespace

bool fileExists(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}

QString folderPart(const QString &path)
{
    if (path.size() <= 3)
        return path;
    const qsizetype at = lastSeparator(path);
    // A longer text without a separator has no folder part: return it unchanged.
    return at < 0 ? path : path.left(at);
}

QString namePart(const QString &path)
{
    const qsizetype at = lastSeparator(path);
    return at < 0 ? path : path.mid(at + 1);
}

} // namespace filepaths
