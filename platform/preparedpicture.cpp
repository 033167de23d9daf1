#include "preparedpicture.h"

#include "platform/picturefile.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryFile>

#include <cstring>
#include <filesystem>
#include <memory>
#include <turbojpeg.h>
#include <vector>

namespace platform {

namespace {

struct TjCloser {
    void operator()(void *handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjCloser>;

// Pixels in the layout of a bottom-up 24-bit BMP file (BGR, rows padded to 4 bytes).
struct BmpPixels {
    int width = 0;
    int height = 0;
    int pitch = 0;
    std::vector<unsigned char> data;

    const unsigned char *row(int y) const { return data.data() + size_t(height - 1 - y) * size_t(pitch); }
};

void putLe32(char *p, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = char((v >> (8 * i)) & 0xFF);
}

QByteArray bmpHeader(int width, int height, int pitch)
{
    QByteArray h(54, '\0');
    const quint32 imageSize = quint32(pitch) * quint32(height);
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

// Average of each source block; `pixel(x, y, rgb)` reads one source pixel.
template <class Pixel> QImage areaReduce(int srcW, int srcH, QSize size, const Pixel &pixel)
{
    QImage out(size, QImage::Format_RGB32);
    const int outW = size.width();
    const int outH = size.height();
    std::vector<quint32> sums(size_t(outW) * 3);
    std::vector<int> xStart(size_t(outW) + 1);
    for (int i = 0; i <= outW; ++i)
        xStart[size_t(i)] = int(qint64(i) * srcW / outW);
    for (int oy = 0; oy < outH; ++oy) {
        const int y0 = int(qint64(oy) * srcH / outH);
        const int y1 = std::max(y0 + 1, int(qint64(oy + 1) * srcH / outH));
        std::fill(sums.begin(), sums.end(), 0);
        for (int y = y0; y < y1; ++y)
            for (int ox = 0; ox < outW; ++ox) {
                const int x1 = std::max(xStart[size_t(ox)] + 1, xStart[size_t(ox) + 1]);
                quint32 r = 0, g = 0, b = 0;
                for (int x = xStart[size_t(ox)]; x < x1; ++x)
                    pixel(x, y, r, g, b);
                sums[size_t(ox) * 3] += r;
                sums[size_t(ox) * 3 + 1] += g;
                sums[size_t(ox) * 3 + 2] += b;
            }
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(oy));
        for (int ox = 0; ox < outW; ++ox) {
            const int x1 = std::max(xStart[size_t(ox)] + 1, xStart[size_t(ox) + 1]);
            const quint32 count = quint32((x1 - xStart[size_t(ox)]) * (y1 - y0));
            line[ox] = qRgb(int(sums[size_t(ox) * 3] / count), int(sums[size_t(ox) * 3 + 1] / count),
                            int(sums[size_t(ox) * 3 + 2] / count));
        }
    }
    return out;
}

QImage areaScaled(const BmpPixels &p, QSize size)
{
    return areaReduce(p.width, p.height, size, [&p](int x, int y, quint32 &r, quint32 &g, quint32 &b) {
        const unsigned char *px = p.row(y) + size_t(x) * 3;
        b += px[0];
        g += px[1];
        r += px[2];
    });
}

QImage cropOf(const BmpPixels &p, QSize cropSize)
{
    const int w = std::min(p.width, cropSize.width());
    const int h = std::min(p.height, cropSize.height());
    QImage out(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        const unsigned char *src = p.row(y);
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = qRgb(src[x * 3 + 2], src[x * 3 + 1], src[x * 3]);
    }
    return out;
}

bool isJpeg(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = f.read(3);
    return head.size() == 3 && quint8(head[0]) == 0xFF && quint8(head[1]) == 0xD8 && quint8(head[2]) == 0xFF;
}

// A JPEG without an orientation to apply decodes straight into BMP layout.
bool decodeJpeg(const QString &path, BmpPixels &pixels, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return false;
    }
    const QByteArray bytes = file.readAll();
    TjHandle tj(tjInitDecompress());
    if (!tj) {
        error = QStringLiteral("JPEGを読めません。");
        return false;
    }
    auto *src = reinterpret_cast<const unsigned char *>(bytes.constData());
    const auto srcSize = static_cast<unsigned long>(bytes.size());
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(tj.get(), src, srcSize, &width, &height, &subsampling, &colourspace) != 0) {
        error =
            QStringLiteral("画像が壊れています：%1").arg(QString::fromLocal8Bit(tjGetErrorStr2(tj.get())));
        return false;
    }
    if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide ||
        qint64(width) * height > kMaxPicturePixels) {
        error = QStringLiteral("画像が大きすぎます（%1 × %2 ピクセル）。").arg(width).arg(height);
        return false;
    }
    pixels.width = width;
    pixels.height = height;
    pixels.pitch = (width * 3 + 3) / 4 * 4;
    pixels.data.resize(size_t(pixels.pitch) * size_t(height));
    if (tjDecompress2(tj.get(), src, srcSize, pixels.data.data(), width, pixels.pitch, height, TJPF_BGR,
                      TJFLAG_BOTTOMUP) != 0) {
        // Warnings (a slightly damaged but readable file) still give a picture; a
        // truncated file is refused, as the picture reader refuses it.
        if (tjGetErrorCode(tj.get()) == TJERR_FATAL ||
            QByteArray(tjGetErrorStr2(tj.get())).contains("Premature")) {
            error = QStringLiteral("画像が壊れています：%1")
                        .arg(QString::fromLocal8Bit(tjGetErrorStr2(tj.get())));
            return false;
        }
    }
    return true;
}

bool writeHidden(const QString &folder, const QByteArray &header, const char *data, qint64 size,
                 PreparedPicture &out)
{
    QTemporaryFile file(folder + QStringLiteral("/.verdalo-XXXXXX.bmp"));
    file.setAutoRemove(false);
    if (!QFileInfo(folder).isDir() || !file.open()) {
        out.copyError = file.errorString();
        return false;
    }
    const bool written =
        file.write(header) == header.size() && file.write(data, size) == size && file.flush();
    if (!written) {
        out.copyError = file.errorString();
        file.remove();
        return false;
    }
    file.close();
    // Temporary files start private; the copy is an ordinary file of the user's.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                        QFileDevice::ReadOther);
    out.copyPath = file.fileName();
    return true;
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
    const QImage src = image.convertToFormat(QImage::Format_RGB32);
    return areaReduce(src.width(), src.height(), size,
                      [&src](int x, int y, quint32 &r, quint32 &g, quint32 &b) {
                          const QRgb c = reinterpret_cast<const QRgb *>(src.constScanLine(y))[x];
                          r += quint32(qRed(c));
                          g += quint32(qGreen(c));
                          b += quint32(qBlue(c));
                      });
}

PreparedPicture preparePicture(const QString &source, const QString &copyFolder,
                               const DisplaySizeFor &displaySizeFor, QSize cropSize)
{
    PreparedPicture out;
    const bool plainJpeg =
        isJpeg(source) && QImageReader(source).transformation() == QImageIOHandler::TransformationNone;
    if (plainJpeg) {
        BmpPixels pixels;
        if (!decodeJpeg(source, pixels, out.error))
            return out;
        out.naturalSize = QSize(pixels.width, pixels.height);
        out.naturalTwips = out.naturalSize * kTwipsPerPixel;
        writeHidden(copyFolder, bmpHeader(pixels.width, pixels.height, pixels.pitch),
                    reinterpret_cast<const char *>(pixels.data.data()), qint64(pixels.data.size()), out);
        const QSize display = displaySizeFor(out.naturalSize);
        out.display = display.width() > pixels.width || display.height() > pixels.height
                          ? areaScaled(cropOf(pixels, out.naturalSize), display)
                          : areaScaled(pixels, display);
        out.naturalCrop = cropOf(pixels, cropSize);
        return out;
    }

    const PictureLoad load = loadPicture(source);
    if (!load.ok()) {
        out.error = load.error;
        return out;
    }
    out.naturalSize = load.naturalSize;
    out.naturalTwips = load.twips();
    QImage rgb = load.image.convertToFormat(load.image.hasAlphaChannel() ? QImage::Format_ARGB32
                                                                         : QImage::Format_RGB32);
    QTemporaryFile probe(copyFolder + QStringLiteral("/.verdalo-XXXXXX.bmp"));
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
