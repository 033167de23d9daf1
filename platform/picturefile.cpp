#include "picturefile.h"

#include "platform/bmpstrips.h"
#include "platform/wmfdecoder.h"
#include "platform/writtenfiles.h"

#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QSaveFile>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace platform {

namespace {

// The formats that Qt does not read, each with the decoder that reads it.
const std::vector<ExtraPictureDecoder> &extraDecoders()
{
    static const std::vector<ExtraPictureDecoder> decoders{wmfPictureDecoder()};
    return decoders;
}

const ExtraPictureDecoder *findExtraDecoder(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    const QByteArray head = file.read(64);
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

// A picture size as a reader reports it; BMP files stored top-down report a negative height.
QSize normalized(QSize size)
{
    // Only a real size turns positive; an unknown size (-1 x -1) stays invalid.
    return size.width() > 0 && size.height() < 0 ? QSize(size.width(), -size.height()) : size;
}

quint32 le32(const QByteArray &b, int at)
{
    return quint32(quint8(b[at])) | quint32(quint8(b[at + 1])) << 8 | quint32(quint8(b[at + 2])) << 16 |
           quint32(quint8(b[at + 3])) << 24;
}

quint16 le16(const QByteArray &b, int at)
{
    return quint16(quint8(b[at]) | quint8(b[at + 1]) << 8);
}

// Qt reads a BMP whose pixel data stops early and fills the rest; such a file is
// damaged and is refused like any other damaged picture.
bool bmpIsTruncated(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray h = file.read(34);
    if (h.size() < 26 || !h.startsWith("BM"))
        return false;
    const quint32 offset = le32(h, 10);
    const quint32 headerSize = le32(h, 14);
    qint64 width = 0;
    qint64 height = 0;
    int bitCount = 0;
    quint32 compression = 0;
    if (headerSize == 12) {
        width = le16(h, 18);
        height = le16(h, 20);
        bitCount = le16(h, 24);
    } else if (h.size() >= 34) {
        width = qint32(le32(h, 18));
        height = std::abs(qint64(qint32(le32(h, 22))));
        bitCount = le16(h, 28);
        compression = le32(h, 30);
    } else {
        return false;
    }
    if (compression != 0 && compression != 3 && compression != 6) // RLE and embedded formats vary
        return false;
    const qint64 rowBytes = (width * bitCount + 31) / 32 * 4;
    return file.size() < qint64(offset) + rowBytes * height;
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

QString pictureSizeRefusal(QSize pixels)
{
    if (!pixels.isValid() || pixels.isEmpty())
        return QStringLiteral("画像の大きさが読めません。");
    if (pixels.width() > kMaxPictureSide || pixels.height() > kMaxPictureSide ||
        qint64(pixels.width()) * pixels.height() > kMaxPicturePixels)
        return QStringLiteral("画像が大きすぎます（%1 × %2 ピクセル）。")
            .arg(pixels.width())
            .arg(pixels.height());
    return {};
}

QSize pictureSize(const QString &path, QString *error)
{
    QImageReader reader(path);
    configureReader(reader);
    QSize size = normalized(reader.size());
    if (!size.isValid() || size.isEmpty()) {
        if (error)
            *error = reader.errorString();
        return {};
    }
    if (swapsAxes(reader.transformation()))
        size.transpose();
    return size;
}

PictureLoad loadPicture(const QString &path, QSize scaledTo)
{
    static const ReaderLimit limit;
    PictureLoad result;
    if (!QFile::exists(path)) {
        result.error = QStringLiteral("ファイルがありません：%1").arg(path);
        return result;
    }
    if (const ExtraPictureDecoder *extra = findExtraDecoder(path))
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
        return result;
    }
    if (reader.format() == "bmp" && bmpIsTruncated(path)) {
        result.error = QStringLiteral("画像が壊れています：ファイルが途中で切れています。");
        return result;
    }
    const bool swap = swapsAxes(reader.transformation());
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
    result.image = std::move(image);
    return result;
}

std::vector<PictureLoad> loadPictures(const std::vector<PictureRequest> &requests)
{
    std::vector<PictureLoad> loads(requests.size());
    std::vector<size_t> inStrips;
    for (size_t i = 0; i < requests.size(); ++i) {
        const PictureRequest &r = requests[i];
        const bool reduced = r.scaledTo.isValid() && !r.scaledTo.isEmpty();
        if (const auto layout = reduced ? plainBmpLayout(r.path) : std::nullopt;
            layout &&
            (r.scaledTo.width() < layout->size.width() || r.scaledTo.height() < layout->size.height()))
            inStrips.push_back(i);
        else
            loads[i] = loadPicture(r.path, r.scaledTo);
    }
    // Each of these needs only a strip of rows and its result: they read side by side.
    std::atomic<size_t> next = 0;
    const auto work = [&] {
        for (size_t k = next++; k < inStrips.size(); k = next++)
            loads[inStrips[k]] = loadPicture(requests[inStrips[k]].path, requests[inStrips[k]].scaledTo);
    };
    const size_t threads =
        std::min<size_t>(inStrips.size(), std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::jthread> pool;
    for (size_t t = 1; t < threads; ++t)
        pool.emplace_back(work);
    work();
    return loads;
}

bool saveBmp(const QImage &image, const QString &path, QString *error)
{
    if (image.isNull()) {
        if (error)
            *error = QStringLiteral("保存する画像がありません。");
        return false;
    }
    QImage rgb;
    if (image.hasAlphaChannel()) {
        rgb = QImage(image.size(), QImage::Format_RGB32);
        rgb.fill(Qt::white);
        QPainter painter(&rgb);
        painter.drawImage(0, 0, image);
    } else if (image.format() == QImage::Format_RGB32) {
        rgb = image;
    } else {
        rgb = image.convertToFormat(QImage::Format_RGB32);
    }
    QSaveFile file(path);
    if (!openForWriting(file)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    if (!rgb.save(&file, "BMP") || !file.commit()) {
        if (error)
            *error = file.errorString().isEmpty() ? QStringLiteral("BMPファイルを書けません。")
                                                  : file.errorString();
        return false;
    }
    return true;
}

} // namespace platform
