#include "preparedpicture.h"

#include "imaging/areaaccumulator.h"
#include "imaging/bmpcopy.h"
#include "imaging/colourprofile.h"
#include "imaging/bmpstrips.h"
#include "imaging/jpegstream.h"
#include "platform/pooltask.h"
#include "platform/regularfile.h"
#include "imaging/memorybudget.h"
#include "imaging/picturefile.h"
#include "imaging/strippipeline.h"
#include "platform/writtenfiles.h"
#include "platform/systemio.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QScopeGuard>
#include <QtEndian>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace imaging {

namespace {

/// The same reduction fed with the rows of a picture as its file stores them, each
/// pixel counted in the block of its viewed place, so that a photo that turns or
/// mirrors gets exactly the display picture that its viewed rows would give.
class ViewedAreaAccumulator {
public:
    ViewedAreaAccumulator(QSize stored, Orientation orientation, QSize target)
        : m_turn(orientation.turn), m_target(target), m_sums(size_t(target.width()) * target.height() * 3)
    {
        const QSize viewed = orientation.viewed(stored);
        const int step =
            std::max(1, std::min(viewed.width() / target.width(), viewed.height() / target.height()) / 8);
        std::vector<int> columnBlock = blocks(viewed.width(), target.width(), step, m_columnCount);
        std::vector<int> rowBlock = blocks(viewed.height(), target.height(), step, m_rowCount);
        const std::vector<int> &acrossRow = m_turn ? rowBlock : columnBlock;
        for (int x = 0; x < stored.width(); ++x)
            if (const int block = acrossRow[size_t(orientation.placeOfColumn(x, stored))]; block >= 0)
                m_columns.push_back({x, block});
        const std::vector<int> &ofRow = m_turn ? columnBlock : rowBlock;
        m_rowBlock.resize(size_t(stored.height()));
        for (int y = 0; y < stored.height(); ++y)
            m_rowBlock[size_t(y)] = ofRow[size_t(orientation.placeOfRow(y, stored))];
    }

    void addRow(int y, const unsigned char *bgr)
    {
        const int block = m_rowBlock[size_t(y)];
        if (block < 0)
            return;
        for (const auto &[x, other] : m_columns) {
            const int ox = m_turn ? block : other;
            const int oy = m_turn ? other : block;
            quint32 *sum = &m_sums[(size_t(oy) * size_t(m_target.width()) + size_t(ox)) * 3];
            const unsigned char *p = bgr + size_t(x) * 3;
            sum[0] += p[2];
            sum[1] += p[1];
            sum[2] += p[0];
        }
    }

    QImage result() const
    {
        QImage out(m_target, QImage::Format_RGB32);
        for (int oy = 0; oy < m_target.height(); ++oy) {
            auto *line = reinterpret_cast<QRgb *>(out.scanLine(oy));
            for (int ox = 0; ox < m_target.width(); ++ox) {
                const quint32 count =
                    std::max<quint32>(1, m_columnCount[size_t(ox)] * m_rowCount[size_t(oy)]);
                const quint32 *sum = &m_sums[(size_t(oy) * size_t(m_target.width()) + size_t(ox)) * 3];
                line[ox] = qRgb(int(sum[0] / count), int(sum[1] / count), int(sum[2] / count));
            }
        }
        return out;
    }

private:
    // For each place along an axis of `length`, the block of `count` it falls in when
    // it is sampled (every step-th place from the block's start), else -1; `sampled`
    // gets the number of sampled places of each block.
    static std::vector<int> blocks(int length, int count, int step, std::vector<quint32> &sampled)
    {
        std::vector<int> block(size_t(length), -1);
        sampled.assign(size_t(count), 0);
        for (int b = 0; b < count; ++b) {
            const int start = int(qint64(b) * length / count);
            const int end = std::max(start + 1, int(qint64(b + 1) * length / count));
            for (int at = start; at < end; at += step, ++sampled[size_t(b)])
                block[size_t(at)] = b;
        }
        return block;
    }

