#include "bmpcopy.h"

#include "platform/systemio.h"

#include <QByteArray>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace imaging {

namespace {

constexpr int kHeaderSize = 54;
constexpr int kStripRows = 32;
// A picture that turns puts each strip as a piece of every viewed row's stretch: taller
// strips make fewer, longer pieces, which the memory system handles better,
// but the decoder keeps one strip for each stage that works on strips, and one more.
constexpr int kTurnStripRows = 64;
// Stored rows that a turned picture's copy gathers for each viewed row before writing
// them as one stretch of it: taller stretches make fewer, longer writes; 512 rows of a
// 6000-pixel-wide photo take 9 MB.
constexpr int kTurnStretchRows = 8 * kTurnStripRows;
// The viewed rows fall into groups, each writing its stretches a strip's height after the
// group before, so that the writes come a share at a time after every strip instead of
// all at once every few hundred rows, which would hold up the decoder meanwhile.
constexpr int kTurnWriteGroups = kTurnStretchRows / kTurnStripRows;

QByteArray bmpHeader(int width, int height, QSize pixelsPerMetre)
{
    QByteArray h(kHeaderSize, '\0');
    const quint32 imageSize = quint32(bmpPitch(width)) * quint32(height);
    h[0] = 'B';
    h[1] = 'M';
    qToLittleEndian<quint32>(kHeaderSize + imageSize, h.data() + 2);
    qToLittleEndian<quint32>(kHeaderSize, h.data() + 10);
    qToLittleEndian<quint32>(40, h.data() + 14);
    qToLittleEndian<quint32>(quint32(width), h.data() + 18);
    qToLittleEndian<quint32>(quint32(height), h.data() + 22);
    h[26] = 1;  // planes
    h[28] = 24; // bits per pixel
    qToLittleEndian<quint32>(imageSize, h.data() + 34);
    qToLittleEndian<quint32>(quint32(pixelsPerMetre.width()), h.data() + 38);
    qToLittleEndian<quint32>(quint32(pixelsPerMetre.height()), h.data() + 42);
    return h;
}

bool writeAll(int handle, const unsigned char *data, size_t size, off_t offset)
{
    return platform::pwriteAll(handle, data, size, offset);
}

void mirrorRow(unsigned char *row, int width)
{
    for (int a = 0, b = width - 1; a < b; ++a, --b)
        for (int c = 0; c < 3; ++c)
            std::swap(row[a * 3 + c], row[b * 3 + c]);
}

} // namespace

Orientation Orientation::from(QImageIOHandler::Transformations transformation)
{
    Orientation o;
    o.mirror = transformation.testFlag(QImageIOHandler::TransformationMirror);
    o.flip = transformation.testFlag(QImageIOHandler::TransformationFlip);
    o.turn = transformation.testFlag(QImageIOHandler::TransformationRotate90);
    return o;
}

BmpCopyWriter::~BmpCopyWriter()
{
    finish();
}

bool BmpCopyWriter::start(int handle, QSize stored, Orientation orientation, QSize pixelsPerMetre,
                          QString *error)
{
    m_handle = handle;
    m_stored = stored;
    m_orientation = orientation;
    const QSize viewed = orientation.viewed(stored);
    m_pitch = bmpPitch(viewed.width());
    const QByteArray header = bmpHeader(viewed.width(), viewed.height(), pixelsPerMetre);
    const qint64 size = kHeaderSize + qint64(m_pitch) * viewed.height();
    if (!writeAll(handle, reinterpret_cast<const unsigned char *>(header.constData()), size_t(header.size()),
                  0)) {
        *error = platform::systemError(errno);
        return false;
    }
    // The copy's blocks are reserved first, so that a disk that cannot hold it says so
    // before any work is done. Blocks allocated now also spare the file system the
    // allocation when the copy is renamed over an older one: a file whose blocks are
    // still to be allocated is written out first (ext4), one copy after another.
    if (const int code = ::posix_fallocate(handle, 0, size); code != 0) {
        *error = platform::systemError(code);
        return false;
    }
    if (!orientation.turn)
        return true;
    // The stretches fill the file across it; the row padding is never written and stays
    // zero. A picture no taller than a stretch writes each viewed row once, at the end.
    const bool staggered = stored.height() > kTurnStretchRows;
    m_stretchRows = staggered ? kTurnStretchRows : stored.height();
    m_groups = staggered ? kTurnWriteGroups : 1;
    m_groupStep = m_stretchRows / m_groups;
    m_placedRows = 0;
    m_writtenRows.assign(size_t(m_groups), 0);
    m_stretches.assign(size_t(stored.width()) * size_t(m_stretchRows) * 3, 0);
    return true;
}

jpegstream::StripLayout BmpCopyWriter::layout() const
{
    jpegstream::StripLayout layout;
    if (m_orientation.turn) {
        layout.rows = kTurnStripRows;
        layout.pitch = m_stored.width() * 3;
    } else {
        // Rows that keep their order go to the bottom-up file last row first.
        layout.rows = kStripRows;
        layout.pitch = m_pitch;
        layout.bottomUp = !m_orientation.flip;
    }
    return layout;
}

