#pragma once

#include <QString>

namespace platform {
class UserDialogs;
}

/// Conversion of a slot's picture file into a JPEG copy for the web export, over
/// libjpeg-turbo. The codes are those the export reports to the user.
namespace SaveJPG {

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
int SavetoJPEG(const QString &source, const QString &target, int quality = kQuality,
               QString *error = nullptr);

/// Whether `SavetoJPEG` converts this file a strip at a time (uncompressed BMP files,
/// as every temporary copy is), so that it costs only a few rows of memory; other
/// pictures are decoded whole.
bool convertsInStrips(const QString &source);

/// The message shown for a code; empty for success.
QString codeMessage(int code);

/// Converts and shows the message for a failure code (OK button only).
void ConvertToJpeg(platform::UserDialogs &dialogs, const QString &bmpPath, const QString &jpgPath);

} // namespace SaveJPG
