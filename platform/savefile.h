#pragma once

#include <QString>

class QFileDevice;
class QSaveFile;

namespace platform {

/// Why `file` could not be opened for writing, in the system's words ("Read-only file
/// system", "Permission denied"), where Qt only says that the file is not writable.
QString openFailure(const QSaveFile &file);

/// Why a write to `file` stopped short: the error it reports, or, when the system took
/// fewer bytes without an error (a regular file on a disk that is full), that reason.
QString writeFailure(const QFileDevice &file);

/// Finishes an atomic replacement. Everything buffered is written first, and the final
/// file is replaced only when all of it reached the disk: QSaveFile::commit() alone
/// replaces the final file even when its buffered bytes could not be written (a full
/// disk), leaving it empty or cut short. On failure the final file stays as it was,
/// the temporary one is removed, and `error` holds the system's reason.
bool commitSave(QSaveFile &file, QString *error = nullptr);

} // namespace platform
