/*
 * Writes JPEG copies of a picture that comes as a BMP file, a QImage or JPEG bytes. Each writer
 * checks its source and wraps it in a RowSource; encode opens the target and owns the encoder's
 * state, and play runs libjpeg, pulling rows a strip at a time and sending the compressed bytes
 * through Destination into the file. Errors of libjpeg jump back into play, while write errors are
 * remembered until the end. The target is committed only after play reports Written.
 */
#include "jpegfile.h"

#include "imaging/colourprofile.h"
#include "imaging/jpegstream.h"
#include "platform/savefile.h"
#include "platform/systemio.h"
#include "platform/writtenfiles.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <functional>
#include <jpeglib.h>
#include <memory>
#include <turbojpeg.h>
#include <unistd.h>
#include <vector>

namespace imaging::jpegfile {

namespace {

// JPEG frames hold at most 65535 pixels a side.
constexpr qint64 kJpegMaxSide = 65535;
// Also the length of Encoder::rows, so a RowSource must not fill more pointers than this. At 4:2:0
// a strip is four rows of 16-pixel blocks.
constexpr int kStripRows = 64;
constexpr size_t kOutputBuffer = 256 * 1024;

// `pub` must stay the first member: libjpeg only knows a pointer to it, which onError casts back
// to the whole struct.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

[[noreturn]] void onError(j_common_ptr info)
{
    // libjpeg requires that error_exit does not return, so control goes back to the setjmp in
    // play.
    std::longjmp(reinterpret_cast<ErrorManager *>(info->err)->jump, 1);
}

// The encoder's output goes to the target a buffer at a time.
struct Destination {
    // Must come first, because destination() casts info->dest back to the whole struct.
    jpeg_destination_mgr pub{};
    platform::ReplacingFile *file = nullptr;
    std::vector<JOCTET> buffer;
    bool failed = false;

