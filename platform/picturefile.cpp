#include "picturefile.h"

#include <QFile>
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
    static std::vector<ExtraPictureDecoder> decoders;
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

QString sizeError(QSize size)
{
    if (!size.isValid() || size.isEmpty())
        return QStringLiteral("画像の大きさが読めません。");
    if (size.width() > kMaxPictureSide || size.height() > kMaxPictureSide
        || qint64(size.width()) * size.height() > kMaxPicturePixels)
        return QStringLiteral("画像が大きすぎます（%1 × %2 ピクセル）。")
            .arg(size.width())
            .arg(size.height());
    return {};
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

void registerPictureDecoder(ExtraPictureDecoder decoder)
{
    std::lock_guard lock(decoderMutex());
    extraDecoders().push_back(std::move(decoder));
}

QSize pictureSize(const QString &path, QString *error)
{
    QImageReader reader(path);
    configureReader(reader);
    QSize size = reader.size();
    if (!size.isValid()) {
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
    QSize stored = reader.size(); // as stored in the file, before orientation
    if (!reader.canRead() || !stored.isValid()) {
        result.error = QStringLiteral("画像として読めません：%1").arg(reader.errorString());
        return result;
    }
    if (QString why = sizeError(stored); !why.isEmpty()) {
        result.error = why;
        return result;
    }
    const bool swap = swapsAxes(reader.transformation());
    result.naturalSize = swap ? stored.transposed() : stored;

    if (scaledTo.isValid() && !scaledTo.isEmpty()
        && (scaledTo.width() < result.naturalSize.width()
            || scaledTo.height() < result.naturalSize.height())) {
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
