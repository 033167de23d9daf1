#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

namespace imaging {

/// Whether the first bytes of a file (12 or more) are those of a HEIF file: the HEIC
/// photos of phones, HEIF and AVIF.
bool isHeifFile(const QByteArray &head);

/// The primary picture of a HEIF file as libheif decodes it (HEVC through libde265, AV1
/// through its AV1 decoder).
struct HeifPicture {
    /// 8 bits per channel, RGB32 (ARGB32 with transparency), turned and mirrored as the
    /// file says; null on failure.
    QImage image;
    QSize naturalSize;     ///< the viewed size in pixels
    QByteArray iccProfile; ///< the file's ICC colour profile as stored; empty when it has none
    /// The colour description that HEIF files may give instead of a profile (ITU-T H.273
    /// codes: primaries 1 BT.709/sRGB, 12 Display P3, 9 BT.2020; transfer 13 sRGB); 0
    /// when the file gives none.
    int nclxPrimaries = 0;
    int nclxTransfer = 0;
    QString error; ///< why the file could not be read, in the program's language
    bool ok() const { return !image.isNull(); }
};

/// Decodes the primary picture. Its rotation and mirror are the file's own (irot and imir);
/// a file that has neither takes the orientation that its EXIF block states, as a JPEG
/// does. Sizes beyond the program's bounds are refused from the headers, before decoding;
/// so is a picture whose decode would take more than `maxBytes` (when above 0). With
/// `scaledTo` valid the picture is reduced to about that size, keeping its proportions.
HeifPicture decodeHeif(const QString &path, QSize scaledTo = {}, qint64 maxBytes = 0);

/// The viewed size of the primary picture, from the headers only; invalid on failure.
QSize heifPictureSize(const QString &path, QString *error = nullptr);

} // namespace imaging
