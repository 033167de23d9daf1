#include "jpegcopy.h"

#include "imaging/jpegfile.h"
#include "imaging/picturefile.h"

#include <QFile>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <new>
#include <optional>

namespace jpegcopy {

namespace {

using imaging::BmpHeader;
using imaging::bmpHeader;
using imaging::jpegfile::Outcome;
using imaging::jpegfile::tooLarge;

int codeOf(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Written: return Converted;
    case Outcome::SourceUnreadable: return ReadError;
    case Outcome::TooLarge: return ResourceError;
    case Outcome::WriteFailed: return WriteError;
    }
    return ReadError;
}

// A BMP whose header asks for a coding that no reader here decodes: embedded JPEG or
// PNG data, OS/2 Huffman or RLE24 coding, or an unusual depth.
bool bmpUnsupported(const BmpHeader &h)
{
    const bool os2v2 = h.headerSize == 16 || h.headerSize == 64;
    if (os2v2 && (h.compression == 3 || h.compression == 4))
        return true;
    if (h.compression == 4 || h.compression == 5 || h.compression > 6)
        return true;
    static const int depths[] = {1, 4, 8, 16, 24, 32};
    return std::find(std::begin(depths), std::end(depths), h.bitCount) == std::end(depths);
}

// Formats that are recognised by their first bytes but that no decoder here reads.
bool recognisedButUnsupported(const QByteArray &head)
{
    if (const auto bmp = bmpHeader(head))
        return bmpUnsupported(*bmp);
    // Photoshop, JPEG 2000, JPEG XL (bare and boxed). The box signatures are twelve
    // bytes each: a box length of 12, the box type, and CR LF 0x87 LF.
    static const QByteArray jpeg2000("\x00\x00\x00\x0cjP  \r\n\x87\n", 12);
    static const QByteArray jpegXlBox("\x00\x00\x00\x0cJXL \r\n\x87\n", 12);
    if (head.startsWith("8BPS") || head.startsWith(jpeg2000) || head.startsWith("\xff\x0a") ||
        head.startsWith(jpegXlBox))
        return true;
    if (head.size() >= 12 && head.mid(4, 4) == "ftyp") {
        const QByteArray brand = head.mid(8, 4);
        return brand == "heic" || brand == "heix" || brand == "avif" || brand == "mif1";
    }
    if (head.startsWith("II*") || head.startsWith(QByteArray("MM\x00*", 4)))
        return !QImageReader::supportedImageFormats().contains("tiff");
    return false;
}

// Uncompressed 24- and 32-bit BMP files (every temporary copy) go to the encoder a
// strip at a time: no decoding, and only a few rows in memory.
std::optional<int> convertPlainBmp(const QString &source, qint64 fileSize, const QByteArray &head,
                                   int quality, const QString &target, QString *error)
{
    const auto h = bmpHeader(head);
    if (!h || !imaging::jpegfile::isPlainBmp(*h))
        return std::nullopt;
    const qint64 height = std::abs(h->height);
    if (tooLarge(h->width, height))
        return ResourceError;
    if (fileSize < qint64(h->offset) + h->rowBytes() * height)
        return std::nullopt; // damaged: the general reader decides
    return codeOf(imaging::jpegfile::writeFromBmp(source, *h, quality, target, error));
}

// JPEG sources without an orientation tag are re-encoded from libjpeg-turbo's own decoding.
std::optional<int> convertJpeg(const QString &source, QFile &file, int quality, const QString &target,
                               QString *error)
{
    {
        QImageReader reader(source);
        reader.setAutoTransform(true);
        if (reader.transformation() != QImageIOHandler::TransformationNone)
            return std::nullopt;
    }
    const Outcome outcome = imaging::jpegfile::writeFromJpeg(file.readAll(), quality, target, error);
    if (outcome == Outcome::SourceUnreadable)
        return std::nullopt; // damaged or unusual: the general reader decides
    return codeOf(outcome);
}

int convertImage(const QImage &image, int quality, const QString &target, QString *error)
{
    QImage rgb;
    if (image.hasAlphaChannel()) { // transparent areas on white, as the temporary copies have them
        rgb = QImage(image.size(), QImage::Format_RGB32);
        if (rgb.isNull())
            return ResourceError;
        rgb.fill(Qt::white);
        QPainter painter(&rgb);
        painter.drawImage(0, 0, image);
    } else {
        rgb = image.convertToFormat(QImage::Format_RGB32);
        if (rgb.isNull())
            return ResourceError;
    }
    return codeOf(imaging::jpegfile::writeFromImage(rgb, quality, target, error));
}

int convert(const QString &source, const QString &target, int quality, QString *error)
{
    QFile file(source);
    if (source.isEmpty() || !file.open(QIODevice::ReadOnly))
        return ReadError;
    const QByteArray head = file.read(64);
    file.seek(0);
    if (head.isEmpty())
        return ReadError;
    if (const auto code = convertPlainBmp(source, file.size(), head, quality, target, error))
        return *code;
    if (head.startsWith("\xff\xd8\xff"))
        if (const auto code = convertJpeg(source, file, quality, target, error))
            return *code;
    file.close();

    const QSize size = imaging::pictureSize(source);
    if (size.isValid() && tooLarge(size.width(), size.height()))
        return ResourceError;
    const imaging::PictureLoad load = imaging::loadPicture(source);
    if (!load.ok())
        return recognisedButUnsupported(head) ? FormatError : ReadError;
    return convertImage(load.image, quality, target, error);
}

} // namespace

int write(const QString &source, const QString &target, int quality, QString *error)
{
    try {
        return convert(source, target, std::clamp(quality, 1, 100), error);
    } catch (const std::bad_alloc &) {
        return ResourceError;
    }
}

bool convertsInStrips(const QString &source)
{
    QFile file(source);
    const auto h = file.open(QIODevice::ReadOnly) ? bmpHeader(file.read(64)) : std::nullopt;
    return h && imaging::jpegfile::isPlainBmp(*h);
}

QString message(int code)
{
    switch (code) {
    case ReadError: return QStringLiteral("BMP読み込みエラー（saveJPG）");
    case WriteError: return QStringLiteral("JPG書き込みエラー（saveJPG）");
    case FormatError: return QStringLiteral("ファイルフォーマットエラー（saveJPG）");
    case ResourceError: return QStringLiteral("スタックオーバーフロー（saveJPG）");
    default: return {};
    }
}

} // namespace jpegcopy
