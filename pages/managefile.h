#pragma once

#include <QString>

/// Folder creation for the web export.
namespace ManageFile {

/// Creates the folder (not its parents); an existing folder or any failure is ignored,
/// the export goes on and reports what it cannot write itself.
void MakeFolder(const QString &path);

} // namespace ManageFile