bool BmpCopyWriter::place(int first, int count, unsigned char *strip, QString *error)
{
    const int width = m_stored.width();
    const int height = m_stored.height();
    if (!m_orientation.turn) {
        if (m_orientation.mirror)
            for (int i = 0; i < count; ++i)
                mirrorRow(strip + size_t(i) * size_t(m_pitch), width);
        // The strip lands on file rows in one stretch, in the order it is laid out.
        const int fileRow = m_orientation.flip ? first : height - first - count;
        if (!writeAll(m_handle, strip, size_t(m_pitch) * size_t(count),
                      kHeaderSize + off_t(m_pitch) * off_t(fileRow))) {
            *error = platform::systemError(errno);
            return false;
        }
        return true;
    }
    // The strip goes in pieces that end where a group writes.
    for (int done = 0; done < count;) {
        const int from = first + done;
        if (from != m_placedRows) { // strips come in order, each row once
            *error = platform::systemError(EINVAL);
            return false;
        }
        const int to = std::min(first + count, (from / m_groupStep + 1) * m_groupStep);
        gatherTurned(from, to - from, strip, count, m_orientation.flip ? done : count - done - (to - from));
        m_placedRows = to;
        for (int group = 0; group < m_groups; ++group)
            if (to == m_stored.height() || (to + group * m_groupStep) % m_stretchRows == 0)
                if (!writeStretches(group, error))
                    return false;
        done += to - from;
    }
    return true;
}

size_t BmpCopyWriter::turnedStripBytes() const
{
    return m_orientation.turn ? size_t(m_stored.width()) * size_t(kTurnStripRows) * 3 : 0;
}

qint64 BmpCopyWriter::stretchBytes(QSize stored, Orientation orientation)
{
    return orientation.turn ? qint64(stored.width()) * std::min(kTurnStretchRows, stored.height()) * 3 : 0;
}

void BmpCopyWriter::turnStrip(int count, const unsigned char *strip, unsigned char *turned) const
{
    // Stored column x becomes the stretch at x * count pixels; stored row i of the strip
    // lands at pixel i of it when the picture flips, else at count - 1 - i (a turn alone
    // puts later rows further left). Squares of the strip are turned one at a time, so
    // that what is read and what is written both stay in the cache.
    const int width = m_stored.width();
    const size_t inPitch = size_t(width) * 3;
    const size_t outPitch = size_t(count) * 3;
    constexpr int kTile = 16;
    for (int i0 = 0; i0 < count; i0 += kTile) {
        const int rowEnd = std::min(count, i0 + kTile);
        for (int x0 = 0; x0 < width; x0 += kTile) {
            const int columns = std::min(kTile, width - x0);
            for (int i = i0; i < rowEnd; ++i) {
                const unsigned char *in = strip + size_t(i) * inPitch + size_t(x0) * 3;
                unsigned char *out =
                    turned + size_t(x0) * outPitch + size_t(m_orientation.flip ? i : count - 1 - i) * 3;
                for (int k = 0; k < columns; ++k, in += 3, out += outPitch) {
                    out[0] = in[0];
                    out[1] = in[1];
                    out[2] = in[2];
                }
            }
        }
    }
}

int BmpCopyWriter::stretchIndex(int from, int count, int group) const
{
    // Stored row y sits at (y + the group's lag) modulo the stretch height, so that each
    // stretch begins at the start of its buffer; a turn alone puts later rows further
    // left, so their order is reversed.
    const int lag = group * m_groupStep;
    return m_orientation.flip ? (from + lag) % m_stretchRows
                              : m_stretchRows - 1 - (from + count - 1 + lag) % m_stretchRows;
}

void BmpCopyWriter::gatherTurned(int from, int count, const unsigned char *turned, int stretch, int offset)
{
    for (int group = 0; group < m_groups; ++group) {
        const size_t at = size_t(stretchIndex(from, count, group)) * 3;
        for (int x = groupStart(group); x < groupStart(group + 1); ++x)
            std::memcpy(m_stretches.data() + size_t(x) * size_t(m_stretchRows) * 3 + at,
                        turned + (size_t(x) * size_t(stretch) + size_t(offset)) * 3, size_t(count) * 3);
    }
}

int BmpCopyWriter::groupStart(int group) const
{
    return int(qint64(group) * m_stored.width() / m_groups);
}

bool BmpCopyWriter::writeStretches(int group, QString *error)
{
    const int from = m_writtenRows[size_t(group)];
    const int count = m_placedRows - from;
    // A picture narrower than there are groups leaves some of them without rows.
    if (count <= 0 || groupStart(group) == groupStart(group + 1))
        return true;
    const int width = m_stored.width();
    const size_t at = size_t(stretchIndex(from, count, group)) * 3;
    // The stretch's viewed columns, left to right.
    const int left = m_orientation.flip ? from : m_stored.height() - m_placedRows;
    // The group's viewed rows lie side by side in the file (bottom-up: file row f holds
    // viewed row width - 1 - f); they are written front to back.
    const int firstRow = m_orientation.placeOfColumn(groupStart(group), m_stored);
    const int lastRow = m_orientation.placeOfColumn(groupStart(group + 1) - 1, m_stored);
    for (int fileRow = width - 1 - std::max(firstRow, lastRow); fileRow <= width - 1 - std::min(firstRow, lastRow);
         ++fileRow) {
        const int x = m_orientation.placeOfColumn(width - 1 - fileRow, m_stored); // mirroring is its own inverse
        if (!writeAll(m_handle, m_stretches.data() + size_t(x) * size_t(m_stretchRows) * 3 + at,
                      size_t(count) * 3, kHeaderSize + off_t(m_pitch) * off_t(fileRow) + off_t(left) * 3)) {
            *error = platform::systemError(errno);
            return false;
        }
    }
    m_writtenRows[size_t(group)] = m_placedRows;
    return true;
}

void BmpCopyWriter::finish()
{
    m_stretches.clear();
    m_stretches.shrink_to_fit();
}

} // namespace imaging
