#include "jpegstream.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jerror.h>
#include <jpeglib.h>
#include <sys/stat.h>
#include <vector>

namespace platform::jpegstream {

namespace {

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool truncated;
};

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

// All decoding state lives in the caller's frame, so nothing the jump back from libjpeg
// skips over holds a value that setjmp could not restore.
struct Decoder {
    ~Decoder()
    {
        if (settle)
            settle();
    }
    std::function<void()> settle; // first to run, while the strips still exist
    jpeg_decompress_struct info{};
    ErrorManager err{};
    std::vector<unsigned char> strip;
    std::vector<JSAMPROW> pointers;
    std::FILE *file = nullptr;
    bool created = false;
};

// libjpeg reads the file 4 kB at a time; a larger buffer saves most of the reads.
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

bool readHeader(HeaderProbe &p, const QString &path)
{
    p.file = std::fopen(QFile::encodeName(path).constData(), "rb");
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
    jpeg_read_header(&p.info, TRUE);
    return true;
}

bool play(Decoder &d, const QString &path, const Begin &begin, const Rows &rows, QString *error)
{
    d.file = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!d.file) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    std::setvbuf(d.file, nullptr, _IOFBF, kReadBuffer);
    d.info.err = jpeg_std_error(&d.err.pub);
    d.err.pub.error_exit = onError;
    d.err.pub.emit_message = onMessage;
    if (setjmp(d.err.jump)) {
        if (error)
            *error = QStringLiteral("画像が壊れています：%1").arg(QString::fromLocal8Bit(d.err.message));
        return false;
    }
    jpeg_create_decompress(&d.info);
    d.created = true;
    // A progressive or multi-scan file keeps all its coefficients while it decodes
    // (6 bytes a pixel at full colour resolution); beyond this, libjpeg refuses it.
    d.info.mem->max_memory_to_use = long(kMaxCoefficientBytes);
    jpeg_stdio_src(&d.info, d.file);
    jpeg_read_header(&d.info, TRUE);
    if (dataEndsEarly(d.info, d.file)) {
        if (error)
            *error = kTruncated;
        return false;
    }
    d.info.out_color_space = JCS_EXT_BGR;
    StripLayout layout;
    const Frame frame{QSize(int(d.info.image_width), int(d.info.image_height)), d.info.density_unit,
                      QSize(d.info.X_density, d.info.Y_density),
                      d.info.jpeg_color_space == JCS_CMYK || d.info.jpeg_color_space == JCS_YCCK};
    if (!begin(frame, layout))
        return false;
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

std::optional<HeaderFacts> headerFacts(const QString &path)
{
    HeaderProbe p;
    if (!readHeader(p, path))
        return std::nullopt;
    HeaderFacts facts;
    facts.dataEndsEarly = dataEndsEarly(p.info, p.file);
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

QString dataEndsEarlyRefusal()
{
    return kTruncated;
}

} // namespace platform::jpegstream
