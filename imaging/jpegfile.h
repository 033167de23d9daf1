#pragma once

#include "imaging/picturefile.h"

#include <QByteArray>
#include <QImage>
#include <QString>

/// Writing JPEG files over libjpeg-turbo. Every copy is baseline JPEG with 4:2:0 chroma
/// and the fast integer transform below quality 96, as TurboJPEG makes them, and is
/// written beside its target and renamed over it when complete.
namespace imaging::jpegfile {

/// How writing a JPEG file ended.
enum class Outcome {
    Written,
    SourceUnreadable, ///< the source's pixels could not be read
    TooLarge,         ///< more than a JPEG frame or the program holds
    WriteFailed,      ///< the target could not be written
};

/// JPEG frames hold at most 65535 pixels a side; the program reads no more than
/// `kMaxPicturePixels` either.
bool tooLarge(qint64 width, qint64 height);

/// The writers below put the file in place only when every byte reached the disk; when
/// writing fails, `error` gets the system's reason.

/// Whether `writeFromBmp` takes a BMP file with this header: uncompressed 24- or
/// 32-bit pixels.
bool isPlainBmp(const BmpHeader &header);

/// Encodes the plain BMP file at `bmpPath` (see `isPlainBmp`) reading it a strip at a
/// time, so a picture of any size costs only a few rows of memory.
Outcome writeFromBmp(const QString &bmpPath, const BmpHeader &header, int quality, const QString &target,
                     QString *error = nullptr);

/// Encodes an opaque picture.
Outcome writeFromImage(const QImage &image, int quality, const QString &target, QString *error = nullptr);

/// Decodes a JPEG file held in memory and encodes it again at `quality`. A JPEG that
/// libjpeg-turbo decodes only with a warning is `SourceUnreadable`.
Outcome writeFromJpeg(const QByteArray &jpeg, int quality, const QString &target, QString *error = nullptr);

} // namespace imaging::jpegfile
