/*
 * Creates folders and files with the permissions that the user's umask allows, and clears away old
 * partial copies. The permission functions build on newFilePermissions(), which reads the umask at
 * each call, so a change while the program runs takes effect.
 */
#include "writtenfiles.h"

#include "platform/systemio.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace platform {

namespace {

// The process's umask. /proc tells it without changing it; umask() can only be read by
// setting it, which would race with files being created on other threads.
mode_t currentUmask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                // The value is octal: "0022" is 18 in decimal.
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(mask);
            }
        }
    }
    // Used when /proc gives no umask. The old mask is put back at once; a file made in between
    // gets 022.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

} // namespace

bool makeFolder(const QString &path, QString *error)
{
    if (path.isEmpty()) {
        if (error)
            *error = QStringLiteral("フォルダ名がありません。");
        return false;
    }
    if (::mkdir(QFile::encodeName(path).constData(), 0777) == 0)
        return true;
    // Kept before QFileInfo asks the system again, which may overwrite errno.
    const int reason = errno;
    if (reason == EEXIST && QFileInfo(path).isDir())
        return true;
    if (error)
        *error = systemError(reason);
    return false;
}

QFileDevice::Permissions newFilePermissions()
{
    // A umask of 022 leaves 0644: the owner reads and writes, others read.
    const mode_t mode = 0666 & ~currentUmask();
    QFileDevice::Permissions permissions;
    const std::pair<mode_t, QFileDevice::Permissions> bits[] = {
        {S_IRUSR, QFileDevice::ReadOwner}, {S_IWUSR, QFileDevice::WriteOwner},
        {S_IRGRP, QFileDevice::ReadGroup}, {S_IWGRP, QFileDevice::WriteGroup},
        {S_IROTH, QFileDevice::ReadOther}, {S_IWOTH, QFileDevice::WriteOther},
    };
    for (const auto &[bit, permission] : bits)
        if (mode & bit)
            permissions |= permission;
    return permissions;
}

bool giveNewFilePermissions(QFileDevice &file)
{
    return file.setPermissions(newFilePermissions());
}

bool giveNewFilePermissions(const QString &path)
{
    return QFile::setPermissions(path, newFilePermissions());
}

bool openForWriting(QFileDevice &file)
{
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The result is ignored on purpose, so a file system without permissions does not stop the
    // writing.
    giveNewFilePermissions(file);
    return true;
}

int removeLeftoverCopies(const QString &folder)
{
    if (folder.isEmpty())
        return 0;
    // Stricter than the wildcards below, which would also accept names with more or fewer than six
    // characters.
    static const QRegularExpression partial(QStringLiteral("^\\.verdalo-[A-Za-z0-9]{6}\\.bmp(\\.old)?$"));
    const QDir dir(folder);
    // At 12:00 this is 11:50; a younger file may still be in use by another run.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(
        -std::chrono::duration_cast<std::chrono::seconds>(kLeftoverAge).count());
    int removed = 0;
    const QFileInfoList entries =
        dir.entryInfoList({QStringLiteral(".verdalo-*.bmp"), QStringLiteral(".verdalo-*.bmp.old")},
                          QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    // A file that cannot be removed is left and not counted.
    for (const QFileInfo &entry : entries)
        if (partial.match(entry.fileName()).hasMatch() && entry.lastModified().toUTC() < before &&
            QFile::remove(entry.filePath()))
            ++removed;
    return removed;
}

} // namespace platform
