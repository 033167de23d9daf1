#pragma once

#include <QImage>
#include <QSize>

#include <vector>

namespace imaging {

/// Area-averaging reduction fed row by row (rows of B, G, R[, X] bytes, top to bottom),
/// so that a picture of any size is reduced while only a few of its rows are in memory.
/// In a large reduction every block holds hundreds of pixels: reading every step-th
/// row and column of it gives the same average at a fraction of the cost. The rows of a
/// block are summed byte by byte down each column first, and across the block's columns
/// once the block's rows are in, which gives the same sums in far fewer steps.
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
    int m_bytesPerPixel = 0;       ///< of the rows added, once the first comes
    std::vector<quint32> m_column; ///< each byte of a row, summed over the block's rows
    int m_rowsAdded = 0;           ///< rows of the current block added so far
    std::vector<int> m_xStart;
    int m_row = 0;
    int m_y0 = 0;
    int m_y1 = 1;
};

} // namespace imaging