    void put(size_t size)
    {
        if (!failed &&
            file->write(reinterpret_cast<const char *>(buffer.data()), qint64(size)) != qint64(size))
            failed = true;
        // The buffer is offered again even after a failed write, so libjpeg runs on to its end and
        // play reports the failure there.
        pub.next_output_byte = buffer.data();
        pub.free_in_buffer = buffer.size();
    }
};

Destination &destination(j_compress_ptr info)
{
    return *reinterpret_cast<Destination *>(info->dest);
}

void startOutput(j_compress_ptr info)
{
    Destination &d = destination(info);
    d.pub.next_output_byte = d.buffer.data();
    d.pub.free_in_buffer = d.buffer.size();
}

boolean flushOutput(j_compress_ptr info)
{
    // libjpeg calls this when the buffer is full and expects all of it to be written, whatever
    // free_in_buffer says at that moment. TRUE lets it go on without suspending.
    destination(info).put(destination(info).buffer.size());
    return TRUE;
}

void endOutput(j_compress_ptr info)
{
    Destination &d = destination(info);
    // Only the used part is left to write: with 200000 of the 262144 bytes free, that is 62144.
    d.put(d.buffer.size() - d.pub.free_in_buffer);
}

/// Points `rows[0 .. count - 1]` at picture rows `first` on; false when they cannot be read.
using RowSource = std::function<bool(int first, int count, JSAMPROW *rows)>;

// All encoding state lives in the caller's frame, so nothing the jump back from libjpeg
// skips over holds a value that setjmp could not restore.
struct Encoder {
    jpeg_compress_struct info{};
    ErrorManager err{};
    Destination dest;
    std::vector<JSAMPROW> rows = std::vector<JSAMPROW>(kStripRows);
    // Tells encode whether there is a libjpeg object to destroy; it stays false when
    // jpeg_create_compress itself fails.
    bool created = false;
};

// The settings of TurboJPEG's compressor for 4:2:0 chroma, so the copies are the same
// bytes as ever.
Outcome play(Encoder &e, QSize size, J_COLOR_SPACE space, int components, int quality,
             const RowSource &source)
{
    e.info.err = jpeg_std_error(&e.err.pub);
    e.err.pub.error_exit = onError;
    // Must come before jpeg_create_compress, which can already fail through onError.
    if (setjmp(e.err.jump))
        return Outcome::TooLarge; // libjpeg refuses the picture or runs out of memory
    jpeg_create_compress(&e.info);
    e.created = true;
    e.dest.pub.init_destination = startOutput;
    e.dest.pub.empty_output_buffer = flushOutput;
    e.dest.pub.term_destination = endOutput;
    e.info.dest = &e.dest.pub;
    e.info.image_width = JDIMENSION(size.width());
    e.info.image_height = JDIMENSION(size.height());
    e.info.in_color_space = space;
    e.info.input_components = components;
    // Needs in_color_space and input_components set beforehand, and overwrites the other
    // parameters, so quality, DCT and sampling are set after it.
    jpeg_set_defaults(&e.info);
    jpeg_set_quality(&e.info, quality, TRUE);
    e.info.dct_method = quality >= 96 ? JDCT_ISLOW : JDCT_FASTEST;
    jpeg_set_colorspace(&e.info, JCS_YCbCr);
    // Has to follow jpeg_set_colorspace, which resets the sampling factors. Luma at 2 × 2 against
    // chroma at 1 × 1 leaves one chroma sample for four pixels.
    e.info.comp_info[0].h_samp_factor = 2;
    e.info.comp_info[0].v_samp_factor = 2;
    for (int c = 1; c < 3; ++c) {
        e.info.comp_info[c].h_samp_factor = 1;
        e.info.comp_info[c].v_samp_factor = 1;
    }
    jpeg_start_compress(&e.info, TRUE);
    while (e.info.next_scanline < e.info.image_height) {
        const int first = int(e.info.next_scanline);
        // A height of 150 gives strips of 64, 64 and 22 rows.
        const int count = std::min(kStripRows, size.height() - first);
        if (!source(first, count, e.rows.data()))
            return Outcome::SourceUnreadable;
        // libjpeg may take fewer rows than it is offered, so the remainder is offered again.
        for (int done = 0; done < count;)
            done += int(jpeg_write_scanlines(&e.info, e.rows.data() + done, JDIMENSION(count - done)));
    }
    jpeg_finish_compress(&e.info);
    // Read only after jpeg_finish_compress, which writes the last bytes through endOutput and can
    // still set `failed`.
    return e.dest.failed ? Outcome::WriteFailed : Outcome::Written;
}

// Fills `error` only when the target cannot be opened, written or committed; TooLarge and
// SourceUnreadable leave it untouched, so callers must go by the outcome.
Outcome encode(QSize size, J_COLOR_SPACE space, int components, int quality, const QString &target,
               const RowSource &source, QString *error)
{
    platform::ReplacingFile file(target);
    if (!platform::openForWriting(file)) {
        if (error)
            *error = platform::openFailure(file);
        return Outcome::WriteFailed;
    }
    Encoder e;
    e.dest.file = &file;
    e.dest.buffer.resize(kOutputBuffer);
    const Outcome outcome = play(e, size, space, components, quality, source);
    if (e.created)
        jpeg_destroy_compress(&e.info);
    if (outcome != Outcome::Written) {
        if (outcome == Outcome::WriteFailed && error)
            *error = platform::writeFailure(file);
        file.cancelWriting();
        return outcome;
    }
    return platform::commitSave(file, error) ? Outcome::Written : Outcome::WriteFailed;
}

bool readAt(int handle, unsigned char *data, size_t size, off_t offset)
{
    // A short read, as from a truncated file, counts as a failure.
    return platform::preadAll(handle, data, size, offset) == ssize_t(size);
}

struct TjDestroyer {
    void operator()(void *handle) const { tjDestroy(handle); }
};

} // namespace

bool tooLarge(qint64 width, qint64 height)
{
    // The sides are tested first, so the product is at most 65535 × 65535 = 4294836225, which fits
    // in 64 bits but not in 32.
    return width > kJpegMaxSide || height > kJpegMaxSide || width * height > kMaxPicturePixels;
}

// A negative height passes, since it marks rows stored from the top down; writeFromBmp takes its
// absolute value.
bool isPlainBmp(const BmpHeader &header)
{
    return header.headerSize >= 40 && header.compression == 0 &&
           (header.bitCount == 24 || header.bitCount == 32) && header.width > 0 && header.height != 0;
}

Outcome writeFromBmp(const QString &bmpPath, const BmpHeader &header, int quality, const QString &target,
                     QString *error)
{
    QFile file(bmpPath);
    if (!isPlainBmp(header) || !file.open(QIODevice::ReadOnly))
        return Outcome::SourceUnreadable;
    const int height = int(std::abs(header.height));
    const bool bottomUp = header.height > 0;
    const size_t rowBytes = size_t(header.rowBytes());
    std::vector<unsigned char> strip(rowBytes * kStripRows);
    // A bottom-up file holds a strip's rows in one stretch, the last row first.
    const auto rows = [&](int first, int count, JSAMPROW *pointers) {
        // In a bottom-up file of 150 rows, picture rows 0 to 63 start at file row 150 - 0 - 64 =
        // 86, and the last strip of 22 starts at file row 0.
        const qint64 fileRow = bottomUp ? height - first - count : first;
        if (!readAt(file.handle(), strip.data(), rowBytes * size_t(count),
                    off_t(header.offset) + off_t(rowBytes) * off_t(fileRow)))
            return false;
        // Reversing the pointers puts the rows in picture order without moving pixels. They point
        // into `strip`, which the next call overwrites, so a strip must be encoded before the next
        // is asked for.
        for (int i = 0; i < count; ++i)
            pointers[i] = strip.data() + rowBytes * size_t(bottomUp ? count - 1 - i : i);
        return true;
    };
    const bool bgr = header.bitCount == 24;
    return encode(QSize(int(header.width), height), bgr ? JCS_EXT_BGR : JCS_EXT_BGRX, bgr ? 3 : 4, quality,
                  target, rows, error);
}

Outcome writeFromImage(const QImage &image, int quality, const QString &target, QString *error)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    if (rgb.isNull())
        return Outcome::TooLarge;
    // The pointers lead straight into `rgb`, which therefore has to live until encode returns. The
    // const_cast only suits libjpeg's row type; the encoder reads the rows and does not change
    // them.
    const auto rows = [&](int first, int count, JSAMPROW *pointers) {
        for (int i = 0; i < count; ++i)
            pointers[i] = const_cast<JSAMPROW>(rgb.constScanLine(first + i));
        return true;
    };
    // Format_RGB32 pixels are 0xffRRGGBB words.
    const J_COLOR_SPACE space = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRX : JCS_EXT_XRGB;
    return encode(rgb.size(), space, 4, quality, target, rows, error);
}

