#include "jpegstream.h"

#include "imaging/colourprofile.h"
#include "platform/regularfile.h"
#include "platform/systemio.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <jerror.h>
#include <jpeglib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace imaging::jpegstream {

namespace {

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool truncated;
    bool tooManyScans;
};

// Called while libjpeg reads the file; stops a file with more scans than real encoders write.
struct Progress {
    jpeg_progress_mgr pub;
    ErrorManager *err;
};

void onProgress(j_common_ptr info)
{
    const auto *d = reinterpret_cast<const jpeg_decompress_struct *>(info);
    auto *progress = reinterpret_cast<Progress *>(info->progress);
    if (d->input_scan_number > kMaxScans) {
        progress->err->tooManyScans = true;
        std::longjmp(progress->err->jump, 1);
    }
}

[[noreturn]] void onError(j_common_ptr info)
{
    auto *err = reinterpret_cast<ErrorManager *>(info->err);
    (*info->err->format_message)(info, err->message);
    std::longjmp(err->jump, 1);
}

void onMessage(j_common_ptr info, int level)
{
    // Picture data that ends early, at the end of the file or at a marker in the middle
    // of a scan, is filled with grey by libjpeg; here it is refused.
    auto *err = reinterpret_cast<ErrorManager *>(info->err);
    if (level < 0 && (info->err->msg_code == JWRN_JPEG_EOF || info->err->msg_code == JWRN_HIT_MARKER))
        err->truncated = true;
}

} // namespace

namespace {

// libjpeg reads the file 4 kB at a time through its stdio source, and its fast Huffman
// decoder works only while a few kB of data are buffered (a whole MCU's worst case), so
// that it decodes most of a photo on its slow path. This source reads large pieces.
struct Source {
    jpeg_source_mgr pub{};
    std::FILE *file = nullptr;
    std::vector<JOCTET> buffer;
    bool started = false;
};

void initSource(j_decompress_ptr info)
{
    reinterpret_cast<Source *>(info->src)->started = false;
}

boolean fillSource(j_decompress_ptr info)
{
    auto *src = reinterpret_cast<Source *>(info->src);
    size_t got = std::fread(src->buffer.data(), 1, src->buffer.size(), src->file);
    if (got == 0) {
        if (!src->started)
            ERREXIT(info, JERR_INPUT_EMPTY);
        // As libjpeg's own source: a warning, then an end marker in place of the rest.
        WARNMS(info, JWRN_JPEG_EOF);
        src->buffer[0] = JOCTET(0xFF);
        src->buffer[1] = JOCTET(JPEG_EOI);
        got = 2;
    }
    src->pub.next_input_byte = src->buffer.data();
    src->pub.bytes_in_buffer = got;
    src->started = true;
    return TRUE;
}

void skipSource(j_decompress_ptr info, long count)
{
    auto *src = reinterpret_cast<Source *>(info->src);
    while (count > long(src->pub.bytes_in_buffer)) {
        count -= long(src->pub.bytes_in_buffer);
        fillSource(info); // never suspends
    }
    if (count > 0) {
        src->pub.next_input_byte += size_t(count);
        src->pub.bytes_in_buffer -= size_t(count);
    }
}

void termSource(j_decompress_ptr) {}

// All decoding state lives in the caller's frame, so nothing the jump back from libjpeg
// skips over holds a value that setjmp could not restore.
struct Decoder {
    ~Decoder()
    {
        if (settle)
            settle();
    }
    std::function<void()> settle; // first to run, while the strips still exist
    Frame frame;
    StripLayout layout;
    std::shared_ptr<const colourprofile::SrgbConversion> toSrgb; // null: the rows stay as decoded
    jpeg_decompress_struct info{};
    ErrorManager err{};
    Progress progress{};
    std::vector<unsigned char> strip;
    std::vector<JSAMPROW> pointers;
    std::FILE *file = nullptr;
    Source source;
    bool created = false;
};

// Pieces of the file read at a time.
constexpr size_t kReadBuffer = 256 * 1024;

const QString kTruncated = QStringLiteral("画像が壊れています：ファイルが途中で切れています。");

// A header read, its state in the caller's frame as the decoder's is.
struct HeaderProbe {
    ~HeaderProbe()
    {
        if (created)
            jpeg_destroy_decompress(&info);
        if (file)
            std::fclose(file);
    }
    jpeg_decompress_struct info{};
    ErrorManager err{};
    std::FILE *file = nullptr;
    bool created = false;
};

// Huffman coding gives every 8 x 8 block of every component at least one bit (its first
// DC code), so picture data shorter than that cannot be whole. Arithmetic coding can
// pack blocks tighter and is not judged.
// The file as a stdio stream for libjpeg, opened only when it is a regular file.
std::FILE *openStream(const QString &path, QString *error = nullptr)
{
    QFile file;
    if (!platform::regularfile::open(file, path, error))
        return nullptr;
    const int fd = dup(file.handle());
    std::FILE *stream = fd >= 0 ? fdopen(fd, "rb") : nullptr;
    if (!stream) {
        if (error)
            *error = platform::systemError(errno);
        if (fd >= 0)
            close(fd);
    }
    return stream;
}

bool dataEndsEarly(const jpeg_decompress_struct &info, std::FILE *file)
{
    if (info.arith_code)
        return false;
    qint64 blocks = 0;
    for (int i = 0; i < info.num_components; ++i)
        blocks += qint64(info.comp_info[i].width_in_blocks) * info.comp_info[i].height_in_blocks;
    struct stat status {};
    const long read = std::ftell(file);
    if (read < 0 || fstat(fileno(file), &status) != 0)
        return false;
    // Where the picture data starts: what the file has given minus what libjpeg still holds.
    const qint64 rest = qint64(status.st_size) - (qint64(read) - qint64(info.src->bytes_in_buffer));
    return rest * 8 < blocks;
}

// libjpeg keeps the APP2 markers, where a profile lies (split over several when large).
void keepProfileMarkers(jpeg_decompress_struct &info)
{
    jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);
}

