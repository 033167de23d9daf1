#include "straightphoto.h"

#include "imaging/areaaccumulator.h"
#include "imaging/bmpcopy.h"
#include "imaging/jpegstream.h"
#include "imaging/memorybudget.h"
#include "platform/pooltask.h"
#include "imaging/preparedpicture.h"
#include "platform/regularfile.h"

#include <QFile>
#include <QImageReader>
#include <QPromise>

#include <algorithm>
#include <memory>
#include <optional>

namespace imaging::straightphoto {

namespace {

/// Rows per decoded strip.
constexpr int kStripRows = 32;
/// The decoder's own rows and tables, besides the strips.
constexpr qint64 kDecoderBytes = 4LL * 1024 * 1024;

/// The stored picture's size scaled by 1 / `scale`, each side rounded up as libjpeg does.
QSize scaled(QSize stored, int scale)
{
    return {(stored.width() + scale - 1) / scale, (stored.height() + scale - 1) / scale};
}

/// Memory that reading the photo takes: a progressive file's coefficients, the strips,
/// the scaled picture when it is turned or mirrored first, and the result.
qint64 readingBytes(const jpegstream::HeaderFacts &facts, QSize scaledStored, bool whole, QSize target)
{
    const qint64 strips = qint64(scaledStored.width()) * 3 * kStripRows;
    const qint64 picture = whole ? qint64(scaledStored.width()) * scaledStored.height() * 4 : 0;
    const qint64 sums = qint64(target.width()) * 4 * 4; // a row of the reduction's sums and counts
    return facts.bufferedCoefficientBytes + strips + picture + qint64(target.width()) * target.height() * 4 +
           sums + kDecoderBytes;
}

// Puts a stored row of B, G, R bytes at its viewed place in `viewed`, the whole picture
// as it is viewed.
void placeRow(QImage &viewed, Orientation orientation, QSize stored, int y, const unsigned char *bgr)
{
    const int place = orientation.placeOfRow(y, stored);
    const auto pixel = [&](int x) {
        const unsigned char *p = bgr + size_t(x) * 3;
        return qRgb(p[2], p[1], p[0]);
    };
    if (!orientation.turn) {
        auto *line = reinterpret_cast<QRgb *>(viewed.scanLine(place));
        for (int x = 0; x < stored.width(); ++x)
            line[orientation.placeOfColumn(x, stored)] = pixel(x);
    } else {
        for (int x = 0; x < stored.width(); ++x)
            reinterpret_cast<QRgb *>(viewed.scanLine(orientation.placeOfColumn(x, stored)))[place] = pixel(x);
    }
}

QString tooLargeRefusal(QSize size)
{
    return QStringLiteral("画像が大きすぎます（%1 × %2 ピクセル）。").arg(size.width()).arg(size.height());
}

} // namespace

bool isJpegFile(const QString &path)
{
    QFile f;
    if (!platform::regularfile::open(f, path))
        return false;
    const QByteArray head = f.read(3);
    return head.size() == 3 && quint8(head[0]) == 0xFF && quint8(head[1]) == 0xD8 && quint8(head[2]) == 0xFF;
}

int scaleFor(QSize stored, QSize wanted)
{
    for (const int scale : {8, 4, 2}) {
        const QSize s = scaled(stored, scale);
        if (s.width() >= wanted.width() && s.height() >= wanted.height())
            return scale;
    }
    return 1;
}

Check check(const QString &path)
{
    Check result;
    if (!isJpegFile(path))
        return result;
    const std::optional<jpegstream::HeaderFacts> facts = jpegstream::headerFacts(path, false);
    if (!facts || facts->inks)
        return result; // the picture reader says what is wrong, or reads the inks
    result.straight = true;
    const Orientation orientation = Orientation::from(QImageReader(path).transformation());
    const QSize viewed = orientation.viewed(facts->size);
    if (QString why = pictureSizeRefusal(viewed); !why.isEmpty()) {
        result.refusal = why;
        result.tooLarge = exceedsPictureBounds(viewed);
    } else if (facts->dataEndsEarly) {
        result.refusal = jpegstream::dataEndsEarlyRefusal();
    } else if (const qint64 least = readingBytes(*facts, scaled(facts->size, 8), false, QSize(1, 1));
               least > MemoryBudget::pictures().total()) {
        result.refusal = beyondBudgetRefusal(least, MemoryBudget::pictures().total());
        result.tooLarge = true;
    }
    return result;
}

PictureLoad load(const QString &path, QSize scaledTo)
{
    PictureLoad result;
    if (QString why; !platform::regularfile::check(path, &why)) {
        result.error = why;
        return result;
    }
    const std::optional<jpegstream::HeaderFacts> facts = jpegstream::headerFacts(path, false);
    if (!facts || facts->inks)
        return loadPicture(path, scaledTo);
    const Orientation orientation = Orientation::from(QImageReader(path).transformation());
    const QSize stored = facts->size;
    const QSize viewed = orientation.viewed(stored);
    result.naturalSize = viewed;
    if (QString why = pictureSizeRefusal(viewed); !why.isEmpty()) {
        result.error = why;
        result.tooLarge = exceedsPictureBounds(viewed);
        return result;
    }
    // The size that the picture reader would reduce the photo's copy to.
    const bool reduce = scaledTo.isValid() && !scaledTo.isEmpty() &&
                        (scaledTo.width() < viewed.width() || scaledTo.height() < viewed.height());
    const QSize target = reduce ? viewed.scaled(scaledTo, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)) : viewed;
    const int scale = reduce ? scaleFor(stored, orientation.turn ? target.transposed() : target) : 1;
    const QSize scaledStored = scaled(stored, scale);
    // Rows that come in the viewed order go straight into the reduction; the others are
    // put in place in the whole scaled picture first.
    const bool whole = !orientation.isNone() || !reduce;
    MemoryBudget &budget = MemoryBudget::pictures();
    const qint64 bytes = readingBytes(*facts, scaledStored, whole, target);
    const std::optional<MemoryBudget::Reservation> held = budget.reserve(bytes);
    if (!held) {
        result.error = beyondBudgetRefusal(bytes, budget.total());
        result.tooLarge = true;
        return result;
    }

