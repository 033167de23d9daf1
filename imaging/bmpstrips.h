#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

namespace imaging {

/// Where the rows of an uncompressed 24-bit BMP file lie, so that they can be read
/// straight from the file without decoding the whole picture first.
struct PlainBmpLayout {
    QSize size;             ///< pixels
    qint64 pixelOffset = 0; ///< file offset of the first stored row
    qint64 pitch = 0;       ///< bytes per stored row, padding included
    bool bottomUp = true;   ///< rows stored from the bottom of the picture up
};

/// The layout of the BMP file at `path` when it is an uncompressed 24-bit BMP (as the
/// program's own copies are), or nothing for any other file.
std::optional<PlainBmpLayout> plainBmpLayout(const QString &path);

/// Reads the picture in strips of rows into an area-averaging reduction to `size`
/// (no larger than the picture), so that memory stays at a strip and the result
/// whatever the picture's size. A null image with `error` set when the file cannot be read.
QImage readBmpReduced(const QString &path, const PlainBmpLayout &layout, QSize size,
                      QString *error = nullptr);

} // namespace imaging