// The profile of a colour picture; a grey or ink picture's profile is not one for the
// B, G, R rows decoded here.
QByteArray profileOf(jpeg_decompress_struct &info)
{
    if (info.num_components != 3 || info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK)
        return {};
    JOCTET *data = nullptr;
    unsigned int length = 0;
    if (!jpeg_read_icc_profile(&info, &data, &length) || !data)
        return {};
    QByteArray profile(reinterpret_cast<const char *>(data), qsizetype(length));
    std::free(data);
    return profile;
}

bool readHeader(HeaderProbe &p, const QString &path)
{
    p.file = openStream(path);
    if (!p.file)
        return false;
    p.info.err = jpeg_std_error(&p.err.pub);
    p.err.pub.error_exit = onError;
    p.err.pub.emit_message = onMessage;
    if (setjmp(p.err.jump))
        return false;
    jpeg_create_decompress(&p.info);
    p.created = true;
    jpeg_stdio_src(&p.info, p.file);
    keepProfileMarkers(p.info);
    jpeg_read_header(&p.info, TRUE);
    return true;
}

bool play(Decoder &d, const QString &path, const Begin &begin, const Rows &rows, QString *error)
{
    d.file = openStream(path, error);
    if (!d.file)
        return false;
    std::setvbuf(d.file, nullptr, _IONBF, 0); // the source reads large pieces itself
    d.info.err = jpeg_std_error(&d.err.pub);
    d.err.pub.error_exit = onError;
    d.err.pub.emit_message = onMessage;
    if (setjmp(d.err.jump)) {
        if (error)
            *error =
                d.err.tooManyScans
                    ? tooManyScansRefusal()
                    : QStringLiteral("画像が壊れています：%1").arg(QString::fromLocal8Bit(d.err.message));
        return false;
    }
    jpeg_create_decompress(&d.info);
    d.created = true;
    d.progress.pub.progress_monitor = onProgress;
    d.progress.err = &d.err;
    d.info.progress = &d.progress.pub;
    // A progressive or multi-scan file keeps all its coefficients while it decodes
    // (6 bytes a pixel at full colour resolution); beyond this, libjpeg refuses it.
    d.info.mem->max_memory_to_use = long(kMaxCoefficientBytes);
    d.source.file = d.file;
    d.source.buffer.resize(kReadBuffer);
    d.source.pub.init_source = initSource;
    d.source.pub.fill_input_buffer = fillSource;
    d.source.pub.skip_input_data = skipSource;
    d.source.pub.resync_to_restart = jpeg_resync_to_restart;
    d.source.pub.term_source = termSource;
    d.info.src = &d.source.pub;
    keepProfileMarkers(d.info);
    jpeg_read_header(&d.info, TRUE);
    if (dataEndsEarly(d.info, d.file)) {
        if (error)
            *error = kTruncated;
        return false;
    }
    // Counted ahead, so that such a file costs no decoding at all; the progress monitor
    // stays as the bound while decoding.
    if (scanCount(path) > kMaxScans) {
        if (error)
            *error = tooManyScansRefusal();
        return false;
    }
    d.info.out_color_space = JCS_EXT_BGR;
    d.frame =
        Frame{QSize(int(d.info.image_width), int(d.info.image_height)), d.info.density_unit,
              QSize(d.info.X_density, d.info.Y_density),
              d.info.jpeg_color_space == JCS_CMYK || d.info.jpeg_color_space == JCS_YCCK, profileOf(d.info)};
    StripLayout &layout = d.layout;
    if (!begin(d.frame, layout))
        return false;
    if (!layout.receiverConvertsColours)
        d.toSrgb = colourprofile::toSrgb(d.frame.iccProfile);
    if (const int scale = layout.scaleDenominator; scale == 2 || scale == 4 || scale == 8) {
        d.info.scale_num = 1;
        d.info.scale_denom = unsigned(scale);
    }
    jpeg_start_decompress(&d.info);
    const int height = int(d.info.output_height);
    const int stripRows = std::max(1, layout.rows);
    const size_t pitch = layout.pitch > 0 ? size_t(layout.pitch) : size_t(d.info.output_width) * 3;
    d.settle = layout.settle;
    const size_t buffers = size_t(std::max(1, layout.buffers));
    d.strip.resize(pitch * size_t(stripRows) * buffers);
    d.pointers.resize(size_t(stripRows));
    for (size_t turn = 0; d.info.output_scanline < d.info.output_height; ++turn) {
        const int first = int(d.info.output_scanline);
        const int wanted = std::min(stripRows, height - first);
        unsigned char *strip = d.strip.data() + (turn % buffers) * pitch * size_t(stripRows);
        for (int i = 0; i < wanted; ++i)
            d.pointers[size_t(i)] = strip + size_t(layout.bottomUp ? wanted - 1 - i : i) * pitch;
        int count = 0;
        while (count < wanted && d.info.output_scanline < d.info.output_height)
            count += int(jpeg_read_scanlines(&d.info, d.pointers.data() + count, JDIMENSION(wanted - count)));
        if (d.err.truncated)
            break;
        if (d.toSrgb)
            for (int i = 0; i < count; ++i)
                d.toSrgb->convert(d.pointers[size_t(i)], qsizetype(d.info.output_width),
                                  colourprofile::PixelLayout::Bgr);
        if (!rows(first, count, strip))
            return false;
    }
    if (!d.err.truncated)
        jpeg_finish_decompress(&d.info);
    if (d.err.truncated) {
        if (error)
            *error = kTruncated;
        return false;
    }
    return true;
}

} // namespace