    bool m_turn;
    QSize m_target;
    std::vector<quint32> m_sums;                ///< R, G, B per target pixel
    std::vector<quint32> m_columnCount;         ///< sampled places per target column
    std::vector<quint32> m_rowCount;            ///< sampled places per target row
    std::vector<std::pair<int, int>> m_columns; ///< sampled stored columns and their block
    std::vector<int> m_rowBlock;                ///< block of each stored row, -1 when not sampled
};

// Puts a stored row of B, G, R bytes at its viewed place in `target`, which holds the
// top-left part of the viewed picture.
void placeRow(QImage &target, Orientation orientation, QSize stored, int y, const unsigned char *bgr)
{
    const int place = orientation.placeOfRow(y, stored);
    const auto pixel = [&](int viewed) {
        const unsigned char *p = bgr + size_t(orientation.placeOfColumn(viewed, stored)) * 3;
        return qRgb(p[2], p[1], p[0]);
    };
    if (!orientation.turn) {
        if (place >= target.height())
            return;
        auto *line = reinterpret_cast<QRgb *>(target.scanLine(place));
        for (int x = 0; x < target.width(); ++x)
            line[x] = pixel(x);
    } else if (place < target.width()) {
        for (int row = 0; row < target.height(); ++row)
            reinterpret_cast<QRgb *>(target.scanLine(row))[place] = pixel(row);
    }
}

// Why no hidden copy could be made in `folder`: the system's reason, not the file
// object's (which says nothing when the folder is missing and the file never opened).
QString copyFolderFailure(const QString &folder, const QFileDevice &copy)
{
    const QByteArray name = QFile::encodeName(folder);
    struct stat info {};
    if (::stat(name.constData(), &info) != 0)
        return platform::systemError(errno);
    if (!S_ISDIR(info.st_mode))
        return platform::systemError(ENOTDIR);
    if (::access(name.constData(), W_OK) != 0)
        return platform::systemError(errno);
    return copy.errorString();
}

bool isJpeg(const QString &path)
{
    QFile f;
    if (!platform::regularfile::open(f, path))
        return false;
    const QByteArray head = f.read(3);
    return head.size() == 3 && quint8(head[0]) == 0xFF && quint8(head[1]) == 0xD8 && quint8(head[2]) == 0xFF;
}

// The resolution that a photo's copy states. A photo that keeps its orientation says 96
// pixels per inch, as its copies always have; one that turns or mirrors states what
// the picture reader makes of the photo's density, as when the reader wrote its copy.
QSize copyResolution(const jpegstream::Frame &frame, Orientation orientation)
{
    if (orientation.isNone())
        return {kPixelsPerMetre96, kPixelsPerMetre96};
    QImage resolution(1, 1, QImage::Format_RGB32);
    if (frame.densityUnit == 1 || frame.densityUnit == 2) {
        const double perMetre = frame.densityUnit == 1 ? 100.0 / 2.54 : 100.0;
        resolution.setDotsPerMeterX(int(perMetre * frame.density.width()));
        resolution.setDotsPerMeterY(int(perMetre * frame.density.height()));
    }
    return {resolution.dotsPerMeterX(), resolution.dotsPerMeterY()};
}

/// Hands a picture's rows over strip by strip, as `jpegstream::decode` does.
using StripDecoder =
    std::function<bool(const jpegstream::Begin &begin, const jpegstream::Rows &rows, QString *error)>;
/// The resolution that the copy of a picture with this frame states.
using CopyResolution = std::function<QSize(const jpegstream::Frame &frame)>;

// Reads an uncompressed 24-bit BMP strip by strip, each strip straight from its stretch
// of the file into the buffer, as `jpegstream::decode` hands over a JPEG's rows. The
// strips are offered in the file's own layout, so that a bottom-up file read for a
// bottom-up copy is never rearranged.
bool decodePlainBmp(const QString &path, const PlainBmpLayout &bmp, const jpegstream::Begin &begin,
                    const jpegstream::Rows &rows, QString *error)
{
    jpegstream::Frame frame;
    frame.size = bmp.size;
    jpegstream::StripLayout layout;
    layout.pitch = int(bmp.pitch);
    layout.bottomUp = bmp.bottomUp;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    if (!begin(frame, layout))
        return false;
    const int width = bmp.size.width();
    const int height = bmp.size.height();
    const int stripRows = std::clamp(layout.rows, 1, height);
    const size_t pitch = layout.pitch > 0 ? size_t(layout.pitch) : size_t(width) * 3;
    const size_t rowBytes = size_t(width) * 3;
    const bool direct = qint64(pitch) == bmp.pitch && layout.bottomUp == bmp.bottomUp;
    std::vector<std::vector<unsigned char>> buffers(size_t(std::max(1, layout.buffers)));
    for (auto &buffer : buffers)
        buffer.assign(pitch * size_t(stripRows), 0);
    std::vector<unsigned char> stored(direct ? 0 : size_t(bmp.pitch) * size_t(stripRows));
    // Declared after the buffers, so that whatever works on the strips is done with them
    // before they go.
    const auto settle = qScopeGuard([&layout] {
        if (layout.settle)
            layout.settle();
    });
    for (int first = 0, k = 0; first < height; first += stripRows, ++k) {
        const int count = std::min(stripRows, height - first);
        unsigned char *strip = buffers[size_t(k) % buffers.size()].data();
        unsigned char *target = direct ? strip : stored.data();
        // Rows first .. first + count - 1 are one stretch of the file, in reverse order
        // when the file is stored bottom-up.
        const qint64 firstStored = bmp.bottomUp ? height - first - count : first;
        const size_t bytes = size_t(bmp.pitch) * size_t(count);
        const ssize_t n = platform::preadAll(file.handle(), target, bytes,
                                             off_t(bmp.pixelOffset + firstStored * bmp.pitch));
        if (n < 0) {
            *error = platform::systemError(errno);
            return false;
        }
        if (size_t(n) < bytes) {
            *error = QStringLiteral("ファイルが途中で切れています。");
            return false;
        }
        if (!direct)
            for (int i = 0; i < count; ++i) {
                const int from = bmp.bottomUp ? count - 1 - i : i;
                const int to = layout.bottomUp ? count - 1 - i : i;
                std::memcpy(strip + size_t(to) * pitch, stored.data() + size_t(from) * size_t(bmp.pitch),
                            rowBytes);
            }
        if (!rows(first, count, strip))
            return false;
    }
    return true;
}

// The resolution that the picture reader gives a BMP file, which its copy states again:
// the file's own, or the reader's default when the file says none.
QSize plainBmpResolution(const QString &path)
{
    QImage resolution(1, 1, QImage::Format_RGB32);
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray head = file.read(46);
        if (head.size() == 46) {
            const auto x = qFromLittleEndian<qint32>(head.constData() + 38);
            const auto y = qFromLittleEndian<qint32>(head.constData() + 42);
            resolution.setDotsPerMeterX(x);
            resolution.setDotsPerMeterY(y);
        }
    }
    return {resolution.dotsPerMeterX(), resolution.dotsPerMeterY()};
}

