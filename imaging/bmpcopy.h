#pragma once

#include "imaging/jpegstream.h"

#include <QImageIOHandler>
#include <QSize>
#include <QString>

#include <vector>

namespace imaging {

/// How a picture as its file stores it turns into the picture as it is viewed (the
/// EXIF orientations): mirrored left to right, flipped top to bottom, then turned a
/// quarter clockwise.
struct Orientation {
    bool mirror = false;
    bool flip = false;
    bool turn = false;

    static Orientation from(QImageIOHandler::Transformations transformation);
    bool isNone() const { return !mirror && !flip && !turn; }
    /// The viewed size of a picture stored at `stored`.
    QSize viewed(QSize stored) const { return turn ? stored.transposed() : stored; }
    /// Where the stored column `x` of a picture stored at `stored` goes: a viewed row
    /// when the picture turns, else a viewed column.
    int placeOfColumn(int x, QSize stored) const { return mirror ? stored.width() - 1 - x : x; }
    /// Where the stored row `y` goes: a viewed column when the picture turns, else a
    /// viewed row.
    int placeOfRow(int y, QSize stored) const { return flip != turn ? stored.height() - 1 - y : y; }
};

/// 96 pixels per inch, in pixels per metre.
inline constexpr int kPixelsPerMetre96 = 3780;

/// Bytes per row of a 24-bit BMP of the given width.
inline int bmpPitch(int width)
{
    return (width * 3 + 3) / 4 * 4;
}

/// Writes the 24-bit BMP copy of a picture at its viewed size into an open file, strip
/// by strip from the rows as the picture's file stores them: each strip goes straight
/// to its place in the copy, so a photo of any size costs only a few rows of memory.
/// A picture that turns has each strip turned first (`turnStrip`, which may run on
/// another thread while the writer places the strip before), gathers for each viewed row
/// a stretch of a few hundred stored rows in a buffer and writes it in place in one
/// piece, so that it too costs a bounded amount of memory. The copy's blocks are
/// reserved first, so that a full disk is said at the start.
class BmpCopyWriter {
public:
    BmpCopyWriter() = default;
    ~BmpCopyWriter();
    BmpCopyWriter(const BmpCopyWriter &) = delete;
    BmpCopyWriter &operator=(const BmpCopyWriter &) = delete;

    /// Writes the header to the file (`handle`), with the resolution in pixels per
    /// metre, and sizes it for a picture stored at `stored`. False when the file cannot
    /// take it; `error` says why.
    bool start(int handle, QSize stored, Orientation orientation, QSize pixelsPerMetre, QString *error);
    /// The strips that `place` takes.
    jpegstream::StripLayout layout() const;
    /// Whether the copy turns the picture, so that each strip goes through `turnStrip`
    /// before `place`.
    bool turns() const { return m_orientation.turn; }
    /// Bytes that `turnStrip` writes for a strip of the layout's height.
    size_t turnedStripBytes() const;
    /// For a picture that turns: the `count` stored rows of a strip (laid out as `layout`
    /// says) as the stretches of the viewed rows they become, `count` pixels for each
    /// stored column, in the order of the stored columns. Touches nothing of the writer's,
    /// so it may run beside `place`.
    void turnStrip(int count, const unsigned char *strip, unsigned char *turned) const;
    /// Puts stored rows `first` .. `first + count - 1` in their place: the strip laid out
    /// as `layout` says, or for a picture that turns, as `turnStrip` made it. May change
    /// the strip.
    bool place(int first, int count, unsigned char *strip, QString *error);
    /// Memory that a writer keeps for a picture stored at `stored`, besides the strips
    /// themselves: a turned picture's stretches.
    static qint64 stretchBytes(QSize stored, Orientation orientation);
    /// Frees the stretch buffer, if any, once every strip is placed.
    void finish();

private:
    /// Puts `count` turned stored rows from `from` in the viewed rows' stretches: `offset`
    /// pixels into each stretch of `stretch` pixels that `turnStrip` made.
    void gatherTurned(int from, int count, const unsigned char *turned, int stretch, int offset);
    /// Where stored rows `from` .. `from + count - 1` lie in the stretch buffers of a group.
    int stretchIndex(int from, int count, int group) const;
    /// The first stored column of a group of viewed rows.
    int groupStart(int group) const;
    /// Writes the rows gathered for the group's viewed rows since it last wrote.
    bool writeStretches(int group, QString *error);

    int m_handle = -1;
    QSize m_stored;
    Orientation m_orientation;
    int m_pitch = 0; ///< bytes per row of the copy
    /// A turned picture's viewed rows, each gathering up to m_stretchRows pixels before
    /// they are written as one stretch; the viewed rows are in m_groups groups, each
    /// writing m_groupStep stored rows after the one before.
    std::vector<unsigned char> m_stretches;
    int m_stretchRows = 0;
    int m_groups = 1;
    int m_groupStep = 0;
    int m_placedRows = 0;           ///< stored rows placed so far
    std::vector<int> m_writtenRows; ///< for each group, the stored rows written so far
};

} // namespace imaging
