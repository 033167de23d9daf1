/*
 * Splits paths at their last separator and tests for files; both splitting functions share one
 * search, so they cut at the same place.
 */
#include "startmain.h"

#include <QDir>
#include <QFileInfo>

namespace StartMain {

namespace {
qsizetype lastSeparator(const QString &path)
{
#ifdef Q_OS_WIN
    return std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
#else
    return path.lastIndexOf(QDir::separator());
#endif
}
} // namespace

bool FileExists(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}

QString GetFolderPart(const QString &path)
{
    if (path.size() <= 3)
        return path;
    const qsizetype at = lastSeparator(path);
    // A longer text without a separator has no folder part: return it unchanged.
    return at < 0 ? path : path.left(at);
}

QString GetNamePart(const QString &path)
{
    const qsizetype at = lastSeparator(path);
    // A path that ends in a separator gives an empty name.
    return at < 0 ? path : path.mid(at + 1);
}

} // namespace StartMain
