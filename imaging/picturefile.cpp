#include "picturefile.h"

#include "imaging/bmpstrips.h"
#include "imaging/exiforientation.h"
#include "imaging/heifpicture.h"
#include "imaging/colourprofile.h"
#include "imaging/jpegstream.h"
#include "platform/pooltask.h"
#include "platform/regularfile.h"
#include "platform/savefile.h"
#include "imaging/wmfdecoder.h"
#include "platform/writtenfiles.h"

#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QtEndian>

#include <algorithm>
#include <vector>

namespace imaging {

namespace {

// The formats that Qt does not read, each with the decoder that reads it.
const std::vector<ExtraPictureDecoder> &extraDecoders()
{
    static const std::vector<ExtraPictureDecoder> decoders{wmfPictureDecoder()};
    return decoders;
}

QByteArray fileHead(const QString &path)
{
    QFile file(path);
    return platform::regularfile::open(file, path) ? file.read(64) : QByteArray();
}

const ExtraPictureDecoder *findExtraDecoder(const QByteArray &head)
{
    for (const ExtraPictureDecoder &d : extraDecoders())
        if (d.probe(head))
            return &d;
    return nullptr;
}

void configureReader(QImageReader &reader)
{
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
}

bool swapsAxes(QImageIOHandler::Transformations t)
{
    return t.testFlag(QImageIOHandler::TransformationRotate90);
}

// The orientation that the reader gives the picture. Qt's WebP reader ignores the file's
// EXIF orientation, which the loader then applies itself.
QImageIOHandler::Transformations orientationOf(QImageReader &reader, const QString &path)
{
    return reader.format() == "webp" ? webpTransformation(path) : reader.transformation();
}

// A picture size as a reader reports it; BMP files stored top-down report a negative height.
QSize normalized(QSize size)
{
    // Only a real size turns positive; an unknown size (-1 x -1) stays invalid.
    return size.width() > 0 && size.height() < 0 ? QSize(size.width(), -size.height()) : size;
}

template <class T> T le(const QByteArray &b, int at)
{
    return qFromLittleEndian<T>(b.constData() + at);
}

const QString kTruncatedPicture = QStringLiteral("画像が壊れています：ファイルが途中で切れています。");

// Walks run-length coded pixel data (RLE8, or RLE4 with `nibbles`) as a strict reader
// would; returns why it is damaged, or an empty text. Data that leaves pixels without a
// colour (a line or the picture ended early, a jump over pixels) is damaged too: Qt's
// reader leaves those pixels' memory as it found it, and uses what it holds as palette
// indices, reading colours from beyond the palette.
QString rleDamage(const QByteArray &d, qint64 width, qint64 height, bool nibbles, int colours)
{
    const QString outside = QStringLiteral("画像が壊れています：圧縮されたデータが画像の外を指しています。");
    const QString badIndex = QStringLiteral("画像が壊れています：パレットにない色を使っています。");
    const QString uncoloured = QStringLiteral("画像が壊れています：圧縮されたデータが一部の画素の色を決めていません。");
    const auto indicesFit = [&](const char *bytes, qint64 pixels) {
        for (qint64 k = 0; k < pixels; ++k) {
            const quint8 byte = quint8(bytes[nibbles ? k / 2 : k]);
            const int index = nibbles ? (k % 2 ? byte & 0x0F : byte >> 4) : byte;
            if (index >= colours)
                return false;
        }
        return true;
    };
    qint64 x = 0;
    qint64 y = 0;
    qsizetype i = 0;
    while (i + 2 <= d.size()) {
        const quint8 count = quint8(d[i]);
        const quint8 code = quint8(d[i + 1]);
        i += 2;
        if (count > 0) { // a run of one value (RLE4: two alternating values)
            if (y >= height || x + count > width)
                return outside;
            if (!indicesFit(d.constData() + i - 1, std::min<qint64>(count, nibbles ? 2 : 1)))
                return badIndex;
            x += count;
        } else if (code == 0) { // end of line
            if (y >= height)
                return outside;
            if (x < width)
                return uncoloured;
            x = 0;
            ++y;
        } else if (code == 1) { // end of the picture
            const bool whole = y == height || (y == height - 1 && x == width);
            return whole ? QString() : uncoloured;
        } else if (code == 2) { // move right and down, over pixels it leaves as they are
            if (i + 2 > d.size())
                return kTruncatedPicture;
            if (d[i] != 0 || d[i + 1] != 0)
                return uncoloured;
            i += 2;
        } else { // `code` pixels stored as they are, padded to a whole word
            const qsizetype bytes = nibbles ? (code + 1) / 2 : code;
            if (i + bytes > d.size())
                return kTruncatedPicture;
            if (y >= height || x + code > width)
                return outside;
            if (!indicesFit(d.constData() + i, code))
                return badIndex;
            x += code;
            i += (bytes + 1) / 2 * 2;
        }
    }
    return kTruncatedPicture; // no end code
}

// Qt's BMP reader is lenient: it fills pixel data that stops early, clips runs of
// compressed data that leave the picture, and shows palette indices beyond the palette
// in another colour. A picture shown from such a file is not the one the file holds, so
// the file is refused as damaged. Returns why, or an empty text.
QString bmpDamage(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const std::optional<BmpHeader> h = bmpHeader(file.read(54));
    if (!h || (h->headerSize != 12 && h->headerSize < 40))
        return {};
    const quint32 offset = h->offset;
    const int bitCount = h->bitCount;
    const quint32 compression = h->compression;
    const quint32 coloursUsed = h->coloursUsed;
    const qint64 width = h->width;
    qint64 height = h->height;
    const bool topDown = height < 0;
    height = std::abs(height);
    const int colours =
        bitCount <= 8 ? int(coloursUsed && coloursUsed < (1u << bitCount) ? coloursUsed : 1u << bitCount) : 0;
    if (compression == 1 || compression == 2) {
        if (topDown)
            return QStringLiteral("画像が壊れています：圧縮された画像は上から下へ並べられません。");
        if (!file.seek(offset))
            return kTruncatedPicture;
        return rleDamage(file.readAll(), width, height, compression == 2, colours);
    }
    if (compression != 0 && compression != 3 && compression != 6) // embedded formats vary
        return {};
    const qint64 rowBytes = (width * bitCount + 31) / 32 * 4;
    if (file.size() < qint64(offset) + rowBytes * height)
        return kTruncatedPicture;
    if ((bitCount == 4 || bitCount == 8) && colours < (1 << bitCount) && file.seek(offset)) {
        for (qint64 row = 0; row < height; ++row) {
            const QByteArray bytes = file.read(rowBytes);
            for (qint64 x = 0; x < width; ++x) {
                const quint8 byte = quint8(bytes[bitCount == 8 ? x : x / 2]);
                const int index = bitCount == 8 ? byte : (x % 2 ? byte & 0x0F : byte >> 4);
                if (index >= colours)
                    return QStringLiteral("画像が壊れています：パレットにない色を使っています。");
            }
        }
    }
    return {};
}

// Qt's GIF reader shows a picture whose data stops early with the missing rows black.
// Walks the blocks of the file up to the end of its first picture's data: true when the
// file ends before that.
bool gifEndsEarly(const QString &path)
{
    QFile file;
    if (!platform::regularfile::open(file, path))
        return false;
    const QByteArray d = file.readAll();
    qsizetype i = 13; // signature, version and logical screen descriptor
    if (d.size() < i)
        return true;
    if (quint8(d[10]) & 0x80)
        i += 3 * (qsizetype(1) << ((quint8(d[10]) & 0x07) + 1));
    // Sub-blocks: a length byte and that many bytes, until a length of zero.
    const auto skipSubBlocks = [&d](qsizetype &at) {
        while (at < d.size()) {
            const quint8 length = quint8(d[at]);
            ++at;
            if (length == 0)
                return true;
            at += length;
        }
        return false;
    };
    while (i < d.size()) {
        const quint8 kind = quint8(d[i]);
        if (kind == 0x3B) // trailer before any picture
            return false;
        if (kind == 0x21) { // extension: label, then sub-blocks
            i += 2;
            if (!skipSubBlocks(i))
                return true;
        } else if (kind == 0x2C) { // image descriptor, local colour table, LZW code size
            if (i + 10 > d.size())
                return true;
            const quint8 flags = quint8(d[i + 9]);
            i += 10;
            if (flags & 0x80)
                i += 3 * (qsizetype(1) << ((flags & 0x07) + 1));
            i += 1;
            return i > d.size() || !skipSubBlocks(i);
        } else {
            return false; // not a block this walk knows: the reader decides
        }
    }
    return true;
}

// Memory that decoding a picture whole takes: the pixels in the reader's own format,
// plus a 32-bit working copy and its copy flattened onto white.
qint64 wholeDecodeBytes(QSize pixels, QImage::Format format)
{
    const int bits = format == QImage::Format_Invalid ? 64 : QImage::toPixelFormat(format).bitsPerPixel();
    return qint64(pixels.width()) * pixels.height() * ((bits + 7) / 8 + 8);
}

struct ReaderLimit {
    ReaderLimit()
    {
        // Qt refuses pictures above 128 MB by default; our own size check above
        // already bounds what a header may claim.
        QImageReader::setAllocationLimit(int(kMaxPicturePixels * 4 / (1024 * 1024)) + 64);
    }
};

} // namespace

std::optional<BmpHeader> bmpHeader(const QByteArray &head)
{
    if (head.size() < 26 || !head.startsWith("BM"))
        return std::nullopt;
    BmpHeader h;
    h.offset = le<quint32>(head, 10);
    h.headerSize = le<quint32>(head, 14);
    if (h.headerSize == 12) {
        h.width = le<quint16>(head, 18);
        h.height = le<quint16>(head, 20);
        h.planes = le<quint16>(head, 22);
        h.bitCount = le<quint16>(head, 24);
        return h;
    }
    if (head.size() < 34)
        return std::nullopt;
    h.width = qint32(le<quint32>(head, 18));
    h.height = qint32(le<quint32>(head, 22));
    h.planes = le<quint16>(head, 26);
    h.bitCount = le<quint16>(head, 28);
    h.compression = le<quint32>(head, 30);
    if (head.size() >= 50)
        h.coloursUsed = le<quint32>(head, 46);
    return h;
}

QString pictureSizeRefusal(QSize pixels)
{
    if (!pixels.isValid() || pixels.isEmpty())
        return QStringLiteral("画像の大きさが読めません。");
    if (exceedsPictureBounds(pixels))
        return QStringLiteral("画像が大きすぎます（%1 × %2 ピクセル）。")
            .arg(pixels.width())
            .arg(pixels.height());
    return {};
}

bool exceedsPictureBounds(QSize pixels)
{
    return pixels.width() > kMaxPictureSide || pixels.height() > kMaxPictureSide ||
           qint64(pixels.width()) * pixels.height() > kMaxPicturePixels;
}

QSize pictureSize(const QString &path, QString *error)
{
    if (!platform::regularfile::check(path, error))
        return {};
    if (isHeifFile(fileHead(path)))
        return heifPictureSize(path, error);
    QImageReader reader(path);
    configureReader(reader);
    QSize size = normalized(reader.size());
    if (!size.isValid() || size.isEmpty()) {
        if (error)
            *error = reader.errorString();
        return {};
    }
    if (swapsAxes(orientationOf(reader, path)))
        size.transpose();
    return size;
}

qint64 wholeLoadBytes(const QString &path)
{
    // The decoders' own bookkeeping, the file's buffers and a row or two of conversion.
    constexpr qint64 kOverhead = 8LL * 1024 * 1024;
    // A metafile is drawn at its own size, bounded by its decoder, into 32-bit pixels
    // that are copied once more; its size is known only once it is parsed.
    const QByteArray head = fileHead(path);
    if (findExtraDecoder(head))
        return kMaxMetafilePixels * 8 + kOverhead;
    // libheif gives the whole picture, which is then copied into 32-bit pixels and turned.
    if (isHeifFile(head)) {
        const QSize size = heifPictureSize(path);
        return size.isValid() ? qint64(size.width()) * size.height() * 4 * 3 + kOverhead : 0;
    }
    QImageReader reader(path);
    configureReader(reader);
    const QSize stored = normalized(reader.size());
    if (!stored.isValid() || stored.isEmpty())
        return 0;
    const qint64 pixels = qint64(stored.width()) * stored.height();
    const QImage::Format format = reader.imageFormat();
    const QPixelFormat pixelFormat = QImage::toPixelFormat(format);
    const int bits = format == QImage::Format_Invalid ? 32 : pixelFormat.bitsPerPixel();
    qint64 bytes = pixels * ((bits + 7) / 8) + kOverhead;
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32)
        bytes += pixels * 4; // the 32-bit copy
    // A palette may hold transparent colours, except a BMP's.
    const bool paletted = format == QImage::Format_Indexed8 || format == QImage::Format_Mono ||
                          format == QImage::Format_MonoLSB || format == QImage::Format_Invalid;
    if (pixelFormat.alphaUsage() == QPixelFormat::UsesAlpha || (paletted && reader.format() != "bmp"))
        bytes += pixels * 4; // the copy on white
    if (reader.transformation() != QImageIOHandler::TransformationNone)
        bytes += pixels * 4; // the turned copy
    if (reader.format() == "jpeg") {
        if (const auto facts = jpegstream::headerFacts(path, false))
            bytes += facts->bufferedCoefficientBytes;
    }
    if (reader.format() == "bmp")
        bytes += QFileInfo(path).size(); // compressed rows are checked from the whole file
    return bytes;
}

