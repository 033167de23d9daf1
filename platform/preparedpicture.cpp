#include "preparedpicture.h"

#include "platform/areaaccumulator.h"
#include "platform/jpegstream.h"
#include "platform/picturefile.h"
#include "platform/writtenfiles.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

void putLe32(char *p, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = char((v >> (8 * i)) & 0xFF);
}

int bmpPitch(int width)
{
    return (width * 3 + 3) / 4 * 4;
}

QByteArray bmpHeader(int width, int height)
{
    QByteArray h(54, '\0');
    const quint32 imageSize = quint32(bmpPitch(width)) * quint32(height);
    h[0] = 'B';
    h[1] = 'M';
    putLe32(h.data() + 2, 54 + imageSize);
    putLe32(h.data() + 10, 54);
    putLe32(h.data() + 14, 40);
    putLe32(h.data() + 18, quint32(width));
    putLe32(h.data() + 22, quint32(height));
    h[26] = 1;  // planes
    h[28] = 24; // bits per pixel
    putLe32(h.data() + 34, imageSize);
    putLe32(h.data() + 38, 3780); // 96 dpi
    putLe32(h.data() + 42, 3780);
    return h;
}

bool isJpeg(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = f.read(3);
    return head.size() == 3 && quint8(head[0]) == 0xFF && quint8(head[1]) == 0xD8 && quint8(head[2]) == 0xFF;
}

// A JPEG without an orientation to apply is decoded strip by strip: each strip goes
// straight into its place in the bottom-up BMP copy and into the display picture, so
// a photo of any size needs only a few rows of memory.
void prepareJpeg(const QString &source, const QString &copyFolder, const DisplaySizeFor &displaySizeFor,
                 QSize cropSize, PreparedPicture &out)
{
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly)) {
        out.error = input.errorString();
        return;
    }
    const QByteArray bytes = input.readAll();
    input.close();

    QTemporaryFile copy(copyFolder + QLatin1Char('/') + kPartialCopyTemplate);
    copy.setAutoRemove(false);
    bool copyOpen = false;
    bool copyFailed = false;
    std::unique_ptr<AreaAccumulator> display;
    QImage smallPicture; // a picture smaller than its display is kept whole and enlarged
    QSize displaySize;
    int pitch = 0;
    std::vector<unsigned char> reversed;

    const auto begin = [&](QSize size) {
        if (QString why = pictureSizeRefusal(size); !why.isEmpty()) {
            out.error = why;
            return false;
        }
        out.naturalSize = size;
        out.naturalTwips = size * kTwipsPerPixel;
        displaySize = displaySizeFor(size);
        if (displaySize.width() > size.width() || displaySize.height() > size.height())
            smallPicture = QImage(size, QImage::Format_RGB32);
        else
            display = std::make_unique<AreaAccumulator>(size, displaySize);
        out.naturalCrop = QImage(std::min(size.width(), cropSize.width()),
                                 std::min(size.height(), cropSize.height()), QImage::Format_RGB32);
        pitch = bmpPitch(size.width());
        copyOpen = QFileInfo(copyFolder).isDir() && copy.open();
        if (!copyOpen) {
            out.copyError = copy.errorString();
        } else {
            const QByteArray header = bmpHeader(size.width(), size.height());
            copyFailed = copy.write(header) != header.size() || !copy.flush() ||
                         ::ftruncate(copy.handle(), 54 + qint64(pitch) * size.height()) != 0;
            if (copyFailed)
                out.copyError = copy.errorString();
        }
        return true;
    };
    const auto rows = [&](int first, int count, const unsigned char *bgr, int stride) {
        const int height = out.naturalSize.height();
        const int width = out.naturalSize.width();
        if (copyOpen && !copyFailed) {
            // Rows first..first+count-1 fill one stretch of the bottom-up file, last row first.
            reversed.assign(size_t(pitch) * size_t(count), 0);
            for (int i = 0; i < count; ++i)
                std::memcpy(reversed.data() + size_t(count - 1 - i) * size_t(pitch),
                            bgr + size_t(i) * size_t(stride), size_t(width) * 3);
            const off_t offset = 54 + off_t(pitch) * off_t(height - first - count);
            const ssize_t written = ::pwrite(copy.handle(), reversed.data(), reversed.size(), offset);
            if (written != ssize_t(reversed.size())) {
                copyFailed = true;
                out.copyError = QString::fromLocal8Bit(std::strerror(errno));
            }
        }
        for (int i = 0; i < count; ++i) {
            const int y = first + i;
            const unsigned char *row = bgr + size_t(i) * size_t(stride);
            if (display)
                display->addRow(y, row, 3);
            QImage *whole = !smallPicture.isNull() ? &smallPicture : nullptr;
            for (QImage *target : {whole, y < out.naturalCrop.height() ? &out.naturalCrop : nullptr}) {
                if (!target)
                    continue;
                auto *line = reinterpret_cast<QRgb *>(target->scanLine(y));
                for (int x = 0; x < target->width(); ++x)
                    line[x] = qRgb(row[x * 3 + 2], row[x * 3 + 1], row[x * 3]);
            }
        }
        return true;
    };

    QString error;
    const bool decoded = jpegstream::decode(bytes, begin, rows, &error);
    if (!decoded && out.error.isEmpty())
        out.error = error;
    if (copyOpen) {
        copy.close();
        if (decoded && !copyFailed) {
            giveNewFilePermissions(copy); // temporary files start private
            out.copyPath = copy.fileName();
        } else {
            copy.remove();
        }
    }
    if (!decoded)
        return;
    out.display = display ? display->result() : areaScaled(smallPicture, displaySize);
}

