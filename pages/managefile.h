#pragma once

#include <QString>

/// Folder creation for the web export.
namespace ManageFile {

/// Creates the folder (not its parents). True when it was made or exists already;
/// otherwise false, with the reason in `error`.
bool MakeFolder(const QString &path, QString *error = nullptr);

} // namespace ManageFile
