#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <optional>

/// Opening files for reading only when they are regular files. Opening a FIFO waits for
/// a writer, and reading one, or a device such as /dev/zero, may never end: every reader
/// of the program opens its files through here, which opens without waiting and checks
/// what was opened before a byte is read.
namespace platform::regularfile {

/// Opens `file` on `path` (links followed) for reading when it is a regular file; false
/// with the reason in `error` otherwise.
bool open(QFile &file, const QString &path, QString *error = nullptr);

/// Whether `path` is a regular file that can be opened for reading, checked as `open` does.
bool check(const QString &path, QString *error = nullptr);

/// The whole of the regular file at `path` when it holds at most `maxBytes` bytes; at
/// most `maxBytes` + 1 bytes are ever read, whatever the file does meanwhile.
std::optional<QByteArray> read(const QString &path, qint64 maxBytes, QString *error = nullptr);

/// The refusal of a name that is not a regular file (a FIFO, a device, a folder).
QString notRegularRefusal(const QString &path);
/// The refusal of a file larger than a reader takes.
QString tooLargeRefusal(const QString &path, qint64 maxBytes);

} // namespace platform::regularfile
