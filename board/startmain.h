#pragma once

#include <QString>

/// Path and file helpers used on full paths throughout the program.
namespace StartMain {

/// True when a file (not a folder) exists at `path`.
bool FileExists(const QString &path);
/// The path without its last component; texts of 3 characters or fewer unchanged.
QString GetFolderPart(const QString &path);
/// The last component of the path; the whole text when it holds no separator.
QString GetNamePart(const QString &path);

} // namespace StartMain
