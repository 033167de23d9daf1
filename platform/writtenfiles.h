#pragma once

#include <QFileDevice>
#include <QString>

#include <chrono>

/// What the files that the program writes for the user have in common: the permissions
/// they get, and the hidden partial files that its atomic writers leave beside them.
namespace platform {

/// Hidden partial copy of a picture, written beside its final name and renamed into
/// place (the Xs are QTemporaryFile's; the folder is prefixed).
inline const QString kPartialCopyTemplate = QStringLiteral(".verdalo-XXXXXX.bmp");

/// The permissions that the user's umask gives a new file (0666 less the umask).
QFileDevice::Permissions newFilePermissions();
/// Gives a file being written (a QSaveFile's or QTemporaryFile's, which start private or
/// take the replaced file's permissions) the permissions of a new file. Writers go on
/// when this fails: some file systems (FAT on a memory card) have no permissions.
bool giveNewFilePermissions(QFileDevice &file);
bool giveNewFilePermissions(const QString &path);
/// Opens a QSaveFile (or any file device) for writing and gives it those permissions.
bool openForWriting(QFileDevice &file);

/// Creates the folder `path` (not its parents). True when it was made or is there already
/// as a folder; otherwise false, with the system's reason in `error`.
bool makeFolder(const QString &path, QString *error = nullptr);

/// Partial files older than this are leftovers: a run that is still writing one renames
/// it within seconds.
inline constexpr std::chrono::minutes kLeftoverAge{10};

/// Removes from `folder` the hidden partial copies (exactly ".verdalo-" + six letters or
/// digits + ".bmp") that earlier runs left when they ended while writing one, and the
/// second names (the same + ".old") that they gave a replaced copy while it was freed, and
/// nothing else. Returns how many were removed.
int removeLeftoverCopies(const QString &folder);

} // namespace platform
