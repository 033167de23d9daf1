/*
 * Turns a picture file into a JPEG by the cheapest route that can take it. SavetoJPEG calls
 * convert, which tries convertPlainBmp, then convertJpeg for sources that start as a JPEG does,
 * then the general picture reader with convertImage. The first two return an empty optional to
 * pass the source on, while a code, even a failure, ends the conversion. All three routes meet in
 * compress, which encodes into memory before writeJpeg opens the target, so a picture that fails
 * to encode leaves the old file alone.
 */
#include "savejpg.h"

#include "platform/dialogs.h"
#include "platform/picturefile.h"
#include "platform/savefile.h"
#include "platform/writtenfiles.h"

#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QSaveFile>

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <vector>
#include <turbojpeg.h>

namespace SaveJPG {

namespace {

// JPEG frames hold at most 65535 pixels a side.
constexpr qint64 kJpegMaxSide = 65535;

struct TjDestroyer {
    void operator()(void *handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjDestroyer>;

struct TjFreer {
    void operator()(unsigned char *buffer) const { tjFree(buffer); }
};
using TjBuffer = std::unique_ptr<unsigned char, TjFreer>;

// Needs four bytes at `at`; the caller checks the length. Going through quint8 stops a byte of
// 0x80 or more from sign-extending over the others. Hex bytes 36 00 00 00 give 54.
quint32 le32(const QByteArray &b, int at)
{
    return quint32(quint8(b[at])) | quint32(quint8(b[at + 1])) << 8 | quint32(quint8(b[at + 2])) << 16 |
           quint32(quint8(b[at + 3])) << 24;
}

quint16 le16(const QByteArray &b, int at)
{
    return quint16(quint8(b[at]) | quint8(b[at + 1]) << 8);
}

struct BmpHeader {
    quint32 offset = 0;
    quint32 headerSize = 0;
    qint64 width = 0;
    qint64 height = 0; ///< negative for pictures stored top-down
    int bitCount = 0;
    quint32 compression = 0;
};

// The header size picks the field layout: the 12-byte form has 16-bit sides and no compression
// field, so compression stays 0; any other size is read in the 40-byte layout.
std::optional<BmpHeader> bmpHeader(const QByteArray &head)
{
    // 14 bytes of file header and the 12-byte info header make 26.
    if (head.size() < 26 || !head.startsWith("BM"))
        return std::nullopt;
    BmpHeader h;
    h.offset = le32(head, 10);
    h.headerSize = le32(head, 14);
    if (h.headerSize == 12) {
        h.width = le16(head, 18);
        h.height = le16(head, 20);
        h.bitCount = le16(head, 24);
        return h;
    }
    if (head.size() < 34)
        return std::nullopt;
    // The cast to qint32 comes before the widening: hex FF FF FF FF must become -1, not
    // 4294967295.
    h.width = qint32(le32(head, 18));
    h.height = qint32(le32(head, 22));
    h.bitCount = le16(head, 28);
    h.compression = le32(head, 30);
    return h;
}

// A BMP whose header asks for a coding that no reader here decodes: embedded JPEG or
// PNG data, OS/2 Huffman or RLE24 coding, or an unusual depth.
bool bmpUnsupported(const BmpHeader &h)
{
    // Codes 3 and 4 mean other codings under an OS/2 2.x header than under a Windows one, where 3
    // stands for bit masks, so the header size is looked at first.
    const bool os2v2 = h.headerSize == 16 || h.headerSize == 64;
    if (os2v2 && (h.compression == 3 || h.compression == 4))
        return true;
    if (h.compression == 4 || h.compression == 5 || h.compression > 6)
        return true;
    static const int depths[] = {1, 4, 8, 16, 24, 32};
    return std::find(std::begin(depths), std::end(depths), h.bitCount) == std::end(depths);
}

// Formats that are recognised by their first bytes but that no decoder here reads.
bool recognisedButUnsupported(const QByteArray &head)
{
    if (const auto bmp = bmpHeader(head))
        return bmpUnsupported(*bmp);
    // Photoshop, JPEG 2000, JPEG XL (bare and boxed). The box signatures are twelve
    // bytes each: a box length of 12, the box type, and CR LF 0x87 LF.
    static const QByteArray jpeg2000("\x00\x00\x00\x0cjP  \r\n\x87\n", 12);
    static const QByteArray jpegXlBox("\x00\x00\x00\x0cJXL \r\n\x87\n", 12);
    if (head.startsWith("8BPS") || head.startsWith(jpeg2000) || head.startsWith("\xff\x0a") ||
        head.startsWith(jpegXlBox))
        return true;
    if (head.size() >= 12 && head.mid(4, 4) == "ftyp") {
        const QByteArray brand = head.mid(8, 4);
        return brand == "heic" || brand == "heix" || brand == "avif" || brand == "mif1";
    }
    // TIFF depends on an installed Qt plugin, so it counts as unsupported only when Qt does not
    // list the format.
    if (head.startsWith("II*") || head.startsWith(QByteArray("MM\x00*", 4)))
        return !QImageReader::supportedImageFormats().contains("tiff");
    return false;
}

// The side checks come first and short-circuit, so the product is at most 65535 * 65535 and cannot
// overflow 64 bits.
bool tooLarge(qint64 width, qint64 height)
{
    return width > kJpegMaxSide || height > kJpegMaxSide || width * height > platform::kMaxPicturePixels;
}

// The target is replaced only at the commit; an early return destroys the QSaveFile uncommitted,
// which drops what was written.
int writeJpeg(const QString &target, const unsigned char *jpeg, unsigned long size, QString *error)
{
    QSaveFile file(target);
    if (!platform::openForWriting(file)) {
        if (error)
            *error = platform::openFailure(file);
        return WriteError;
    }
    if (file.write(reinterpret_cast<const char *>(jpeg), qint64(size)) != qint64(size)) {
        if (error)
            *error = platform::writeFailure(file);
        return WriteError;
    }
    return platform::commitSave(file, error) ? Converted : WriteError;
}

int compress(const unsigned char *pixels, int width, int pitch, int height, int pixelFormat, int flags,
             int quality, const QString &target, QString *error)
{
    TjHandle handle(tjInitCompress());
    if (!handle)
        return ResourceError;
    unsigned char *out = nullptr;
    unsigned long outSize = 0;
    const int rc = tjCompress2(handle.get(), pixels, width, pitch, height, pixelFormat, &out, &outSize,
                               TJSAMP_420, quality, flags);
    // Takes the buffer before rc is checked, so that a failed call frees it too. It came from
    // tjCompress2 and must go back through tjFree.
    TjBuffer owned(out);
    if (rc != 0)
        return ResourceError;
    return writeJpeg(target, out, outSize, error);
}

// Uncompressed 24- and 32-bit BMP files (every temporary copy) go straight from the
// mapped file to the encoder: no decoding, no copy of the pixels.
std::optional<int> convertPlainBmp(QFile &file, const QByteArray &head, int quality, const QString &target,
                                   QString *error)
{
    const auto h = bmpHeader(head);
    if (!h || h->headerSize < 40 || h->compression != 0 || (h->bitCount != 24 && h->bitCount != 32) ||
        h->width <= 0 || h->height == 0)
        return std::nullopt;
    const qint64 height = std::abs(h->height);
    if (tooLarge(h->width, height))
        return ResourceError;
    // Rows are padded to 4 bytes: 5 pixels at 24 bits are 120 bits, and (120 + 31) / 32 * 4 = 16
    // bytes.
    const qint64 rowBytes = (h->width * h->bitCount + 31) / 32 * 4;
    if (file.size() < qint64(h->offset) + rowBytes * height)
        return std::nullopt; // damaged: the general reader decides
    const uchar *data = file.map(h->offset, rowBytes * height);
    if (!data)
        return std::nullopt;
    const int format = h->bitCount == 24 ? TJPF_BGR : TJPF_BGRX;
    // A positive height means the bottom row is stored first; the flag makes the encoder take the
    // rows in reverse, with no flipped copy.
    const int flags = h->height > 0 ? TJFLAG_BOTTOMUP : 0;
    const int code =
        compress(data, int(h->width), int(rowBytes), int(height), format, flags, quality, target, error);
    // The mapping has to last until compress returns, because the encoder reads straight from it.
    file.unmap(const_cast<uchar *>(data));
    return code;
}

// JPEG sources without an orientation tag decode faster through libjpeg-turbo itself.
std::optional<int> convertJpeg(const QString &source, QFile &file, int quality, const QString &target,
                               QString *error)
{
    {
        // tjDecompress2 would ignore the orientation tag, so a picture that needs turning is
        // passed on to the general reader.
        QImageReader reader(source);
        reader.setAutoTransform(true);
        if (reader.transformation() != QImageIOHandler::TransformationNone)
            return std::nullopt;
    }
    const QByteArray jpeg = file.readAll();
    TjHandle handle(tjInitDecompress());
    if (!handle)
        return ResourceError;
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    auto *bytes = reinterpret_cast<unsigned char *>(const_cast<char *>(jpeg.constData()));
    if (tjDecompressHeader3(handle.get(), bytes, jpeg.size(), &width, &height, &subsampling, &colourspace) !=
        0)
        return std::nullopt;
    // Checked before the buffer is sized from header values: a claim of 65535 x 65535 would ask
    // for about 12.9 GB at 3 bytes a pixel.
    if (tooLarge(width, height))
        return ResourceError;
    std::vector<unsigned char> pixels(size_t(width) * size_t(height) * 3);
    if (tjDecompress2(handle.get(), bytes, jpeg.size(), pixels.data(), width, width * 3, height, TJPF_RGB,
                      0) != 0)
        return std::nullopt; // damaged or unusual: the general reader decides
    return compress(pixels.data(), width, width * 3, height, TJPF_RGB, 0, quality, target, error);
}

int convertImage(const QImage &image, int quality, const QString &target, QString *error)
{
    QImage rgb;
    if (image.hasAlphaChannel()) { // transparent areas on white, as the temporary copies have them
        rgb = QImage(image.size(), QImage::Format_RGB32);
        if (rgb.isNull())
            return ResourceError;
        rgb.fill(Qt::white);
        QPainter painter(&rgb);
        painter.drawImage(0, 0, image);
    } else {
        rgb = image.convertToFormat(QImage::Format_RGB32);
        if (rgb.isNull())
            return ResourceError;
    }
    // Format_RGB32 is a 32-bit word 0xffRRGGBB, so its bytes in memory are B, G, R, X on
    // little-endian machines and X, R, G, B on big-endian ones.
    const int format = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? TJPF_BGRX : TJPF_XRGB;
    return compress(rgb.constBits(), rgb.width(), int(rgb.bytesPerLine()), rgb.height(), format, 0, quality,
                    target, error);
}

int convert(const QString &source, const QString &target, int quality, QString *error)
{
    QFile file(source);
    if (source.isEmpty() || !file.open(QIODevice::ReadOnly))
        return ReadError;
    const QByteArray head = file.read(64);
    // convertJpeg reads on from the current position, so the probed bytes must be given back.
    file.seek(0);
    if (head.isEmpty())
        return ReadError;
    if (const auto code = convertPlainBmp(file, head, quality, target, error))
        return *code;
    if (head.startsWith("\xff\xd8\xff"))
        if (const auto code = convertJpeg(source, file, quality, target, error))
            return *code;
    file.close();

    // Refuses an oversized picture before it is decoded; when the size cannot be told, the load
    // itself decides.
    const QSize size = platform::pictureSize(source);
    if (size.isValid() && tooLarge(size.width(), size.height()))
        return ResourceError;
    const platform::PictureLoad load = platform::loadPicture(source);
    // The signature check only explains a failed load; a format that loads is never refused by it.
    if (!load.ok())
        return recognisedButUnsupported(head) ? FormatError : ReadError;
    return convertImage(load.image, quality, target, error);
}

} // namespace

// Quality is clamped, so 0 becomes 1 and 150 becomes 100. A failed allocation, such as the pixel
// vector in convertJpeg, comes back as ResourceError instead of an exception.
int SavetoJPEG(const QString &source, const QString &target, int quality, QString *error)
{
    try {
        return convert(source, target, std::clamp(quality, 1, 100), error);
    } catch (const std::bad_alloc &) {
        return ResourceError;
    }
}

QString codeMessage(int code)
{
    switch (code) {
    case ReadError: return QStringLiteral("BMP読み込みエラー（saveJPG）");
    case WriteError: return QStringLiteral("JPG書き込みエラー（saveJPG）");
    case FormatError: return QStringLiteral("ファイルフォーマットエラー（saveJPG）");
    case ResourceError: return QStringLiteral("スタックオーバーフロー（saveJPG）");
    default: return {};
    }
}

void ConvertToJpeg(platform::UserDialogs &dialogs, const QString &bmpPath, const QString &jpgPath)
{
    if (const QString text = codeMessage(SavetoJPEG(bmpPath, jpgPath)); !text.isEmpty())
        dialogs.message(text);
}

} // namespace SaveJPG
