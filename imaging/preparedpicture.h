#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <functional>

namespace imaging {

/// A picture made ready for a slot in one pass, off the user-interface thread if
/// wanted: decoded once, its 24-bit BMP copy written to a hidden file beside the final
/// copy, and the small pictures that the slot draws made from the same pixels.
/// The copy becomes the slot's temporary copy only when `commitCopy` renames it.
struct PreparedPicture {
    QString error;      ///< the picture could not be read (empty when it was)
    QSize naturalSize;  ///< pixels, after the EXIF orientation
    QSize naturalTwips; ///< natural size in twips (a metafile's own size)
    QImage display;     ///< the picture at `displaySize` (area filter)
    QImage naturalCrop; ///< the top-left part at natural scale, for an unfitted view
    QString copyPath;   ///< hidden file with the BMP copy; empty when it was not written
    QString copyError;  ///< why the copy could not be written

    /// Refused as a picture the program does not place (not as damaged).
    bool unsupported = false;
    /// Refused for its size alone: beyond what a placement may take.
    bool tooLarge = false;

    bool ok() const { return error.isEmpty(); }
};

/// The size of the display picture for a picture of the given natural size (pixels).
using DisplaySizeFor = std::function<QSize(QSize naturalSize)>;

/// Reads `source`, writes its BMP copy into `copyFolder` (a hidden temporary name) and
/// makes the display pictures. JPEG photos decode with libjpeg-turbo straight into the
/// BMP's pixel layout and uncompressed 24-bit BMPs are read in strips; other formats go
/// through the picture reader. With an empty
/// `copyFolder` no copy is written (a picture shown again from its own copy). Thread-safe.
/// The decode waits for its share of the picture decoders' memory budget
/// (`MemoryBudget::pictures()`) and is refused when it needs more than the whole budget;
/// a copy that the folder's free space cannot hold, with a margin, is not written.
PreparedPicture preparePicture(const QString &source, const QString &copyFolder,
                               const DisplaySizeFor &displaySizeFor, QSize cropSize);

/// Memory that `preparePicture` takes for this file at most, judged from its header: a
/// few rows (and a progressive file's coefficients) for a JPEG photo read in strips, the
/// whole picture and its copies for the others.
qint64 preparationBytes(const QString &source);

/// Bytes of the 24-bit BMP copy of a picture of this size (pixels).
qint64 bmpCopyBytes(QSize pixels);

/// Whether `preparePicture` reads this file in strips (JPEG photos and uncompressed
/// 24-bit BMPs such as the program's own copies), so that it costs a few rows of
/// memory; other pictures are decoded whole.
bool preparesInStrips(const QString &source);

/// Moves the hidden copy to `finalPath`, replacing what is there (the replaced file's
/// space is freed on a worker thread). On failure the hidden file is removed and
/// `error` says why.
bool commitCopy(PreparedPicture &picture, const QString &finalPath, QString *error = nullptr);
/// Removes a hidden copy that will not be used.
void discardCopy(PreparedPicture &picture);

/// Area-averaging reduction of a picture (every source pixel counts once).
QImage areaScaled(const QImage &image, QSize size);

} // namespace imaging
