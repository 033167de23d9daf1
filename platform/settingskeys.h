#pragma once

#include <QString>

/// Sections and keys of the settings store (application "VezOrar") that the
/// program reads and writes, and how their text values are understood.
namespace platform::keys {

inline const QString kFolder = QStringLiteral("Folder");
inline const QString kStart = QStringLiteral("Start");
inline const QString kMovieStart = QStringLiteral("MovieStart");
inline const QString kSaveHtml = QStringLiteral("SaveHTML");
inline const QString kTempDrive = QStringLiteral("tempDrive");

/// Print options: "CpName"/"Check" (print the computer's name) and "FileName"/"Check"
/// (print the file names). While a key is absent its default holds: the print run
/// prints the computer's name and no file names, and the settings dialog shows just that.
inline const QString kCpName = QStringLiteral("CpName");
inline const QString kFileName = QStringLiteral("FileName");
inline const QString kCheck = QStringLiteral("Check");
inline const QString kCpNameDefault = QStringLiteral("1");
inline const QString kFileNameDefault = QStringLiteral("0");

/// "Check"/"Expl": whether the folder button opens `startFolder` (true) or the file
/// manager's own start folder. Nothing in the program writes it.
inline const QString kExpl = QStringLiteral("Expl");
inline const QString kExplDefault = QStringLiteral("False");

/// "filePath"/"1".."8": the slot paths, written when the main window closes.
inline const QString kFilePath = QStringLiteral("filePath");

} // namespace platform::keys

namespace platform {

/// The state of a check box stored as text: 1 for a non-zero number, 0 for zero and
/// for anything that is not a number.
int checkValue(const QString &stored);

/// A stored truth value: the text "True" (any letter case) or a non-zero number is
/// true; anything else is false.
bool truthValue(const QString &stored);

} // namespace platform
