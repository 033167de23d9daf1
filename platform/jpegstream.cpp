#include "jpegstream.h"

#include <csetjmp>
#include <cstdio>
#include <jerror.h>
#include <jpeglib.h>
#include <vector>

namespace platform::jpegstream {

namespace {

constexpr int kStripRows = 32;
constexpr long kMaxDecoderBytes = 640L * 1024 * 1024;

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
    // A file that ends early is filled with grey by libjpeg; here it is refused.
    auto *err = reinterpret_cast<ErrorManager *>(info->err);
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF)
        err->truncated = true;
}

} // namespace

namespace {

// All decoding state lives in the caller's frame, so nothing the jump back from libjpeg
// skips over holds a value that setjmp could not restore.
struct Decoder {
    jpeg_decompress_struct info{};
    ErrorManager err{};
    std::vector<unsigned char> strip;
    std::vector<JSAMPROW> pointers = std::vector<JSAMPROW>(kStripRows);
    bool created = false;
};

const QString kTruncated = QStringLiteral("画像が壊れています：ファイルが途中で切れています。");

bool play(Decoder &d, const QByteArray &bytes, const Begin &begin, const Rows &rows, QString *error)
{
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
    d.info.mem->max_memory_to_use = kMaxDecoderBytes;
    jpeg_mem_src(&d.info, reinterpret_cast<const unsigned char *>(bytes.constData()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&d.info, TRUE);
    d.info.out_color_space = JCS_EXT_BGR;
    if (!begin(QSize(int(d.info.image_width), int(d.info.image_height))))
        return false;
    jpeg_start_decompress(&d.info);
    const int stride = int(d.info.output_width) * 3;
    d.strip.resize(size_t(stride) * kStripRows);
    for (int i = 0; i < kStripRows; ++i)
        d.pointers[size_t(i)] = d.strip.data() + size_t(i) * size_t(stride);
    while (d.info.output_scanline < d.info.output_height) {
        const int first = int(d.info.output_scanline);
        int count = 0;
        while (count < kStripRows && d.info.output_scanline < d.info.output_height)
            count +=
                int(jpeg_read_scanlines(&d.info, d.pointers.data() + count, JDIMENSION(kStripRows - count)));
        if (d.err.truncated)
            break;
        if (!rows(first, count, d.strip.data(), stride))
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

bool decode(const QByteArray &bytes, const Begin &begin, const Rows &rows, QString *error)
{
    Decoder d;
    const bool ok = play(d, bytes, begin, rows, error);
    if (d.created)
        jpeg_destroy_decompress(&d.info);
    return ok;
}

} // namespace platform::jpegstream
