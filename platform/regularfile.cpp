/*
 * Opens a path without waiting, checks the descriptor it got, and only then hands it to a QFile.
 * `check` and `read` both go through `open`, so they refuse the same names with the same messages;
 * `read` adds the size limit. A failure leaves its reason in `error` unless that is null.
 */
#include "regularfile.h"

#include "platform/systemio.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::regularfile {

QString notRegularRefusal(const QString &path)
{
    return QStringLiteral("「%1」は通常のファイルではないので読めません。").arg(path);
}

QString tooLargeRefusal(const QString &path, qint64 maxBytes)
{
    // Whole units, rounded down: 20971520 bytes shows as 20.
    return QStringLiteral("「%1」は大きすぎて読めません（%2 MB まで）。")
        .arg(path)
        .arg(maxBytes / (1024 * 1024));
}

bool open(QFile &file, const QString &path, QString *error)
{
    // O_NONBLOCK: opening a FIFO for reading returns at once instead of waiting for a
    // writer; it means nothing for the regular files that are kept.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = errno == ENOENT ? QStringLiteral("ファイルがありません：%1").arg(path)
                                     : QStringLiteral("「%1」を開けません：%2")
                                           .arg(path, systemError(errno));
        return false;
    }
    struct stat status {};
    // Asks about the open descriptor, not the path, so a name replaced after the open cannot
    // change what was checked.
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        if (error)
            *error = notRegularRefusal(path);
        return false;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // From here `file` owns the descriptor and closes it.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

bool check(const QString &path, QString *error)
{
    QFile file;
    return open(file, path, error);
}

std::optional<QByteArray> read(const QString &path, qint64 maxBytes, QString *error)
{
    QFile file;
    if (!open(file, path, error))
        return std::nullopt;
    if (file.size() > maxBytes) {
        if (error)
            *error = tooLargeRefusal(path, maxBytes);
        return std::nullopt;
    }
    // The extra byte reveals a file that grew after the size check: with a limit of 10, getting 11
    // refuses it.
    QByteArray bytes = file.read(maxBytes + 1);
    if (bytes.size() > maxBytes) {
        if (error)
            *error = tooLargeRefusal(path, maxBytes);
        return std::nullopt;
    }
    // Tells a failed read from an empty file, which gives no bytes and no error.
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    return bytes;
}

} // namespace platform::regularfile
