#pragma once

#include <QString>

/// The web export's JPEG copies: a slot's picture file converted into a JPEG file, over
/// libjpeg-turbo. The codes are those the export reports to the user.
namespace jpegcopy {

enum Code : int {
    Converted = 0,
    ReadError = 1,     ///< the source cannot be read as a picture
    WriteError = 2,    ///< the JPEG file cannot be written
    FormatError = 3,   ///< a picture format that is recognised but not supported
    ResourceError = 4, ///< the picture is too large to convert (memory, JPEG size limits)
};

/// The export's JPEG quality on libjpeg's 1..100 scale.
inline constexpr int kQuality = 50;

/// Converts the picture file at `source` (any format the program reads) into a JPEG
/// file at `target`, replacing it atomically. Safe to call from worker threads. When the
/// JPEG file cannot be written, `error` says why.
int write(const QString &source, const QString &target, int quality = kQuality, QString *error = nullptr);

/// Whether `write` converts this file a strip at a time (uncompressed BMP files,
/// as every temporary copy is), so that it costs only a few rows of memory; other
/// pictures are decoded whole.
bool convertsInStrips(const QString &source);

/// The message the export shows for a code; empty for success.
QString message(int code);

} // namespace jpegcopy
