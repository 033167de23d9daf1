#pragma once

#include "platform/twips.h"

#include <QImage>
#include <QSize>
#include <QString>

class QFileDevice;

#include <functional>
#include <vector>
#include <optional>

namespace imaging {

/// Largest picture accepted: big enough for camera and medium-format photos and long
/// panoramas, small enough that a forged header cannot make us allocate gigabytes.
inline constexpr int kMaxPictureSide = 65535;
inline constexpr qint64 kMaxPicturePixels = 200'000'000;
/// Most memory that placing one picture on the board may take, whatever its file says.
inline constexpr qint64 kMaxPlacementBytes = qint64(1) << 30;

/// A picture read from a file, with its size as the file states it.
struct PictureLoad {
    QImage image;      ///< empty on failure
    QSize naturalSize; ///< picture size in pixels (after the EXIF orientation)
    QString error;     ///< why the load failed, in the program's language
    /// The file was refused as a picture the program does not place (not as damaged).
    bool unsupported = false;
    /// The picture is refused for its size alone: beyond what a placement may take.
    bool tooLarge = false;
    /// The picture's own size in twips where it has one (metafiles); empty otherwise.
    QSize ownTwips;
    /// The natural size in twips: a metafile's own size, else pixels × 15.
    QSize twips() const { return ownTwips.isValid() ? ownTwips : naturalSize * platform::kTwipsPerPixel; }
    bool ok() const { return !image.isNull(); }
};

/// Reads BMP, JPEG and WebP (EXIF orientation applied), GIF, PNG, HEIC, HEIF and AVIF
/// (libheif, `imaging/heifpicture`) and, through its own decoder
/// (`ExtraPictureDecoder`), Windows metafiles. The format is taken from the content, not from the name:
/// a damaged file, a file that is not a picture, or a header that claims an absurd
/// size is refused with an error before any large allocation.
/// With `scaledTo` valid, the picture is decoded at about that size (JPEG scales at
/// decode time), keeping its proportions; `naturalSize` is still the full size.
/// With `maxBytes` above 0, a picture whose whole decode and the 32-bit working copies
/// made from it would take more memory than that is refused before it is decoded.
PictureLoad loadPicture(const QString &path, QSize scaledTo = {}, qint64 maxBytes = 0);

/// Memory that reading the whole picture takes, judged from its header before anything
/// is decoded: the decoded pixels, the 32-bit copy made from them, a copy on white for a
/// picture that may be transparent, a turned copy for a photo that turns, and a
/// progressive JPEG's coefficients. 0 when the header cannot be read.
qint64 wholeLoadBytes(const QString &path);

/// A picture for `loadPictures`: a file and the size wanted, as for `loadPicture`.
struct PictureRequest {
    QString path;
    QSize scaledTo;
};

/// Loads the pictures as `loadPicture` does, results in the order of the requests.
/// Those reduced strip by strip (plain BMP files, such as the program's own copies) load
/// side by side, as each needs only a strip of rows; the others one after another, so
/// that at most one whole picture is in memory at a time.
std::vector<PictureLoad> loadPictures(const std::vector<PictureRequest> &requests);
/// Whether `loadPicture` reduces this picture strip by strip (a plain BMP file, such as
/// the program's own copies, wanted smaller than it is), so that it needs only a strip
/// of rows and its result and may load beside others.
bool loadsInStrips(const PictureRequest &request);
/// Loads the pictures as `loadPictures` does and hands each to `use` on the calling
/// thread, in the order of the requests, as soon as it and those before it are loaded,
/// so that the caller works on one while the later ones still load. Once `use` returns
/// false the rest are not handed over.
void loadPicturesInOrder(const std::vector<PictureRequest> &requests,
                         const std::function<bool(size_t index, PictureLoad &load)> &use);

/// Why a picture of this size (pixels) is refused, or an empty text when it is not:
/// sizes that cannot be read, and sizes no real picture has (forged headers).
QString pictureSizeRefusal(QSize pixels);
/// Whether a picture of this size (pixels) is beyond the largest the program accepts.
bool exceedsPictureBounds(QSize pixels);

/// The size of the picture in the file, read from its header, or an invalid size.
QSize pictureSize(const QString &path, QString *error = nullptr);

/// The fields of a BMP file's header that say how its pixels are stored.
struct BmpHeader {
    quint32 offset = 0;     ///< where the pixels start in the file
    quint32 headerSize = 0; ///< 12 for OS/2 headers, 40 and more for Windows ones
    qint64 width = 0;
    qint64 height = 0; ///< negative for pictures stored top-down
    int planes = 1;
    int bitCount = 0;
    quint32 compression = 0;
    quint32 coloursUsed = 0; ///< palette entries in use; 0 for all that the bit count allows
    /// Bytes per stored row of an uncompressed picture (rows are padded to 4 bytes).
    qint64 rowBytes() const { return (width * bitCount + 31) / 32 * 4; }
};
/// Reads the header from the first bytes of a file (34 are enough, 50 for the palette
/// size); nothing when the bytes are not a BMP header.
std::optional<BmpHeader> bmpHeader(const QByteArray &head);

/// Writes the picture as a 24-bit BMP file (transparent areas on white), replacing any
/// file at `path` atomically once it is on the disk.
bool saveBmp(const QImage &image, const QString &path, QString *error = nullptr);
/// Writes the picture as a 24-bit BMP (transparent areas on white) into `file`, open for
/// writing, without forcing it to the disk; false, with why in `error`, when it could not.
bool writeBmp(const QImage &image, QFileDevice &file, QString *error = nullptr);

/// A decoder for a format that Qt does not read (Windows metafiles). `probe` looks at
/// the first bytes of the file; `decode` renders the whole file.
struct ExtraPictureDecoder {
    std::function<bool(const QByteArray &head)> probe;
    std::function<PictureLoad(const QString &path, QSize scaledTo)> decode;
};

} // namespace imaging
