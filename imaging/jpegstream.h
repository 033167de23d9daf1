#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

#include <cstddef>

#include <functional>
#include <optional>

namespace imaging::jpegstream {

/// How the rows of a strip lie in the buffer that `Rows` receives. The buffer is made
/// once and zero-filled once: bytes past a row's pixels (padding) stay zero.
struct StripLayout {
    int rows = 32;         ///< rows per strip (the last strip may hold fewer)
    int pitch = 0;         ///< bytes from the start of one row to the next; 0: width × 3
    bool bottomUp = false; ///< the strip's last row first, as in a BMP file
    /// Buffers used in turn: a strip handed to `Rows` stays as it is while the next
    /// `buffers - 1` strips decode, so that another thread can work on it meanwhile.
    int buffers = 1;
    /// Called once no more strips come, before the buffers are freed: whatever works on
    /// strips elsewhere finishes here.
    std::function<void()> settle;
    /// The rows arrive in the colours of the picture's profile (`Frame::iccProfile`) and
    /// the receiver converts them into sRGB itself, e.g. on another thread; otherwise
    /// they arrive in sRGB.
    bool receiverConvertsColours = false;
    /// 1, 2, 4 or 8: the picture is decoded at that fraction of its size by libjpeg's
    /// DCT scaling (each side rounded up), which costs a fraction of a whole decode; rows
    /// and their numbers are then those of the scaled picture.
    int scaleDenominator = 1;
};

/// What the frame header says about the picture.
struct Frame {
    QSize size;
    int densityUnit = 0; ///< 0: density gives only the pixels' aspect, 1: per inch, 2: per cm
    QSize density;
    bool inks = false; ///< CMYK or YCCK: not decoded here (no conversion to B, G, R)
    /// The ICC profile of a colour picture (APP2 markers), empty when none is embedded.
    QByteArray iccProfile;
};

/// Called once the header is read; may change the layout. Returns false to stop (the
/// picture is refused).
using Begin = std::function<bool(const Frame &frame, StripLayout &layout)>;
/// Receives `count` decoded rows from `firstRow` on as B, G, R bytes, laid out as the
/// layout says from `strip` on (`count` × pitch bytes, writable); returns false to stop.
using Rows = std::function<bool(int firstRow, int count, unsigned char *strip)>;

/// Memory that libjpeg may keep for a file's coefficients; a file that needs more is
/// refused, so that a tiny progressive file cannot ask for gigabytes.
inline constexpr qint64 kMaxCoefficientBytes = 640LL * 1024 * 1024;

/// Most scans (SOS markers) a JPEG file may have. Encoders write one scan for a baseline
/// file and about ten for a progressive one (libjpeg's default script has 10, a script
/// per component some 20); files with a few dozen exist. Each scan of a progressive file
/// passes over all the picture's coefficients, so a small file that repeats an empty
/// scan thousands of times takes minutes: beyond this many it is refused.
inline constexpr int kMaxScans = 100;

/// Counts the scans of JPEG data given in pieces, skipping marker segments by their
/// length (an EXIF thumbnail's scans are not counted) and the entropy-coded data.
class ScanCounter {
public:
    void feed(const unsigned char *bytes, size_t count);
    int scans() const { return m_scans; }

private:
    enum class State { Seek, Marker, LengthHigh, LengthLow, Skip };
    State m_state = State::Seek;
    int m_scans = 0;
    unsigned m_lengthHigh = 0;
    size_t m_skip = 0;
};
/// The number of scans in JPEG data, counting no further than `kMaxScans` + 1.
int scanCount(const unsigned char *bytes, size_t count);
/// The number of scans in the JPEG file at `path`, counting no further than
/// `kMaxScans` + 1; -1 when the file cannot be read.
int scanCount(const QString &path);
/// The refusal of a file with more than `kMaxScans` scans.
QString tooManyScansRefusal();

/// What a file's header tells before any picture data is read.
struct HeaderFacts {
    /// Memory that decoding the file keeps for its coefficients: all of them for a
    /// progressive or multi-scan file, 0 for a single-scan file, which decodes a row of
    /// blocks at a time.
    qint64 bufferedCoefficientBytes = 0;
    /// The rest of the file is too short for the picture data of a frame this size, so
    /// the data must end early (libjpeg would fill the rest with grey).
    bool dataEndsEarly = false;
    /// The ICC profile of a colour picture (see `Frame::iccProfile`).
    QByteArray iccProfile;
    /// The file has more than `kMaxScans` scans.
    bool tooManyScans = false;
    QSize size;        ///< as stored, before any orientation
    bool inks = false; ///< CMYK or YCCK, as in `Frame`
};
/// The facts of a JPEG file's header; nullopt when the header cannot be read. Without
/// `countScans` the file is read no further than its header, and `tooManyScans` stays
/// false (the decode counts them anyway).
std::optional<HeaderFacts> headerFacts(const QString &path, bool countScans = true);
/// The ICC profile of a colour JPEG held in memory; empty when none is embedded or the
/// header cannot be read.
QByteArray iccProfile(const QByteArray &jpeg);
/// The refusal of a file whose data ends early.
QString dataEndsEarlyRefusal();

/// Decodes a JPEG file strip by strip with libjpeg-turbo, reading the file as it goes,
/// so a picture of any size costs only a few rows of memory. A damaged or truncated
/// file is refused with a reason in `error`.
bool decode(const QString &path, const Begin &begin, const Rows &rows, QString *error);

} // namespace imaging::jpegstream
