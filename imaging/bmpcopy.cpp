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
// A picture that turns puts each strip as a stretch of every viewed row of its band:
// taller strips make fewer, longer stretches, which the memory system handles better,
// but the decoder keeps one strip for each stage that works on strips, and one more.
constexpr int kTurnStripRows = 64;
// Stored rows in a turned picture's band: each band costs one write per viewed row, so
// taller bands make fewer, longer writes; 512 rows of a 6000-pixel-wide photo take 9 MB.
constexpr int kTurnBandRows = 8 * kTurnStripRows;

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
    // The bands fill the file in stretches across it; the row padding is never written
    // and stays zero.
    m_bandFirst = 0;
    m_bandRows = std::min(kTurnBandRows, stored.height());
    m_bandFilled = 0;
    m_band.assign(size_t(stored.width()) * size_t(m_bandRows) * 3, 0);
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
    // A strip that reaches past its band goes in two parts, the band written between them.
    while (count > 0) {
        const int part = std::min(count, m_bandFirst + m_bandRows - first);
        if (first < m_bandFirst || part <= 0) { // strips come in order, each row once
            *error = platform::systemError(EINVAL);
            return false;
        }
        if (!placeTurned(first, part, strip, error))
            return false;
        first += part;
        count -= part;
        strip += size_t(part) * size_t(width) * 3;
    }
    return true;
}

bool BmpCopyWriter::placeTurned(int first, int count, const unsigned char *strip, QString *error)
{
    // Stored rows become viewed columns: each stored column x, a run of `count` pixels
    // down the strip, is a stretch of the viewed row it turns into. Columns are gathered
    // a tile at a time, reading the strip along its rows, then each stretch is copied whole
    // to that viewed row's place in the band.
    const int width = m_stored.width();
    const size_t inPitch = size_t(width) * 3;
    const size_t bandPitch = size_t(m_bandRows) * 3;
    // The band's viewed columns, left to right; a turn alone puts later rows further left.
    const int bandLeft = m_orientation.flip
                             ? m_orientation.placeOfRow(m_bandFirst, m_stored)
                             : m_orientation.placeOfRow(m_bandFirst + m_bandRows - 1, m_stored);
    const int column0 = m_orientation.placeOfRow(first, m_stored);
    const int left = (m_orientation.flip ? column0 : column0 - (count - 1)) - bandLeft;
    constexpr int kTile = 16;
    unsigned char tile[kTile][kTurnStripRows * 3];
    for (int i0 = 0; i0 < count; i0 += kTurnStripRows) {
        const int rows = std::min(kTurnStripRows, count - i0);
        // Within this run of rows, the stretch starts where its first (or last) row goes.
        const int runLeft = m_orientation.flip ? left + i0 : left + (count - i0 - rows);
        for (int x0 = 0; x0 < width; x0 += kTile) {
            const int tileWidth = std::min(kTile, width - x0);
            for (int i = 0; i < rows; ++i) {
                const unsigned char *in = strip + size_t(i0 + i) * inPitch + size_t(x0) * 3;
                const int at = (m_orientation.flip ? i : rows - 1 - i) * 3;
                for (int k = 0; k < tileWidth; ++k, in += 3) {
                    tile[k][at] = in[0];
                    tile[k][at + 1] = in[1];
                    tile[k][at + 2] = in[2];
                }
            }
            for (int k = 0; k < tileWidth; ++k) {
                const int viewedRow = m_orientation.placeOfColumn(x0 + k, m_stored);
                std::memcpy(m_band.data() + size_t(viewedRow) * bandPitch + size_t(runLeft) * 3, tile[k],
                            size_t(rows) * 3);
            }
        }
    }
    m_bandFilled += count;
    if (m_bandFilled < m_bandRows)
        return true;
    if (!writeBand(error))
        return false;
    m_bandFirst += m_bandRows;
    m_bandRows = std::min(kTurnBandRows, m_stored.height() - m_bandFirst);
    m_bandFilled = 0;
    return true;
}

bool BmpCopyWriter::writeBand(QString *error)
{
    const int width = m_stored.width();
    const size_t bandPitch = size_t(m_bandRows) * 3;
    const int bandLeft = m_orientation.flip
                             ? m_orientation.placeOfRow(m_bandFirst, m_stored)
                             : m_orientation.placeOfRow(m_bandFirst + m_bandRows - 1, m_stored);
    // File rows in order, so that the writes go through the file front to back; the
    // file is bottom-up: file row f holds viewed row (viewed height - 1 - f).
    for (int fileRow = 0; fileRow < width; ++fileRow) {
        const int viewedRow = width - 1 - fileRow;
        if (!writeAll(m_handle, m_band.data() + size_t(viewedRow) * bandPitch, bandPitch,
                      kHeaderSize + off_t(m_pitch) * off_t(fileRow) + off_t(bandLeft) * 3)) {
            *error = platform::systemError(errno);
            return false;
        }
    }
    return true;
}

void BmpCopyWriter::finish()
{
    m_band.clear();
    m_band.shrink_to_fit();
}

} // namespace imaging
