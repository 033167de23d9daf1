#pragma once

// Shared by the fuzz targets: the application object the picture and widget code needs,
// and a scratch folder where each input becomes a real file.

#include <QString>

#include <cstddef>
#include <cstdint>

namespace fuzz {

/// Creates the process's QApplication on the offscreen platform (once); fonts, painters
/// and widgets need it.
void startApplication(int *argc, char ***argv);

/// The process's scratch folder, removed at exit.
QString scratchFolder();

/// Writes the input to `path`, replacing what is there; ends the process when it cannot.
void writeFile(const QString &path, const uint8_t *data, size_t size);

/// Writes the input to `name` in the scratch folder, replacing what is there, and
/// returns its path.
QString writeInput(const QString &name, const uint8_t *data, size_t size);

} // namespace fuzz