bool decode(const QString &path, const Begin &begin, const Rows &rows, QString *error)
{
    Decoder d;
    const bool ok = play(d, path, begin, rows, error);
    if (d.created)
        jpeg_destroy_decompress(&d.info);
    if (d.file)
        std::fclose(d.file);
    return ok;
}

std::optional<HeaderFacts> headerFacts(const QString &path, bool countScans)
{
    HeaderProbe p;
    if (!readHeader(p, path))
        return std::nullopt;
    HeaderFacts facts;
    facts.dataEndsEarly = dataEndsEarly(p.info, p.file);
    facts.iccProfile = profileOf(p.info);
    facts.tooManyScans = countScans && scanCount(path) > kMaxScans;
    facts.size = QSize(int(p.info.image_width), int(p.info.image_height));
    facts.inks = p.info.jpeg_color_space == JCS_CMYK || p.info.jpeg_color_space == JCS_YCCK;
    if (jpeg_has_multiple_scans(&p.info)) {
        // The header's set-up gives each component's size in 8 x 8 blocks of 64
        // coefficients.
        for (int i = 0; i < p.info.num_components; ++i)
            facts.bufferedCoefficientBytes += qint64(p.info.comp_info[i].width_in_blocks) *
                                              p.info.comp_info[i].height_in_blocks * qint64(sizeof(JBLOCK));
    }
    return facts;
}