Outcome writeFromJpeg(const QByteArray &jpeg, int quality, const QString &target, QString *error)
{
    const std::unique_ptr<void, TjDestroyer> handle(tjInitDecompress());
    if (!handle)
        return Outcome::TooLarge;
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    auto *bytes = reinterpret_cast<unsigned char *>(const_cast<char *>(jpeg.constData()));
    const auto size = static_cast<unsigned long>(jpeg.size());
    if (tjDecompressHeader3(handle.get(), bytes, size, &width, &height, &subsampling, &colourspace) != 0)
        return Outcome::SourceUnreadable;
    // Checked from the header alone, before the scans are counted and the whole picture is
    // allocated.
    if (tooLarge(width, height))
        return Outcome::TooLarge;
    // TurboJPEG does not bound the number of scans; such a file goes to the general
    // reader, which refuses it.
    if (jpegstream::scanCount(bytes, size) > jpegstream::kMaxScans)
        return Outcome::SourceUnreadable;
    // Rows are packed without padding, so the colour conversion below can treat the picture as one
    // run of width × height pixels. With the width checked, the pitch is at most 196605 and fits
    // an int.
    const size_t pitch = size_t(width) * 3;
    std::vector<unsigned char> pixels(pitch * size_t(height));
    if (tjDecompress2(handle.get(), bytes, size, pixels.data(), width, int(pitch), height, TJPF_RGB, 0) != 0)
        return Outcome::SourceUnreadable;
    // The copy is plain sRGB, as a JPEG without a profile is taken to be.
    if (const auto toSrgb = colourprofile::toSrgb(jpegstream::iccProfile(jpeg)))
        toSrgb->convert(pixels.data(), qsizetype(width) * height, colourprofile::PixelLayout::Rgb);
    const auto rows = [&](int first, int count, JSAMPROW *pointers) {
        for (int i = 0; i < count; ++i)
            pointers[i] = pixels.data() + pitch * size_t(first + i);
        return true;
    };
    return encode(QSize(width, height), JCS_EXT_RGB, 3, quality, target, rows, error);
}

} // namespace imaging::jpegfile