PictureLoad loadPicture(const QString &path, QSize scaledTo, qint64 maxBytes)
{
    static const ReaderLimit limit;
    PictureLoad result;
    if (!QFile::exists(path)) {
        result.error = QStringLiteral("ファイルがありません：%1").arg(path);
        return result;
    }
    // A FIFO or a device would make every reader below wait or read for ever.
    if (QString why; !platform::regularfile::check(path, &why)) {
        result.error = why;
        return result;
    }
    const QByteArray head = fileHead(path);
    if (isHeifFile(head)) {
        HeifPicture heif = decodeHeif(path, scaledTo, maxBytes);
        if (!heif.image.isNull() && !heif.iccProfile.isEmpty()) {
            colourprofile::convertToSrgb(heif.image, heif.iccProfile);
            heif.image.setColorSpace(QColorSpace()); // its pixels are sRGB's now
        }
        result.image = std::move(heif.image);
        result.naturalSize = heif.naturalSize;
        result.error = heif.error;
        return result;
    }
    if (const ExtraPictureDecoder *extra = findExtraDecoder(head))
        return extra->decode(path, scaledTo);

    QImageReader reader(path);
    configureReader(reader);
    const QSize stored = normalized(reader.size()); // as stored, before orientation
    if (!reader.canRead() || !stored.isValid()) {
        result.error = QStringLiteral("画像として読めません：%1").arg(reader.errorString());
        return result;
    }
    if (QString why = pictureSizeRefusal(stored); !why.isEmpty()) {
        result.error = why;
        result.tooLarge = exceedsPictureBounds(stored);
        return result;
    }
    if (maxBytes > 0 && wholeDecodeBytes(stored, reader.imageFormat()) > maxBytes) {
        result.tooLarge = true;
        result.error = QStringLiteral("画像が大きすぎます（%1 × %2 ピクセル）。")
                           .arg(stored.width())
                           .arg(stored.height());
        return result;
    }
    // Asked before reading: afterwards the reader may no longer tell.
    const QByteArray format = reader.format();
    QByteArray iccProfile; // the colours the picture's pixels mean
    if (format == "jpeg") {
        const std::optional<jpegstream::HeaderFacts> facts = jpegstream::headerFacts(path);
        if (facts)
            iccProfile = facts->iccProfile;
        // Qt's JPEG reader keeps every coefficient of a progressive file, at any scale,
        // with no limit: such files get the bound that the program's own decoder has.
        if (facts && facts->bufferedCoefficientBytes > jpegstream::kMaxCoefficientBytes) {
            result.tooLarge = true;
            result.error = QStringLiteral("画像が大きすぎます（%1 × %2 ピクセル）。")
                               .arg(stored.width())
                               .arg(stored.height());
            return result;
        }
        // Nor does it bound the number of scans, each of which passes over the whole picture.
        if (facts && facts->tooManyScans) {
            result.error = jpegstream::tooManyScansRefusal();
            return result;
        }
        // It would also fill missing data with grey, however large the picture.
        if (facts && facts->dataEndsEarly) {
            result.error = jpegstream::dataEndsEarlyRefusal();
            return result;
        }
    }
    if (reader.format() == "gif" && gifEndsEarly(path)) {
        result.error = kTruncatedPicture;
        return result;
    }
    if (reader.format() == "bmp") {
        if (QString why = bmpDamage(path); !why.isEmpty()) {
            result.error = why;
            return result;
        }
    }
    const QImageIOHandler::Transformations orientation = orientationOf(reader, path);
    const bool swap = swapsAxes(orientation);
    result.naturalSize = swap ? stored.transposed() : stored;

    if (scaledTo.isValid() && !scaledTo.isEmpty() &&
        (scaledTo.width() < result.naturalSize.width() || scaledTo.height() < result.naturalSize.height())) {
        QSize target = result.naturalSize.scaled(scaledTo, Qt::KeepAspectRatio);
        target = target.expandedTo(QSize(1, 1));
        // Qt's reader would decode the whole picture and scale it afterwards; plain BMP
        // files (the program's own copies) are reduced strip by strip instead.
        if (reader.format() == "bmp") {
            if (const auto layout = plainBmpLayout(path)) {
                QString why;
                result.image = readBmpReduced(path, *layout, target, &why);
                if (result.image.isNull())
                    result.error = QStringLiteral("画像が壊れています：%1").arg(why);
                return result;
            }
        }
        reader.setScaledSize(swap ? target.transposed() : target);
    }

    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        result.error = QStringLiteral("画像が壊れています：%1").arg(reader.errorString());
        return result;
    }
    if (reader.format() == "webp")
        image = transformedPicture(image, orientation);
    // A PNG's profile is read from its file: Qt's reader also makes a colour space of a
    // gamma chunk alone, which is no profile, and drops profiles it cannot parse.
    if (format == "png")
        iccProfile = colourprofile::pngProfileOfFile(path);
    else if (format != "jpeg")
        iccProfile = colourprofile::profileOf(image);
    colourprofile::convertToSrgb(image, iccProfile);
    result.image = std::move(image);
    return result;
}