QByteArray iccProfile(const QByteArray &jpeg)
{
    jpeg_decompress_struct info{};
    ErrorManager err{};
    info.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = onError;
    err.pub.emit_message = onMessage;
    QByteArray profile; // set only after the jump can no longer come
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&info);
        return {};
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(jpeg.constData()),
                 static_cast<unsigned long>(jpeg.size()));
    keepProfileMarkers(info);
    jpeg_read_header(&info, TRUE);
    JOCTET *data = nullptr;
    unsigned int length = 0;
    const bool colour =
        info.num_components == 3 && info.jpeg_color_space != JCS_CMYK && info.jpeg_color_space != JCS_YCCK;
    const bool found = colour && jpeg_read_icc_profile(&info, &data, &length) && data;
    jpeg_destroy_decompress(&info);
    if (found)
        profile = QByteArray(reinterpret_cast<const char *>(data), qsizetype(length));
    std::free(data);
    return profile;
}

QString dataEndsEarlyRefusal()
{
    return kTruncated;
}

void ScanCounter::feed(const unsigned char *bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const unsigned char b = bytes[i];
        switch (m_state) {
        case State::Seek: {
            // Straight to the next 0xFF: most bytes are entropy-coded data.
            const void *marker = b == 0xFF ? bytes + i : std::memchr(bytes + i, 0xFF, count - i);
            if (!marker)
                return;
            i = size_t(static_cast<const unsigned char *>(marker) - bytes);
            m_state = State::Marker;
            break;
        }
        case State::Marker:
            // Fill bytes, stuffed zeros, restart markers and the markers without a
            // segment (TEM, SOI, EOI) carry no length.
            if (b == 0xFF)
                break;
            if (b == 0x00 || b == 0x01 || (b >= 0xD0 && b <= 0xD9)) {
                m_state = State::Seek;
                break;
            }
            if (b == 0xDA)
                ++m_scans;
            m_state = State::LengthHigh;
            break;
        case State::LengthHigh:
            m_lengthHigh = b;
            m_state = State::LengthLow;
            break;
        case State::LengthLow: {
            const size_t length = m_lengthHigh << 8 | b;
            m_skip = length > 2 ? length - 2 : 0;
            m_state = m_skip ? State::Skip : State::Seek;
            break;
        }
        case State::Skip: {
            // The rest of the segment at once.
            const size_t run = std::min(m_skip, count - i);
            m_skip -= run;
            i += run - 1;
            if (m_skip == 0)
                m_state = State::Seek;
            break;
        }
        }
    }
}

int scanCount(const unsigned char *bytes, size_t count)
{
    ScanCounter counter;
    constexpr size_t kPiece = 64 * 1024;
    for (size_t at = 0; at < count && counter.scans() <= kMaxScans; at += kPiece)
        counter.feed(bytes + at, std::min(kPiece, count - at));
    return std::min(counter.scans(), kMaxScans + 1);
}

int scanCount(const QString &path)
{
    QFile file;
    if (!platform::regularfile::open(file, path))
        return -1;
    ScanCounter counter;
    std::vector<unsigned char> piece(kReadBuffer);
    while (counter.scans() <= kMaxScans) {
        const qint64 got = file.read(reinterpret_cast<char *>(piece.data()), qint64(piece.size()));
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        counter.feed(piece.data(), size_t(got));
    }
    return std::min(counter.scans(), kMaxScans + 1);
}

QString tooManyScansRefusal()
{
    return QStringLiteral("画像が壊れています：JPEG のスキャンが多すぎます（%1 を超えています）。")
        .arg(kMaxScans);
}

} // namespace imaging::jpegstream
