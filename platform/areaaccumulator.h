#pragma once

#include <QImage>
#include <QSize>

#include <vector>

namespace platform {

/// Area-averaging reduction fed row by row (rows of B, G, R[, X] bytes, top to bottom),
/// so that a picture of any size is reduced while only a few of its rows are in memory.
/// In a large reduction every block holds hundreds of pixels: reading every step-th
/// row and column of it gives the same average at a fraction of the cost.
class AreaAccumulator {
public:
    /// `target` is no larger than `source` in either direction.
    AreaAccumulator(QSize source, QSize target);

    /// Adds source row `y`; rows come in increasing order.
    void addRow(int y, const unsigned char *pixels, int bytesPerPixel);
    /// The reduced picture (Format_RGB32); rows never added stay black.
    QImage result();

private:
    void startRow(int row);
    void finishRow();

    QSize m_source;
    QImage m_out;
    int m_step;
    std::vector<quint32> m_sums;
    std::vector<quint32> m_counts;
    std::vector<int> m_xStart;
    int m_row = 0;
    int m_y0 = 0;
    int m_y1 = 1;
};

} // namespace platform
