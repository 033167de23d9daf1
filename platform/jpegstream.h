#pragma once

#include <QSize>
#include <QString>

#include <functional>
#include <optional>

namespace platform::jpegstream {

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
};

/// What the frame header says about the picture.
struct Frame {
    QSize size;
    int densityUnit = 0; ///< 0: density gives only the pixels' aspect, 1: per inch, 2: per cm
    QSize density;
    bool inks = false; ///< CMYK or YCCK: not decoded here (no conversion to B, G, R)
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

/// What a file's header tells before any picture data is read.
struct HeaderFacts {
    /// Memory that decoding the file keeps for its coefficients: all of them for a
    /// progressive or multi-scan file, 0 for a single-scan file, which decodes a row of
    /// blocks at a time.
    qint64 bufferedCoefficientBytes = 0;
    /// The rest of the file is too short for the picture data of a frame this size, so
    /// the data must end early (libjpeg would fill the rest with grey).
    bool dataEndsEarly = false;
    QSize size;        ///< as stored, before any orientation
    bool inks = false; ///< CMYK or YCCK, as in `Frame`
};
/// The facts of a JPEG file's header; nullopt when the header cannot be read.
std::optional<HeaderFacts> headerFacts(const QString &path);
/// The refusal of a file whose data ends early.
QString dataEndsEarlyRefusal();

/// Decodes a JPEG file strip by strip with libjpeg-turbo, reading the file as it goes,
/// so a picture of any size costs only a few rows of memory. A damaged or truncated
/// file is refused with a reason in `error`.
bool decode(const QString &path, const Begin &begin, const Rows &rows, QString *error);

} // namespace platform::jpegstream
