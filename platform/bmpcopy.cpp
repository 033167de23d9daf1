#include "bmpcopy.h"

#include <QByteArray>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kHeaderSize = 54;
constexpr int kStripRows = 32;
// A picture that turns writes each strip as a stretch of every viewed row: taller
// strips make fewer, longer stretches, which the memory system handles much better.
constexpr int kTurnStripRows = 128;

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

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

bool writeAll(int handle, const unsigned char *data, size_t size, off_t offset)
{
    while (size > 0) {
        const ssize_t written = ::pwrite(handle, data, size, offset);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= size_t(written);
        offset += written;
    }
    return true;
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
        *error = systemError(errno);
        return false;
    }
    if (!orientation.turn) {
        if (::ftruncate(handle, size) != 0) {
            *error = systemError(errno);
            return false;
        }
        return true;
    }
    // Blocks are reserved before the file is mapped: a write through the mapping into
    // a hole that the disk cannot fill would end the program.
    if (const int code = ::posix_fallocate(handle, 0, size); code != 0) {
        *error = systemError(code);
        return false;
    }
    void *map = ::mmap(nullptr, size_t(size), PROT_READ | PROT_WRITE, MAP_SHARED, handle, 0);
    if (map == MAP_FAILED) {
        *error = systemError(errno);
        return false;
    }
    m_map = static_cast<unsigned char *>(map);
    m_mapSize = size;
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
            *error = systemError(errno);
            return false;
        }
        return true;
    }
    // Stored rows become viewed columns: each stored column x, a run of `count` pixels
    // down the strip, is a stretch of the viewed row it turns into. Columns are gathered
    // a tile at a time, reading the strip along its rows, then each stretch is copied whole.
    const size_t inPitch = size_t(width) * 3;
    const int column0 = m_orientation.placeOfRow(first, m_stored);
    // A turn alone puts later rows further left: the stretch starts at the last row's column.
    const int left = m_orientation.flip ? column0 : column0 - (count - 1);
    constexpr int kTile = 16;
    unsigned char tile[kTile][kTurnStripRows * 3];
    for (int x0 = 0; x0 < width; x0 += kTile) {
        const int tileWidth = std::min(kTile, width - x0);
        for (int i = 0; i < count; ++i) {
            const unsigned char *in = strip + size_t(i) * inPitch + size_t(x0) * 3;
            const int at = (m_orientation.flip ? i : count - 1 - i) * 3;
            for (int k = 0; k < tileWidth; ++k, in += 3) {
                tile[k][at] = in[0];
                tile[k][at + 1] = in[1];
                tile[k][at + 2] = in[2];
            }
        }
        for (int k = 0; k < tileWidth; ++k) {
            const int viewedRow = m_orientation.placeOfColumn(x0 + k, m_stored);
            // Bottom-up file: viewed row r is file row (viewed height - 1 - r).
            std::memcpy(m_map + kHeaderSize + qint64(m_pitch) * (width - 1 - viewedRow) + left * 3, tile[k],
                        size_t(count) * 3);
        }
    }
    return true;
}

void BmpCopyWriter::finish()
{
    if (m_map)
        ::munmap(m_map, size_t(m_mapSize));
    m_map = nullptr;
}

} // namespace platform