std::vector<PictureLoad> loadPictures(const std::vector<PictureRequest> &requests)
{
    std::vector<PictureLoad> loads(requests.size());
    loadPicturesInOrder(requests, [&loads](size_t i, PictureLoad &load) {
        loads[i] = std::move(load);
        return true;
    });
    return loads;
}

bool loadsInStrips(const PictureRequest &request)
{
    if (!request.scaledTo.isValid() || request.scaledTo.isEmpty())
        return false;
    const std::optional<PlainBmpLayout> layout = plainBmpLayout(request.path);
    return layout && (request.scaledTo.width() < layout->size.width() ||
                      request.scaledTo.height() < layout->size.height());
}

void loadPicturesInOrder(const std::vector<PictureRequest> &requests,
                         const std::function<bool(size_t index, PictureLoad &load)> &use)
{
    // Those reduced in strips need only a strip of rows and their result: they all start
    // at once on the pool. The others load in turn on this thread.
    std::vector<QFuture<PictureLoad>> inStrips(requests.size());
    for (size_t i = 0; i < requests.size(); ++i)
        if (const PictureRequest &r = requests[i]; loadsInStrips(r))
            inStrips[i] = platform::runOnPool([r] { return loadPicture(r.path, r.scaledTo); });
    bool using_ = true;
    for (size_t i = 0; i < requests.size(); ++i) {
        if (!using_) {
            if (inStrips[i].isValid())
                inStrips[i].waitForFinished();
            continue;
        }
        PictureLoad load = inStrips[i].isValid() ? inStrips[i].result()
                                                 : loadPicture(requests[i].path, requests[i].scaledTo);
        using_ = use(i, load);
    }
}

