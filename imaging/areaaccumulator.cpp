/*
 * Reduces a picture by averaging the block of source pixels behind each target pixel. addRow()
 * sums rows into the current block and closes it through finishRow() once a row lies beyond it;
 * finishRow() writes one target row and opens the next block with startRow(). result() closes the
 * blocks still open, so it comes after the last row.
 */
#include "areaaccumulator.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace imaging {

namespace {

// column[i] += bytes[i] for `count` bytes.
void addBytes(quint32 *column, const unsigned char *bytes, size_t count)
{
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= count; i += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + i));
        // Bytes are widened with zeros to 16 and then 32 bits, so each lane matches one quint32 of
        // the column.
        const __m128i low = _mm_unpacklo_epi8(b, zero);
        const __m128i high = _mm_unpackhi_epi8(b, zero);
        auto *c = reinterpret_cast<__m128i *>(column + i);
        _mm_storeu_si128(c, _mm_add_epi32(_mm_loadu_si128(c), _mm_unpacklo_epi16(low, zero)));
        _mm_storeu_si128(c + 1, _mm_add_epi32(_mm_loadu_si128(c + 1), _mm_unpackhi_epi16(low, zero)));
        _mm_storeu_si128(c + 2, _mm_add_epi32(_mm_loadu_si128(c + 2), _mm_unpacklo_epi16(high, zero)));
        _mm_storeu_si128(c + 3, _mm_add_epi32(_mm_loadu_si128(c + 3), _mm_unpackhi_epi16(high, zero)));
    }
#endif
    for (; i < count; ++i)
        column[i] += bytes[i];
}

} // namespace

// The step leaves at least 8 samples a side in a large reduction: 4000x3000 to 250x150 has ratios
// 16 and 20, and 16 / 8 reads every 2nd row and column. The target must not be empty, as its sides
// are divisors.
AreaAccumulator::AreaAccumulator(QSize source, QSize target)
    : m_source(source), m_out(target, QImage::Format_RGB32),
      m_step(std::max(1, std::min(source.width() / target.width(), source.height() / target.height()) / 8)),
      m_xStart(size_t(target.width()) + 1)
{
    for (int i = 0; i <= target.width(); ++i)
        m_xStart[size_t(i)] = int(qint64(i) * source.width() / target.width());
    startRow(0);
}

void AreaAccumulator::addRow(int y, const unsigned char *pixels, int bytesPerPixel)
{
    while (m_row < m_out.height() && y >= m_y1)
        finishRow();
    // Steps count from the block's first row, so that row is always eligible, whatever the step.
    if (m_row >= m_out.height() || (y - m_y0) % m_step != 0)
        return;
    if (m_bytesPerPixel != bytesPerPixel) { // the first row: every row has this layout
        m_bytesPerPixel = bytesPerPixel;
        m_column.assign(size_t(m_source.width()) * size_t(bytesPerPixel), 0);
    }
    addBytes(m_column.data(), pixels, m_column.size());
    ++m_rowsAdded;
}

QImage AreaAccumulator::result()
{
    while (m_row < m_out.height())
        finishRow();
    return m_out;
}

void AreaAccumulator::startRow(int row)
{
    m_row = row;
    m_y0 = int(qint64(row) * m_source.height() / m_out.height());
    // Holds at least one source row even if both bounds round to the same value.
    m_y1 = std::max(m_y0 + 1, int(qint64(row + 1) * m_source.height() / m_out.height()));
    std::fill(m_column.begin(), m_column.end(), 0);
    m_rowsAdded = 0;
}

void AreaAccumulator::finishRow()
{
    auto *line = reinterpret_cast<QRgb *>(m_out.scanLine(m_row));
    const size_t bytes = size_t(std::max(m_bytesPerPixel, 1));
    for (int ox = 0; ox < m_out.width(); ++ox) {
        const int x0 = m_xStart[size_t(ox)];
        const int x1 = std::max(x0 + 1, m_xStart[size_t(ox) + 1]);
        quint32 r = 0, g = 0, b = 0, n = 0;
        if (m_rowsAdded > 0)
            for (int x = x0; x < x1; x += m_step, ++n) {
                const quint32 *p = m_column.data() + size_t(x) * bytes;
                b += p[0];
                g += p[1];
                r += p[2];
            }
        // Samples across times rows down; a block without rows has n = 0, and the 1 avoids
        // dividing by zero and leaves black.
        const quint32 count = std::max<quint32>(1, n * quint32(m_rowsAdded));
        line[ox] = qRgb(int(r / count), int(g / count), int(b / count));
    }
    // After the last target row this sets m_row to the height, which ends the loops in addRow()
    // and result().
    startRow(m_row + 1);
}

} // namespace imaging
