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
/// A picture that turns gathers a band of its viewed columns (a few hundred stored rows)
/// in a buffer, then writes each viewed row's stretch of the band in place, so that it
/// too costs a bounded amount of memory; its blocks are reserved first, so that a full
/// disk is said at the start.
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
    /// Puts stored rows `first` .. `first + count - 1`, laid out as `layout` says, in
    /// their place. May change the strip.
    bool place(int first, int count, unsigned char *strip, QString *error);
    /// Frees the band buffer, if any, once every strip is placed.
    void finish();

private:
    bool placeTurned(int first, int count, const unsigned char *strip, QString *error);
    bool writeBand(QString *error);

    int m_handle = -1;
    QSize m_stored;
    Orientation m_orientation;
    int m_pitch = 0; ///< bytes per row of the copy
    /// A turned picture's band: stored rows m_bandFirst .. m_bandFirst + m_bandRows - 1,
    /// as the viewed columns they become, one stretch of m_bandRows pixels per viewed row.
    std::vector<unsigned char> m_band;
    int m_bandFirst = 0;
    int m_bandRows = 0;
    int m_bandFilled = 0; ///< stored rows of the band placed so far
};

} // namespace imaging