void prepareOther(const QString &source, const QString &copyFolder, const DisplaySizeFor &displaySizeFor,
                  QSize cropSize, PreparedPicture &out)
{
    const PictureLoad load = loadPicture(source, {}, kMaxPlacementBytes);
    if (!load.ok()) {
        out.error = load.error;
        out.unsupported = load.unsupported;
        return;
    }
    out.naturalSize = load.naturalSize;
    out.naturalTwips = load.twips();
    QImage rgb = load.image.convertToFormat(load.image.hasAlphaChannel() ? QImage::Format_ARGB32
                                                                         : QImage::Format_RGB32);
    QTemporaryFile probe(copyFolder + QLatin1Char('/') + kPartialCopyTemplate);
    probe.setAutoRemove(false);
    if (QFileInfo(copyFolder).isDir() && probe.open()) {
        const QString hidden = probe.fileName();
        probe.close();
        if (saveBmp(rgb, hidden, &out.copyError))
            out.copyPath = hidden;
        else
            QFile::remove(hidden);
    } else {
        out.copyError = probe.errorString();
    }
    if (rgb.hasAlphaChannel()) { // the slot shows what the copy holds: transparency on white
        QImage flat(rgb.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter(&flat).drawImage(0, 0, rgb);
        rgb = flat;
    }
    out.display = areaScaled(rgb, displaySizeFor(out.naturalSize));
    out.naturalCrop =
        rgb.copy(0, 0, std::min(rgb.width(), cropSize.width()), std::min(rgb.height(), cropSize.height()));
}

} // namespace

QImage areaScaled(const QImage &image, QSize size)
{
    if (image.isNull() || size.isEmpty())
        return {};
    if (image.size() == size)
        return image.convertToFormat(QImage::Format_RGB32);
    if (size.width() > image.width() || size.height() > image.height())
        return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_RGB32);
    // Format_RGB32 rows hold B, G, R, X bytes on little-endian machines.
    const QImage src = image.convertToFormat(QImage::Format_RGB32);
    if (QSysInfo::ByteOrder != QSysInfo::LittleEndian)
        return src.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    AreaAccumulator accumulator(src.size(), size);
    for (int y = 0; y < src.height(); ++y)
        accumulator.addRow(y, src.constScanLine(y), 4);
    return accumulator.result();
}

PreparedPicture preparePicture(const QString &source, const QString &copyFolder,
                               const DisplaySizeFor &displaySizeFor, QSize cropSize)
{
    PreparedPicture out;
    const bool plainJpeg =
        isJpeg(source) && QImageReader(source).transformation() == QImageIOHandler::TransformationNone;
    if (plainJpeg)
        prepareJpeg(source, copyFolder, displaySizeFor, cropSize, out);
    else
        prepareOther(source, copyFolder, displaySizeFor, cropSize, out);
    return out;
}

bool commitCopy(PreparedPicture &picture, const QString &finalPath, QString *error)
{
    if (picture.copyPath.isEmpty()) {
        if (error)
            *error = picture.copyError;
        return false;
    }
    std::error_code code;
    std::filesystem::rename(picture.copyPath.toStdString(), finalPath.toStdString(), code);
    if (code) {
        if (error)
            *error = QString::fromStdString(code.message());
        QFile::remove(picture.copyPath);
        picture.copyPath.clear();
        return false;
    }
    picture.copyPath.clear();
    return true;
}

void discardCopy(PreparedPicture &picture)
{
    if (!picture.copyPath.isEmpty())
        QFile::remove(picture.copyPath);
    picture.copyPath.clear();
}

} // namespace platform
