#pragma once

#include <QFile>
#include <QString>

class QFileDevice;

namespace platform {

/// A file written beside its name and renamed over the name on `commit()`, so that a
/// failed write leaves the old file as it was. Unlike QSaveFile it replaces the name
/// itself: QSaveFile writes to the file that a symbolic link points to, so a link planted
/// in a received folder ("0.jpg -> ../elsewhere/file") would make a save overwrite that
/// file. A name that is a folder or a special file, or a link to one, is refused by
/// `open()`; a link to a regular file is replaced by the new file, its target untouched.
class ReplacingFile final : public QFile {
public:
    explicit ReplacingFile(const QString &name);
    ~ReplacingFile() override;
    ReplacingFile(const ReplacingFile &) = delete;
    ReplacingFile &operator=(const ReplacingFile &) = delete;

    /// Creates the partial file beside the name, with a new file's permissions.
    bool open(OpenMode mode) override;
    /// Puts everything written in place of the name once it is on the disk; false, with the
    /// reason in errorString(), when it could not (the partial file is removed then).
    bool commit();
    /// Makes `commit()` remove the partial file and leave the name alone.
    void cancelWriting() { m_cancelled = true; }
    /// The name that the commit replaces.
    QString targetName() const { return m_target; }
    /// Why `open()` refused the name, or empty.
    QString refusal() const { return m_refusal; }

private:
    void removePartial();

    QString m_target;
    QString m_refusal;
    bool m_cancelled = false;
};

/// Why the name of `file` cannot be written (the program's text for a refused name, or
/// the system's words such as "Read-only file system", where Qt only says that the file
/// is not writable).
QString openFailure(const ReplacingFile &file);

/// Why a write to `file` stopped short: the error it reports, or, when the system took
/// fewer bytes without an error (a regular file on a disk that is full), that reason.
QString writeFailure(const QFileDevice &file);

/// Finishes an atomic replacement. Everything buffered is written first, and the final
/// file is replaced only when all of it reached the disk. On failure the final file stays
/// as it was, the partial one is removed, and `error` holds the system's reason.
bool commitSave(ReplacingFile &file, QString *error = nullptr);

} // namespace platform