namespace {

// The pixels that a BMP copy holds: transparent areas on white, 32 bits a pixel.
QImage bmpPixels(const QImage &image)
{
    if (image.hasAlphaChannel()) {
        QImage rgb(image.size(), QImage::Format_RGB32);
        rgb.fill(Qt::white);
        QPainter painter(&rgb);
        painter.drawImage(0, 0, image);
        return rgb;
    }
    return image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32);
}

QString noPictureToSave()
{
    return QStringLiteral("保存する画像がありません。");
}

} // namespace

bool saveBmp(const QImage &image, const QString &path, QString *error)
{
    if (image.isNull()) {
        if (error)
            *error = noPictureToSave();
        return false;
    }
    const QImage rgb = bmpPixels(image);
    platform::ReplacingFile file(path);
    if (!platform::openForWriting(file)) {
        if (error)
            *error = platform::openFailure(file);
        return false;
    }
    if (!rgb.save(&file, "BMP")) {
        if (error)
            *error = file.errorString().isEmpty() ? QStringLiteral("BMPファイルを書けません。")
                                                  : file.errorString();
        return false;
    }
    return platform::commitSave(file, error);
}

bool writeBmp(const QImage &image, QFileDevice &file, QString *error)
{
    if (image.isNull()) {
        if (error)
            *error = noPictureToSave();
        return false;
    }
    if (!bmpPixels(image).save(&file, "BMP") || !file.flush()) {
        if (error)
            *error = platform::writeFailure(file);
        return false;
    }
    return true;
}

} // namespace imaging
