/*
 * Averages the source pixels under each target pixel while rows stream in. addRow adds samples to
 * per-column sums, finishRow turns them into one output row once the input has moved past its
 * block, and result flushes the rest. Sums and counts belong to the single target row m_row.
 */
#include "areaaccumulator.h"

#include <algorithm>

namespace platform {

// The step follows the smaller reduction ratio: 4000 x 3000 to 200 x 150 is 20, and 20 / 8 gives
// step 2. Neither target side may be 0, since both are divisors.
AreaAccumulator::AreaAccumulator(QSize source, QSize target)
    : m_source(source), m_out(target, QImage::Format_RGB32),
      m_step(std::max(1, std::min(source.width() / target.width(), source.height() / target.height()) / 8)),
      m_sums(size_t(target.width()) * 3), m_counts(size_t(target.width())),
      m_xStart(size_t(target.width()) + 1)
{
    // The extra entry closes the last block: 10 source columns over 4 give 0, 2, 5, 7, 10.
    for (int i = 0; i <= target.width(); ++i)
        m_xStart[size_t(i)] = int(qint64(i) * source.width() / target.width());
    startRow(0);
}

void AreaAccumulator::addRow(int y, const unsigned char *pixels, int bytesPerPixel)
{
    while (m_row < m_out.height() && y >= m_y1)
        finishRow();
    if (m_row >= m_out.height() || (y - m_y0) % m_step != 0)
        return;
    for (int ox = 0; ox < m_out.width(); ++ox) {
        const int x0 = m_xStart[size_t(ox)];
        const int x1 = std::max(x0 + 1, m_xStart[size_t(ox) + 1]);
        quint32 r = 0, g = 0, b = 0, n = 0;
        for (int x = x0; x < x1; x += m_step, ++n) {
            const unsigned char *p = pixels + size_t(x) * size_t(bytesPerPixel);
            b += p[0];
            g += p[1];
            r += p[2];
        }
        m_sums[size_t(ox) * 3] += r;
        m_sums[size_t(ox) * 3 + 1] += g;
        m_sums[size_t(ox) * 3 + 2] += b;
        m_counts[size_t(ox)] += n;
    }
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
    m_y1 = std::max(m_y0 + 1, int(qint64(row + 1) * m_source.height() / m_out.height()));
    std::fill(m_sums.begin(), m_sums.end(), 0);
    std::fill(m_counts.begin(), m_counts.end(), 0);
}

void AreaAccumulator::finishRow()
{
    auto *line = reinterpret_cast<QRgb *>(m_out.scanLine(m_row));
    for (int ox = 0; ox < m_out.width(); ++ox) {
        // A block that received no rows has count 0; dividing its zero sums by 1 gives black.
        const quint32 count = std::max<quint32>(1, m_counts[size_t(ox)]);
        line[ox] = qRgb(int(m_sums[size_t(ox) * 3] / count), int(m_sums[size_t(ox) * 3 + 1] / count),
                        int(m_sums[size_t(ox) * 3 + 2] / count));
    }
    startRow(m_row + 1);
}

} // namespace platform
