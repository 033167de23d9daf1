#include "picturefile.h"

#include "platform/wmfdecoder.h"

#include <QFile>
#include <QtEndian>
#include <QImageReader>
#include <QPainter>
#include <QSaveFile>

#include <mutex>
#include <vector>

namespace platform {

namespace {

std::mutex &decoderMutex()
{
    static std::mutex m;
    return m;
}

std::vector<ExtraPictureDecoder> &extraDecoders()
{
    static std::vector<ExtraPictureDecoder> decoders{wmfPictureDecoder()};
    return decoders;
}

const ExtraPictureDecoder *findExtraDecoder(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    const QByteArray head = file.read(64);
    std::lock_guard lock(decoderMutex());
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

template <class T> T le(const QByteArray &b, int at)
{
    return qFromLittleEndian<T>(b.constData() + at);
}

// Qt reads a BMP whose pixel data stops early and fills the rest; such a file is
// damaged and is refused like any other damaged picture.
bool bmpIsTruncated(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const auto h = bmpHeader(file.read(34));
    if (!h ||
        (h->compression != 0 && h->compression != 3 && h->compression != 6)) // RLE and embedded formats vary
        return false;
    return file.size() < qint64(h->offset) + h->rowBytes() * std::abs(h->height);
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
        h.bitCount = le<quint16>(head, 24);
        return h;
    }
    if (head.size() < 34)
        return std::nullopt;
    h.width = qint32(le<quint32>(head, 18));
    h.height = qint32(le<quint32>(head, 22));
    h.bitCount = le<quint16>(head, 28);
    h.compression = le<quint32>(head, 30);
    return h;
}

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

void registerPictureDecoder(ExtraPictureDecoder decoder)
{
    std::lock_guard lock(decoderMutex());
    extraDecoders().push_back(std::move(decoder));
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
    if (!file.open(QIODevice::WriteOnly)) {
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
