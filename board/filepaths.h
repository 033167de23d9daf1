#pragma once

#include <QString>

/// Path and file helpers used on full paths throughout the program.
namespace filepaths {

/// True when a file (not a folder) exists at `path`.
bool fileExists(const QString &path);
/// The path without its last component; texts of 3 characters or fewer unchanged.
QString folderPart(const QString &path);
/// The last component of the path; the whole text when it holds no separator.
QString namePart(const QString &path);

} // namespace filepaths