// A picture read in strips (a JPEG photo, an uncompressed BMP) goes strip by strip
// straight to its place in the BMP copy, turned or mirrored as the picture's
// orientation says, and into the display picture, so a picture of any size needs only a
// few rows of memory. Returns false, with nothing done, for a JPEG in printing inks,
// which the picture reader converts.
bool prepareInStrips(const StripDecoder &decode, Orientation orientation, const CopyResolution &resolutionOf,
                     const QString &copyFolder, const DisplaySizeFor &displaySizeFor, QSize cropSize,
                     PreparedPicture &out)
{
    QTemporaryFile copy(copyFolder + QLatin1Char('/') + platform::kPartialCopyTemplate);
    copy.setAutoRemove(false);
    bool copyOpen = false;
    bool copyFailed = false;
    BmpCopyWriter writer;
    std::unique_ptr<ViewedAreaAccumulator> display;
    QImage smallPicture; // a picture smaller than its display is kept whole and enlarged
    QSize displaySize;
    QSize stored;
    jpegstream::StripLayout layout;
    std::unique_ptr<StripPipeline> pipeline; // works on the strips while the next ones decode
    std::shared_ptr<const colourprofile::SrgbConversion> toSrgb; // null: the photo is sRGB
    bool inks = false;

    // The first stage: the strip into sRGB, then into the slot's pictures.
    const auto look = [&](int first, int count, unsigned char *strip) {
        const size_t pitch = layout.pitch > 0 ? size_t(layout.pitch) : size_t(stored.width()) * 3;
        // Into sRGB here, while the next strip decodes, so that the copy, the slot and
        // what is made from them all have the photo's own colours.
        if (toSrgb)
            toSrgb->convertRows(strip, count, qsizetype(pitch), stored.width(),
                                colourprofile::PixelLayout::Bgr);
        for (int i = 0; i < count; ++i) {
            const unsigned char *row = strip + size_t(layout.bottomUp ? count - 1 - i : i) * pitch;
            if (display)
                display->addRow(first + i, row);
            if (!smallPicture.isNull())
                placeRow(smallPicture, orientation, stored, first + i, row);
            placeRow(out.naturalCrop, orientation, stored, first + i, row);
        }
    };
    // For a copy that turns, a stage between: the strip turned into the next of as many
    // buffers as there may be strips in the stages, while the copy takes those before.
    std::vector<std::vector<unsigned char>> turnedStrips;
    size_t turnedInto = 0;
    const auto turn = [&](int, int count, unsigned char *strip) {
        writer.turnStrip(count, strip, turnedStrips[turnedInto].data());
        turnedInto = (turnedInto + 1) % turnedStrips.size();
    };
    size_t turnedTaken = 0;
    // The last stage: the strip into the copy (the writer may mirror it in place).
    const auto write = [&](int first, int count, unsigned char *strip) {
        unsigned char *rows = strip;
        if (writer.turns()) {
            rows = turnedStrips[turnedTaken].data();
            turnedTaken = (turnedTaken + 1) % turnedStrips.size();
        }
        if (!copyFailed)
            copyFailed = !writer.place(first, count, rows, &out.copyError);
    };
    const auto begin = [&](const jpegstream::Frame &frame, jpegstream::StripLayout &strips) {
        if (frame.inks) {
            inks = true;
            return false;
        }
        const QSize size = frame.size;
        const QSize viewed = orientation.viewed(size);
        if (QString why = pictureSizeRefusal(viewed); !why.isEmpty()) {
            out.error = why;
            out.tooLarge = exceedsPictureBounds(viewed);
            return false;
        }
        stored = size;
        out.naturalSize = viewed;
        out.naturalTwips = viewed * platform::kTwipsPerPixel;
        displaySize = displaySizeFor(viewed);
        if (displaySize.width() > viewed.width() || displaySize.height() > viewed.height())
            smallPicture = QImage(viewed, QImage::Format_RGB32);
        else
            display = std::make_unique<ViewedAreaAccumulator>(size, orientation, displaySize);
        out.naturalCrop = QImage(std::min(viewed.width(), cropSize.width()),
                                 std::min(viewed.height(), cropSize.height()), QImage::Format_RGB32);
        // A picture shown again from its own copy (no folder) writes none.
        if (!copyFolder.isEmpty()) {
            copyOpen = QFileInfo(copyFolder).isDir() && copy.open();
            if (!copyOpen)
                out.copyError = copyFolderFailure(copyFolder, copy);
            else
                copyFailed =
                    !writer.start(copy.handle(), size, orientation, resolutionOf(frame), &out.copyError);
        }
        layout = strips; // the layout that the picture comes in, unless the copy wants its own
        if (copyOpen && !copyFailed)
            layout = writer.layout();
        toSrgb = colourprofile::toSrgb(frame.iccProfile);
        const bool writes = copyOpen && !copyFailed;
        std::vector<StripPipeline::Work> stages{look};
        if (writes && writer.turns())
            stages.push_back(turn);
        if (writes)
            stages.push_back(write);
        // As many strips in the stages as there are stages: each may work on one, or run
        // ahead of the next while it is held up.
        const int inFlight = int(stages.size());
        if (writes && writer.turns())
            turnedStrips.assign(size_t(inFlight), std::vector<unsigned char>(writer.turnedStripBytes()));
        layout.buffers = inFlight + 1;
        pipeline = std::make_unique<StripPipeline>(std::move(stages), inFlight);
        layout.receiverConvertsColours = true;
        layout.settle = [&pipeline] { pipeline->finish(); };
        strips = layout;
        return true;
    };
    const auto rows = [&](int first, int count, unsigned char *strip) {
        pipeline->hand(first, count, strip);
        return true;
    };

    QString error;
    const bool decoded = decode(begin, rows, &error);
    if (inks)
        return false;
    if (!decoded && out.error.isEmpty())
        out.error = error;
    writer.finish();
    if (copyOpen) {
        copy.close();
        if (decoded && !copyFailed) {
            platform::giveNewFilePermissions(copy); // temporary files start private
            out.copyPath = copy.fileName();
        } else {
            copy.remove();
        }
    }
    if (decoded)
        out.display = display ? display->result() : areaScaled(smallPicture, displaySize);
    return true;
}

