#pragma once

#include <QByteArrayView>
#include <QImage>
#include <QImageIOHandler>
#include <QString>

namespace imaging {

/// The turn or mirror that an EXIF orientation (tag 274, values 1 to 8) asks for, read
/// from the TIFF structure that an EXIF block holds ("II*\0" or "MM\0*"); none when the
/// block has no orientation or cannot be read.
QImageIOHandler::Transformations exifTransformation(QByteArrayView tiff);

/// The EXIF orientation that a WebP file's EXIF chunk states. Qt's WebP reader does not
/// apply it, so the picture reader does.
QImageIOHandler::Transformations webpTransformation(const QString &path);

/// The picture as a reader that applies `transformation` gives it: mirrored or flipped
/// first, then turned a quarter clockwise.
QImage transformedPicture(const QImage &image, QImageIOHandler::Transformations transformation);

} // namespace imaging