    std::optional<AreaAccumulator> reduction;
    QImage picture;
    QSize decoded; // the scaled picture as libjpeg gives it
    const auto begin = [&](const jpegstream::Frame &frame, jpegstream::StripLayout &layout) {
        if (frame.inks || frame.size != stored)
            return false;
        layout.rows = kStripRows;
        layout.scaleDenominator = scale;
        decoded = scaled(frame.size, scale);
        if (whole) {
            picture = QImage(orientation.viewed(decoded), QImage::Format_RGB32);
            if (picture.isNull()) {
                result.error = tooLargeRefusal(viewed);
                result.tooLarge = true;
                return false;
            }
        } else {
            reduction.emplace(decoded, target);
        }
        return true;
    };
    const auto rows = [&](int first, int count, unsigned char *strip) {
        const size_t pitch = size_t(decoded.width()) * 3;
        for (int i = 0; i < count; ++i) {
            const unsigned char *row = strip + size_t(i) * pitch;
            if (reduction)
                reduction->addRow(first + i, row, 3);
            else
                placeRow(picture, orientation, decoded, first + i, row);
        }
        return true;
    };
    QString why;
    if (!jpegstream::decode(path, begin, rows, &why)) {
        if (result.error.isEmpty())
            result.error = why.isEmpty() ? QStringLiteral("画像として読めません。") : why;
        return result;
    }
    if (reduction)
        result.image = reduction->result();
    else if (reduce)
        result.image = areaScaled(picture, target);
    else
        result.image = std::move(picture);
    if (result.image.isNull() && result.error.isEmpty())
        result.error = tooLargeRefusal(viewed);
    return result;
}

std::vector<QFuture<PictureLoad>> startLoading(const std::vector<PictureRequest> &requests,
                                               const WhenRead &whenRead)
{
    const auto read = [whenRead](const PictureRequest &request, PictureLoad load) {
        if (whenRead)
            whenRead(request, load);
        return load;
    };
    // JPEG photos (each reserves the memory it needs before it decodes) and pictures
    // reduced in strips all start at once; a JPEG whose header cannot be read, or one in
    // inks, goes to the picture reader from `load`. Other pictures are decoded whole, one
    // after another, as the picture reader loads them, on one thread of their own.
    std::vector<QFuture<PictureLoad>> loads(requests.size());
    std::vector<PictureRequest> whole;
    auto wholeResults = std::make_shared<std::vector<QPromise<PictureLoad>>>();
    for (size_t i = 0; i < requests.size(); ++i) {
        const PictureRequest &request = requests[i];
        if (isJpegFile(request.path)) {
            loads[i] = platform::runOnPool(
                [request, read] { return read(request, load(request.path, request.scaledTo)); });
        } else if (loadsInStrips(request)) {
            loads[i] = platform::runOnPool(
                [request, read] { return read(request, loadPicture(request.path, request.scaledTo)); });
        } else {
            whole.push_back(request);
            QPromise<PictureLoad> &result = wholeResults->emplace_back();
            result.start();
            loads[i] = result.future();
        }
    }
    if (!whole.empty()) {
        platform::runOnPool([whole, wholeResults, read] {
            for (size_t k = 0; k < whole.size(); ++k) {
                (*wholeResults)[k].addResult(read(whole[k], loadPicture(whole[k].path, whole[k].scaledTo)));
                (*wholeResults)[k].finish();
            }
        });
    }
    return loads;
}

std::vector<PictureLoad> loadPictures(const std::vector<PictureRequest> &requests)
{
    std::vector<PictureLoad> loads;
    for (QFuture<PictureLoad> &loading : startLoading(requests))
        loads.push_back(loading.result());
    return loads;
}

} // namespace imaging::straightphoto