void prepareOther(const QString &source, const QString &copyFolder, const DisplaySizeFor &displaySizeFor,
                  QSize cropSize, PreparedPicture &out)
{
    const PictureLoad load = loadPicture(source, {}, kMaxPlacementBytes);
    if (!load.ok()) {
        out.error = load.error;
        out.unsupported = load.unsupported;
        out.tooLarge = load.tooLarge;
        return;
    }
    out.naturalSize = load.naturalSize;
    out.naturalTwips = load.twips();
    QImage rgb = load.image.convertToFormat(load.image.hasAlphaChannel() ? QImage::Format_ARGB32
                                                                         : QImage::Format_RGB32);
    if (!copyFolder.isEmpty()) { // a picture shown again from its own copy writes none
        // Written under a hidden name without forcing it to the disk, as a photo's copy
        // is: `commitCopy` renames it into place whole.
        QTemporaryFile copy(copyFolder + QLatin1Char('/') + platform::kPartialCopyTemplate);
        copy.setAutoRemove(false);
        if (QFileInfo(copyFolder).isDir() && copy.open()) {
            const bool written = writeBmp(rgb, copy, &out.copyError);
            copy.close();
            if (written) {
                platform::giveNewFilePermissions(copy); // temporary files start private
                out.copyPath = copy.fileName();
            } else {
                copy.remove();
            }
        } else {
            out.copyError = copyFolderFailure(copyFolder, copy);
        }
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

qint64 preparationBytes(const QString &source)
{
    // Strips of rows in turn (one for the decoder and one for each stage), the decoder's
    // own rows, the display sums and the unfitted view; a photo that turns has taller
    // strips, three of them turned as well, and the stretches of its copy.
    constexpr qint64 kStripRows = 32 * 4;
    constexpr qint64 kTurnedStripRows = 64 * 7;
    constexpr qint64 kSmallPictures = 16LL * 1024 * 1024;
    if (isJpeg(source)) {
        const std::optional<jpegstream::HeaderFacts> facts = jpegstream::headerFacts(source, false);
        if (!facts)
            return 0; // refused as damaged before anything is decoded
        // Besides a progressive file's coefficients.
        if (!facts->inks) {
            const Orientation orientation = Orientation::from(QImageReader(source).transformation());
            const qint64 rowBytes = qint64(facts->size.width()) * 3;
            return facts->bufferedCoefficientBytes + kSmallPictures +
                   (orientation.turn ? rowBytes * kTurnedStripRows +
                                           BmpCopyWriter::stretchBytes(facts->size, orientation)
                                     : rowBytes * kStripRows);
        }
    } else if (const std::optional<PlainBmpLayout> bmp = plainBmpLayout(source)) {
        return bmp->pitch * 2 * kStripRows + kSmallPictures;
    }
    return wholeLoadBytes(source);
}

qint64 bmpCopyBytes(QSize pixels)
{
    constexpr qint64 kHeaders = 54;
    return (qint64(pixels.width()) * 3 + 3) / 4 * 4 * std::max(0, pixels.height()) + kHeaders;
}

namespace {

// The largest copy the file can give, in either orientation.
qint64 largestCopyBytes(const QString &source)
{
    QSize size;
    if (isJpeg(source)) {
        if (const auto facts = jpegstream::headerFacts(source, false))
            size = facts->size;
    } else {
        size = pictureSize(source);
    }
    if (!size.isValid() || size.isEmpty() || exceedsPictureBounds(size))
        return 0; // refused by the decode itself
    return std::max(bmpCopyBytes(size), bmpCopyBytes(size.transposed()));
}

QString megabytes(qint64 bytes)
{
    constexpr double kMiB = 1024.0 * 1024.0;
    return QString::number(bytes / kMiB, 'f', bytes < 10 * 1024 * 1024 ? 1 : 0);
}

// Room promised to copies being written at this moment, by file system: a copy still
// being written does not show in the free space yet, so that pictures read side by side
// would each see the room that only one of them can have.
struct PromisedRoom {
    std::mutex mutex;
    std::map<unsigned long, qint64> bytes;
};

PromisedRoom &promisedRoom()
{
    static PromisedRoom room;
    return room;
}

/// The room of one copy, promised until the copy is written (or not).
class RoomPromise {
public:
    RoomPromise() = default;
    RoomPromise(unsigned long disk, qint64 bytes) : m_disk(disk), m_bytes(bytes) {}
    RoomPromise(const RoomPromise &) = delete;
    RoomPromise &operator=(const RoomPromise &) = delete;
    ~RoomPromise()
    {
        if (m_bytes == 0)
            return;
        const std::lock_guard lock(promisedRoom().mutex);
        promisedRoom().bytes[m_disk] -= m_bytes;
    }

private:
    unsigned long m_disk = 0;
    qint64 m_bytes = 0;
};

// Why the folder cannot take a copy of `bytes` and still keep some room (a sixteenth of
// the copy and a megabyte more) for everything else that writes there, besides the
// copies already being written; empty when it can, and the room is then promised.
QString copyRoomRefusal(const QString &folder, qint64 bytes, std::optional<RoomPromise> &promise)
{
    struct statvfs disk {};
    if (bytes <= 0 || ::statvfs(QFile::encodeName(folder).constData(), &disk) != 0)
        return {}; // the copy's own write says what is wrong with the folder
    const qint64 free = qint64(disk.f_bavail) * qint64(disk.f_frsize);
    const qint64 margin = bytes / 16 + 1024 * 1024;
    const std::lock_guard lock(promisedRoom().mutex);
    qint64 &promised = promisedRoom().bytes[disk.f_fsid];
    const qint64 room = free - promised;
    if (room >= bytes + margin) {
        promised += bytes;
        promise.emplace(disk.f_fsid, bytes);
        return {};
    }
    // The system's words for a full disk first, as a write that ran out of room gives them.
    return QStringLiteral("%1：フォルダ「%2」の空きは %3 MB ですが、コピーには %4 MB 要ります。")
        .arg(platform::systemError(ENOSPC), folder, megabytes(std::max<qint64>(room, 0)), megabytes(bytes));
}

} // namespace

PreparedPicture preparePicture(const QString &source, const QString &copyFolder,
                               const DisplaySizeFor &displaySizeFor, QSize cropSize)
{
    PreparedPicture out;
    // A FIFO or a device would make the readers wait or read for ever.
    if (QString why; !platform::regularfile::check(source, &why)) {
        out.error = why;
        return out;
    }
    MemoryBudget &budget = MemoryBudget::pictures();
    const qint64 needed = preparationBytes(source);
    const std::optional<MemoryBudget::Reservation> held = budget.reserve(needed);
    if (!held) {
        out.error = beyondBudgetRefusal(needed, budget.total());
        out.tooLarge = true;
        return out;
    }
    // A copy that would fill the folder is not written; the picture is still read, for
    // a caller that shows it from elsewhere.
    QString folder = copyFolder;
    std::optional<RoomPromise> room;
    if (!folder.isEmpty()) {
        if (QString why = copyRoomRefusal(folder, largestCopyBytes(source), room); !why.isEmpty()) {
            out.copyError = why;
            folder.clear();
        }
    }
    bool stripped = false;
    if (isJpeg(source)) {
        const Orientation orientation = Orientation::from(QImageReader(source).transformation());
        stripped = prepareInStrips(
            [&source](const jpegstream::Begin &begin, const jpegstream::Rows &rows, QString *error) {
                return jpegstream::decode(source, begin, rows, error);
            },
            orientation,
            [orientation](const jpegstream::Frame &frame) { return copyResolution(frame, orientation); },
            folder, displaySizeFor, cropSize, out);
    } else if (const std::optional<PlainBmpLayout> bmp = plainBmpLayout(source)) {
        // The program's own copies: read in strips like a photo, their copies written
        // again with the resolution that the picture reader would give them.
        stripped = prepareInStrips(
            [&source, &bmp](const jpegstream::Begin &begin, const jpegstream::Rows &rows, QString *error) {
                return decodePlainBmp(source, *bmp, begin, rows, error);
            },
            Orientation(), [&source](const jpegstream::Frame &) { return plainBmpResolution(source); },
            folder, displaySizeFor, cropSize, out);
    }
    if (!stripped)
        prepareOther(source, folder, displaySizeFor, cropSize, out);
    return out;
}

bool preparesInStrips(const QString &source)
{
    return isJpeg(source) || plainBmpLayout(source).has_value();
}

bool commitCopy(PreparedPicture &picture, const QString &finalPath, QString *error)
{
    if (picture.copyPath.isEmpty()) {
        if (error)
            *error = picture.copyError;
        return false;
    }
    // Freeing the blocks of a large replaced copy takes a while, so the caller does not
    // wait for it: the old copy keeps a second, hidden name while the new one is renamed
    // over it, and that name goes on a worker thread.
    const QString replaced = picture.copyPath + QStringLiteral(".old");
    std::error_code code;
    std::filesystem::create_hard_link(finalPath.toStdString(), replaced.toStdString(), code);
    const bool linked = !code;
    std::filesystem::rename(picture.copyPath.toStdString(), finalPath.toStdString(), code);
    if (linked)
        platform::runOnPool([replaced] { QFile::remove(replaced); });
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

} // namespace imaging
