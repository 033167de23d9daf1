/*
 * Recognises plain 24-bit BMP files from their headers and shrinks them while reading. The layout
 * found by plainBmpLayout tells readBmpReduced where each strip of rows lies; the file is opened
 * anew for that. Rows reach the AreaAccumulator from the top of the picture down, whichever way
 * the file stores them, and its result is the reduced image.
 */
#include "bmpstrips.h"

#include "platform/regularfile.h"
#include "platform/systemio.h"

#include "imaging/areaaccumulator.h"
#include "imaging/picturefile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <unistd.h>
#include <vector>

namespace imaging {

namespace {

/// About a megabyte of rows per read: large reads, small memory.
constexpr qint64 kStripBytes = 1 << 20;

} // namespace

std::optional<PlainBmpLayout> plainBmpLayout(const QString &path)
{
    QFile file;
    if (!platform::regularfile::open(file, path))
        return std::nullopt;
    // 54 bytes are the 14-byte file header and the 40 bytes that the three accepted headers share.
    const std::optional<BmpHeader> h = bmpHeader(file.read(54));
    // BITMAPINFOHEADER and its V4 and V5 extensions; the older core header has 16-bit sizes.
    if (!h || (h->headerSize != 40 && h->headerSize != 108 && h->headerSize != 124))
        return std::nullopt;
    // A negative height marks rows stored top-down. The lowest qint32 is refused because std::abs
    // below could not represent its positive value.
    if (h->planes != 1 || h->bitCount != 24 || h->compression != 0 || h->width <= 0 || h->height == 0 ||
        h->height == std::numeric_limits<qint32>::min())
        return std::nullopt;
    PlainBmpLayout layout;
    layout.size = QSize(int(h->width), int(std::abs(h->height)));
    layout.pixelOffset = h->offset;
    layout.pitch = h->rowBytes();
    layout.bottomUp = h->height > 0;
    // Pixels cannot start inside the headers: with a 40-byte header the least offset is 54.
    if (layout.pixelOffset < 14 + qint64(h->headerSize))
        return std::nullopt;
    return layout;
}

QImage readBmpReduced(const QString &path, const PlainBmpLayout &layout, QSize size, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return QImage();
    };
    if (size.isEmpty() || size.width() > layout.size.width() || size.height() > layout.size.height())
        return fail(QStringLiteral("縮小する大きさが正しくありません。"));
    QFile file;
    if (QString why; !platform::regularfile::open(file, path, &why))
        return fail(why);
    const int height = layout.size.height();
    // A pitch of 12000 bytes gives 87 rows; one above a megabyte would give 0, hence the lower
    // bound of 1.
    const int rowsPerStrip = int(std::clamp<qint64>(kStripBytes / layout.pitch, 1, height));
    std::vector<unsigned char> strip(size_t(layout.pitch) * size_t(rowsPerStrip));
    AreaAccumulator accumulator(layout.size, size);
    for (int top = 0; top < height; top += rowsPerStrip) {
        const int count = std::min(rowsPerStrip, height - top);
        // Rows top..top+count-1 of the picture are one stretch of the file, in reverse
        // order when the file is stored bottom-up.
        const qint64 firstStored = layout.bottomUp ? height - top - count : top;
        const size_t bytes = size_t(layout.pitch) * size_t(count);
        const ssize_t n = platform::preadAll(file.handle(), strip.data(), bytes,
                                             off_t(layout.pixelOffset + firstStored * layout.pitch));
        if (n < 0)
            return fail(platform::systemError(errno));
        // The layout was not checked against the file's length, so a truncated file shows up here
        // and the rows gathered so far are dropped.
        if (size_t(n) < bytes)
            return fail(QStringLiteral("ファイルが途中で切れています。"));
        for (int i = 0; i < count; ++i) {
            // Bottom-up with height 10 and top 8, count 2: the strip starts at stored row 0, and
            // picture row 8 is its second row.
            const int stored = layout.bottomUp ? count - 1 - i : i;
            accumulator.addRow(top + i, strip.data() + size_t(stored) * size_t(layout.pitch), 3);
        }
    }
    return accumulator.result();
}

} // namespace imaging
