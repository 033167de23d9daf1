/*
 * Finds the EXIF orientation of a picture and applies it. webpTransformation walks the chunks of a
 * WebP file up to the EXIF one and hands its bytes to exifTransformation, which looks for the
 * orientation entry and maps its value to Qt's flags. Input that is too short or malformed gives
 * TransformationNone, the same as a picture that needs no turning. transformedPicture then carries
 * the flags out on the pixels.
 */
#include "exiforientation.h"

#include <QFile>
#include <QTransform>
#include <QtEndian>

namespace imaging {

namespace {

constexpr quint16 kOrientationTag = 0x0112;
constexpr quint16 kShortType = 3;

// Values 5 and 7 rely on mirroring before the turn: for 5, the flip takes (x, y) to (x, h-1-y) and
// the quarter turn then gives (y, x), the transposed picture.
QImageIOHandler::Transformations fromExif(int orientation)
{
    using T = QImageIOHandler;
    switch (orientation) {
    case 2: return T::TransformationMirror;
    case 3: return T::TransformationRotate180;
    case 4: return T::TransformationFlip;
    case 5: return T::TransformationFlipAndRotate90;
    case 6: return T::TransformationRotate90;
    case 7: return T::TransformationMirrorAndRotate90;
    case 8: return T::TransformationRotate270;
    default: return T::TransformationNone;
    }
}

} // namespace

QImageIOHandler::Transformations exifTransformation(QByteArrayView tiff)
{
    // Some writers keep the "Exif\0\0" prefix of a JPEG's EXIF segment.
    if (tiff.startsWith(QByteArrayView("Exif\0\0", 6)))
        tiff = tiff.sliced(6);
    if (tiff.size() < 8)
        return QImageIOHandler::TransformationNone;
    const bool little = tiff.startsWith(QByteArrayView("II*\0", 4));
    if (!little && !tiff.startsWith(QByteArrayView("MM\0*", 4)))
        return QImageIOHandler::TransformationNone;
    const auto u16 = [&](qsizetype at) {
        return little ? qFromLittleEndian<quint16>(tiff.data() + at)
                      : qFromBigEndian<quint16>(tiff.data() + at);
    };
    const auto u32 = [&](qsizetype at) {
        return little ? qFromLittleEndian<quint32>(tiff.data() + at)
                      : qFromBigEndian<quint32>(tiff.data() + at);
    };
    const quint32 ifd = u32(4);
    // The two bytes of the entry count must fit: in a block of 26 bytes the directory may start at
    // 24 at the latest.
    if (ifd > quint32(tiff.size()) - 2)
        return QImageIOHandler::TransformationNone;
    const int entries = u16(ifd);
    for (int i = 0; i < entries; ++i) {
        // Entries of 12 bytes follow the 2-byte count: with the directory at 8, the second one
        // starts at 8 + 2 + 12 = 22.
        const qsizetype at = qsizetype(ifd) + 2 + qsizetype(i) * 12;
        if (at + 12 > tiff.size())
            break;
        // A short fills the first two bytes of the 4-byte value field in either byte order, so 16
        // bits are read at offset 8.
        if (u16(at) == kOrientationTag && u16(at + 2) == kShortType && u32(at + 4) >= 1)
            return fromExif(u16(at + 8));
    }
    return QImageIOHandler::TransformationNone;
}

QImageIOHandler::Transformations webpTransformation(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QImageIOHandler::TransformationNone;
    const QByteArray head = file.read(12);
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WEBP")
        return QImageIOHandler::TransformationNone;
    // Chunks follow one another: a four-letter name, a little-endian size, the data
    // padded to an even length. Only the extended format (VP8X) carries an EXIF chunk.
    for (int chunk = 0; chunk < 64; ++chunk) {
        const QByteArray header = file.read(8);
        if (header.size() < 8)
            break;
        const quint32 size = qFromLittleEndian<quint32>(header.constData() + 4);
        if (header.startsWith("EXIF")) {
            if (size > quint32(file.size() - file.pos()) || size > 16 * 1024 * 1024)
                break;
            return exifTransformation(file.read(size));
        }
        // The stated size leaves out the padding byte: a chunk of 5 bytes is skipped by 6.
        if (!file.seek(file.pos() + size + (size & 1)))
            break;
    }
    return QImageIOHandler::TransformationNone;
}

QImage transformedPicture(const QImage &image, QImageIOHandler::Transformations transformation)
{
    using T = QImageIOHandler;
    if (transformation == T::TransformationNone || image.isNull())
        return image;
    // This value has the mirror, flip and quarter-turn flags all set; a single turn gives what the
    // steps below would.
    if (transformation == T::TransformationRotate270)
        return image.transformed(QTransform().rotate(270));
    QImage out = image.mirrored(transformation.testFlag(T::TransformationMirror),
                                transformation.testFlag(T::TransformationFlip));
    if (transformation.testFlag(T::TransformationRotate90))
        out = out.transformed(QTransform().rotate(90));
    return out;
}

} // namespace imaging
