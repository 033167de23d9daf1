#include "colourprofile.h"

#include <QBuffer>
#include <QColorSpace>
#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <lcms2.h>
#include <mutex>
#include <vector>
#include <zlib.h>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace imaging::colourprofile {

namespace {

// libpng refuses larger chunks too; no profile of an RGB picture comes near it.
constexpr qsizetype kMaxProfileBytes = 8 * 1024 * 1024;
// Profiles kept at once; a stream of pictures with ever new profiles cannot grow it.
constexpr int kMaxKeptProfiles = 64;

struct LayoutOffsets {
    int stride;
    int red;
    int green;
    int blue;
};

constexpr LayoutOffsets offsets(PixelLayout layout)
{
    switch (layout) {
    case PixelLayout::Bgr: return {3, 2, 1, 0};
    case PixelLayout::Rgb: return {3, 0, 1, 2};
    case PixelLayout::Bgra: return {4, 2, 1, 0};
    case PixelLayout::Rgba: return {4, 0, 1, 2};
    }
    return {3, 2, 1, 0};
}

/// Little CMS's own transforms: right for every kind of RGB profile (tables included),
/// and the reference that the faster matrix path below is checked against. Making a
/// transform takes a while (tens of milliseconds), so the one for B, G, R pixels is made
/// at once, for that check, and those for the other pixel layouts when they are first
/// needed: a profile that takes the matrix path never needs them.
class LcmsConversion final : public SrgbConversion {
public:
    ~LcmsConversion() override
    {
        for (cmsHTRANSFORM t : m_transforms)
            if (t)
                cmsDeleteTransform(t);
    }

    static std::unique_ptr<LcmsConversion> make(cmsContext context, const QByteArray &iccProfile,
                                                cmsHPROFILE source, cmsHPROFILE srgb)
    {
        auto conversion = std::unique_ptr<LcmsConversion>(new LcmsConversion(context, iccProfile));
        const auto bgr = size_t(PixelLayout::Bgr);
        std::call_once(conversion->m_made[bgr],
                       [&] { conversion->m_transforms[bgr] = conversion->transform(PixelLayout::Bgr, source, srgb); });
        if (!conversion->m_transforms[bgr])
            return nullptr;
        return conversion;
    }

    void convert(unsigned char *pixels, qsizetype count, PixelLayout layout) const override
    {
        const auto i = size_t(layout);
        std::call_once(m_made[i], [&] {
            const std::lock_guard lock(m_profileMutex);
            cmsHPROFILE source = cmsOpenProfileFromMemTHR(m_context, m_profile.constData(),
                                                          cmsUInt32Number(m_profile.size()));
            cmsHPROFILE srgb = cmsCreate_sRGBProfileTHR(m_context);
            if (source && srgb)
                m_transforms[i] = transform(layout, source, srgb);
            if (srgb)
                cmsCloseProfile(srgb);
            if (source)
                cmsCloseProfile(source);
        });
        const cmsHTRANSFORM t = m_transforms[i];
        if (!t)
            return; // cannot happen once the B, G, R transform was made; the colours stay as decoded
        const int stride = offsets(layout).stride;
        constexpr qsizetype kChunk = qsizetype(1) << 24;
        for (qsizetype done = 0; done < count; done += kChunk) {
            unsigned char *at = pixels + done * stride;
            cmsDoTransform(t, at, at, cmsUInt32Number(std::min(kChunk, count - done)));
        }
    }

private:
    LcmsConversion(cmsContext context, const QByteArray &iccProfile) : m_context(context), m_profile(iccProfile) {}

    cmsHTRANSFORM transform(PixelLayout layout, cmsHPROFILE source, cmsHPROFILE srgb) const
    {
        static constexpr std::array<cmsUInt32Number, 4> kFormats{TYPE_BGR_8, TYPE_RGB_8, TYPE_BGRA_8, TYPE_RGBA_8};
        const bool alpha = layout == PixelLayout::Bgra || layout == PixelLayout::Rgba;
        const cmsUInt32Number format = kFormats[size_t(layout)];
        // Without its one-pixel cache a transform may run on several threads at once.
        const cmsUInt32Number flags = cmsFLAGS_NOCACHE | cmsFLAGS_HIGHRESPRECALC | (alpha ? cmsFLAGS_COPY_ALPHA : 0);
        return cmsCreateTransformTHR(m_context, source, format, srgb, format, INTENT_PERCEPTUAL, flags);
    }

    cmsContext m_context;
    QByteArray m_profile;
    mutable std::mutex m_profileMutex; ///< profiles opened for a transform are not shared between threads
    mutable std::array<std::once_flag, 4> m_made;
    mutable std::array<cmsHTRANSFORM, 4> m_transforms{};
};

/// The common profiles (Display P3, Adobe RGB, ProPhoto …) are a tone curve per channel
/// and a matrix: linear light from a table, the matrix into sRGB's primaries in fixed
/// point, sRGB's curve from a table. Each input channel's value looks up its part of all
/// three outputs at once (the curve times the matrix's column), so a pixel costs three
/// lookups and two additions of four numbers. Several times faster than the general
/// transform, which matters for a phone's 24-megapixel photo.
class MatrixConversion final : public SrgbConversion {
public:
    static constexpr int kLinearBits = 14; // linear light 0 .. 1 as 0 .. 16384
    static constexpr int kMatrixBits = 12;

    static std::unique_ptr<MatrixConversion> make(cmsHPROFILE source, cmsHPROFILE srgb)
    {
        const auto matrix = [](cmsHPROFILE p, std::array<std::array<double, 3>, 3> &m) {
            const std::array<cmsTagSignature, 3> tags{cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                                      cmsSigBlueColorantTag};
            for (int c = 0; c < 3; ++c) {
                const auto *xyz = static_cast<const cmsCIEXYZ *>(cmsReadTag(p, tags[size_t(c)]));
                if (!xyz)
                    return false;
                m[0][size_t(c)] = xyz->X;
                m[1][size_t(c)] = xyz->Y;
                m[2][size_t(c)] = xyz->Z;
            }
            return true;
        };
        std::array<std::array<double, 3>, 3> from{};
        std::array<std::array<double, 3>, 3> to{};
        if (!matrix(source, from) || !matrix(srgb, to))
            return nullptr;
        std::array<std::array<double, 3>, 3> inverse{};
        if (!invert(to, inverse))
            return nullptr;
        auto conversion = std::unique_ptr<MatrixConversion>(new MatrixConversion);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                double sum = 0;
                for (int k = 0; k < 3; ++k)
                    sum += inverse[size_t(r)][size_t(k)] * from[size_t(k)][size_t(c)];
                // Beyond this the fixed-point sums could overflow; the general transform
                // takes such a profile.
                if (!std::isfinite(sum) || std::abs(sum) >= 7.9)
                    return nullptr;
                conversion->m_matrix[size_t(r * 3 + c)] = int32_t(std::lround(sum * (1 << kMatrixBits)));
            }
        const std::array<cmsTagSignature, 3> curves{cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
        for (int c = 0; c < 3; ++c) {
            const auto *curve = static_cast<const cmsToneCurve *>(cmsReadTag(source, curves[size_t(c)]));
            if (!curve)
                return nullptr;
            for (int v = 0; v < 256; ++v) {
                const float linear = std::clamp(cmsEvalToneCurveFloat(curve, float(v) / 255.0f), 0.0f, 1.0f);
                const int32_t fixed = int32_t(std::lround(linear * (1 << kLinearBits)));
                Contribution &part = conversion->m_columns[size_t(c)][size_t(v)];
                for (int out = 0; out < 3; ++out)
                    part.to[out] = conversion->m_matrix[size_t(out * 3 + c)] * fixed;
            }
        }
        for (int i = 0; i <= (1 << kLinearBits); ++i) {
            const double linear = double(i) / (1 << kLinearBits);
            const double encoded =
                linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
            conversion->m_encode[size_t(i)] = uint8_t(std::clamp(std::lround(encoded * 255.0), 0L, 255L));
        }
        return conversion;
    }

    void convert(unsigned char *pixels, qsizetype count, PixelLayout layout) const override
    {
        switch (layout) {
        case PixelLayout::Bgr: run<3, 2, 1, 0>(pixels, count); break;
        case PixelLayout::Rgb: run<3, 0, 1, 2>(pixels, count); break;
        case PixelLayout::Bgra: run<4, 2, 1, 0>(pixels, count); break;
        case PixelLayout::Rgba: run<4, 0, 1, 2>(pixels, count); break;
        }
    }

private:
    MatrixConversion() = default;

    static bool invert(const std::array<std::array<double, 3>, 3> &m,
                       std::array<std::array<double, 3>, 3> &out)
    {
        const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
        if (!std::isfinite(det) || std::abs(det) < 1e-9)
            return false;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                // The cofactor of (c, r), transposed.
                const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
                out[size_t(r)][size_t(c)] = (m[size_t(r1)][size_t(c1)] * m[size_t(r2)][size_t(c2)] -
                                             m[size_t(r1)][size_t(c2)] * m[size_t(r2)][size_t(c1)]) /
                                            det;
            }
        return true;
    }

    template <int Stride, int R, int G, int B> void run(unsigned char *p, qsizetype count) const
    {
        const Contribution *fromRed = m_columns[0].data();
        const Contribution *fromGreen = m_columns[1].data();
        const Contribution *fromBlue = m_columns[2].data();
        const uint8_t *encode = m_encode.data();
        constexpr int32_t kHalf = 1 << (kMatrixBits - 1);
        constexpr int32_t kTop = 1 << kLinearBits;
#if defined(__SSE2__) && defined(__x86_64__)
        const __m128i half = _mm_set1_epi32(kHalf);
        const __m128i zero = _mm_setzero_si128();
        const __m128i top = _mm_set1_epi16(kTop);
        const auto part = [](const Contribution &c) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i *>(c.to));
        };
        for (qsizetype i = 0; i < count; ++i, p += Stride) {
            __m128i sum = _mm_add_epi32(_mm_add_epi32(part(fromRed[p[R]]), part(fromGreen[p[G]])),
                                        part(fromBlue[p[B]]));
            sum = _mm_srai_epi32(_mm_add_epi32(sum, half), kMatrixBits);
            // To 16 bits (saturating), then into 0 .. kTop: the three linear values.
            const __m128i linear = _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(sum, sum), zero), top);
            const auto lanes = quint64(_mm_cvtsi128_si64(linear));
            p[R] = encode[lanes & 0xFFFF];
            p[G] = encode[(lanes >> 16) & 0xFFFF];
            p[B] = encode[(lanes >> 32) & 0xFFFF];
        }
#else
        const auto out = [&](int k, const Contribution &r, const Contribution &g, const Contribution &b) {
            return encode[std::clamp((r.to[k] + g.to[k] + b.to[k] + kHalf) >> kMatrixBits, 0, kTop)];
        };
        for (qsizetype i = 0; i < count; ++i, p += Stride) {
            const Contribution &r = fromRed[p[R]];
            const Contribution &g = fromGreen[p[G]];
            const Contribution &b = fromBlue[p[B]];
            const uint8_t red = out(0, r, g, b);
            const uint8_t green = out(1, r, g, b);
            p[B] = out(2, r, g, b);
            p[R] = red;
            p[G] = green;
        }
#endif
    }

    // One input channel's value as its part of the three outputs: the matrix's column
    // times the value's linear light, in fixed point; the fourth number pads to 16 bytes.
    struct alignas(16) Contribution {
        int32_t to[4];
    };
    std::array<std::array<Contribution, 256>, 3> m_columns{};
    std::array<int32_t, 9> m_matrix{};
    std::array<uint8_t, (1 << kLinearBits) + 1> m_encode{};
};

// Colours that show what a conversion does: a grid through the cube, the greys and a
// ramp of each primary, as B, G, R bytes.
std::vector<unsigned char> probeColours()
{
    std::vector<unsigned char> colours;
    const auto add = [&](int r, int g, int b) {
        colours.push_back(uchar(b));
        colours.push_back(uchar(g));
        colours.push_back(uchar(r));
    };
    for (int r = 0; r <= 256; r += 16)
        for (int g = 0; g <= 256; g += 16)
            for (int b = 0; b <= 256; b += 16)
                add(std::min(r, 255), std::min(g, 255), std::min(b, 255));
    for (int v = 0; v < 256; ++v) {
        add(v, v, v);
        add(v, 0, 0);
        add(0, v, 0);
        add(0, 0, v);
    }
    return colours;
}

int largestDifference(const std::vector<unsigned char> &a, const std::vector<unsigned char> &b)
{
    int largest = 0;
    for (size_t i = 0; i < a.size(); ++i)
        largest = std::max(largest, std::abs(int(a[i]) - int(b[i])));
    return largest;
}

void ignoreErrors(cmsContext, cmsUInt32Number, const char *) {}

class ProfileCache {
public:
    ProfileCache() : m_context(cmsCreateContext(nullptr, nullptr))
    {
        // A damaged profile is ignored, not reported.
        cmsSetLogErrorHandlerTHR(m_context, ignoreErrors);
    }

    std::shared_ptr<const SrgbConversion> conversion(const QByteArray &iccProfile)
    {
        const QByteArray key = QCryptographicHash::hash(iccProfile, QCryptographicHash::Sha256);
        const std::lock_guard lock(m_mutex);
        if (const auto found = m_kept.constFind(key); found != m_kept.constEnd())
            return found.value();
        if (m_kept.size() >= kMaxKeptProfiles)
            m_kept.clear();
        auto made = make(iccProfile);
        m_kept.insert(key, made);
        return made;
    }

private:
    std::shared_ptr<const SrgbConversion> make(const QByteArray &iccProfile)
    {
        if (iccProfile.size() < 132 || iccProfile.size() > kMaxProfileBytes)
            return nullptr;
        cmsHPROFILE source =
            cmsOpenProfileFromMemTHR(m_context, iccProfile.constData(), cmsUInt32Number(iccProfile.size()));
        if (!source)
            return nullptr;
        std::shared_ptr<const SrgbConversion> result;
        const cmsProfileClassSignature kind = cmsGetDeviceClass(source);
        if (cmsGetColorSpace(source) == cmsSigRgbData &&
            (kind == cmsSigInputClass || kind == cmsSigDisplayClass || kind == cmsSigColorSpaceClass)) {
            cmsHPROFILE srgb = cmsCreate_sRGBProfileTHR(m_context);
            result = choose(iccProfile, source, srgb);
            cmsCloseProfile(srgb);
        }
        cmsCloseProfile(source);
        return result;
    }

    std::shared_ptr<const SrgbConversion> choose(const QByteArray &iccProfile, cmsHPROFILE source, cmsHPROFILE srgb)
    {
        std::shared_ptr<const SrgbConversion> general = LcmsConversion::make(m_context, iccProfile, source, srgb);
        if (!general)
            return nullptr;
        const std::vector<unsigned char> probe = probeColours();
        const qsizetype count = qsizetype(probe.size() / 3);
        std::vector<unsigned char> reference = probe;
        general->convert(reference.data(), count, PixelLayout::Bgr);
        // sRGB under another name (there are many sRGB profiles): no work at all, so the
        // picture stays exactly as it was decoded.
        if (largestDifference(probe, reference) <= 1)
            return nullptr;
        if (cmsIsMatrixShaper(source) && !cmsIsCLUT(source, INTENT_PERCEPTUAL, LCMS_USED_AS_INPUT)) {
            std::shared_ptr<const SrgbConversion> fast = MatrixConversion::make(source, srgb);
            if (fast) {
                std::vector<unsigned char> quick = probe;
                fast->convert(quick.data(), count, PixelLayout::Bgr);
                if (largestDifference(quick, reference) <= 1)
                    return fast;
            }
        }
        return general;
    }

    cmsContext m_context;
    std::mutex m_mutex;
    QHash<QByteArray, std::shared_ptr<const SrgbConversion>> m_kept;
};

ProfileCache &cache()
{
    static ProfileCache kept;
    return kept;
}

QByteArray inflated(const char *data, qsizetype size)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return {};
    QByteArray out;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
    stream.avail_in = uInt(size);
    int status = Z_OK;
    while (status == Z_OK) {
        const qsizetype had = out.size();
        if (had >= kMaxProfileBytes) {
            out.clear();
            break;
        }
        out.resize(std::min(kMaxProfileBytes, had + 64 * 1024));
        stream.next_out = reinterpret_cast<Bytef *>(out.data() + had);
        stream.avail_out = uInt(out.size() - had);
        status = inflate(&stream, Z_NO_FLUSH);
        out.resize(qsizetype(stream.total_out));
    }
    inflateEnd(&stream);
    return status == Z_STREAM_END ? out : QByteArray();
}

} // namespace

void SrgbConversion::convertRows(unsigned char *first, int rows, qsizetype pitch, int width,
                                 PixelLayout layout) const
{
    for (int y = 0; y < rows; ++y)
        convert(first + pitch * y, width, layout);
}

std::shared_ptr<const SrgbConversion> toSrgb(const QByteArray &iccProfile)
{
    if (iccProfile.isEmpty())
        return nullptr;
    return cache().conversion(iccProfile);
}

bool convertToSrgb(QImage &image, const QByteArray &iccProfile)
{
    const QImage::Format format = image.format();
    if (image.isNull() || format == QImage::Format_Grayscale8 || format == QImage::Format_Grayscale16 ||
        format == QImage::Format_Alpha8)
        return false;
    const std::shared_ptr<const SrgbConversion> conversion = toSrgb(iccProfile);
    if (!conversion)
        return false;
    if (image.colorCount() > 0) { // a palette: its colours are converted
        QList<QRgb> table = image.colorTable();
        std::vector<unsigned char> rgb;
        for (const QRgb c : table)
            rgb.insert(rgb.end(), {uchar(qRed(c)), uchar(qGreen(c)), uchar(qBlue(c))});
        conversion->convert(rgb.data(), table.size(), PixelLayout::Rgb);
        for (qsizetype i = 0; i < table.size(); ++i)
            table[i] =
                qRgba(rgb[size_t(i * 3)], rgb[size_t(i * 3 + 1)], rgb[size_t(i * 3 + 2)], qAlpha(table[i]));
        image.setColorTable(table);
    } else if (format == QImage::Format_RGB888) {
        conversion->convertRows(image.bits(), image.height(), image.bytesPerLine(), image.width(),
                                PixelLayout::Rgb);
    } else {
        // 32-bit pixels with straight alpha: B, G, R, A in memory on little-endian machines.
        constexpr bool little = Q_BYTE_ORDER == Q_LITTLE_ENDIAN;
        const bool alpha = image.hasAlphaChannel();
        const QImage::Format wanted = little ? (alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32)
                                             : (alpha ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888);
        if (format != wanted)
            image = image.convertToFormat(wanted);
        if (image.isNull())
            return false;
        conversion->convertRows(image.bits(), image.height(), image.bytesPerLine(), image.width(),
                                little ? PixelLayout::Bgra : PixelLayout::Rgba);
    }
    // Like a picture decoded without a profile, which the program takes as sRGB.
    image.setColorSpace(QColorSpace());
    return true;
}

QByteArray profileOf(const QImage &image)
{
    const QColorSpace space = image.colorSpace();
    if (!space.isValid() || space == QColorSpace(QColorSpace::SRgb))
        return {};
    return space.iccProfile();
}

QByteArray pngProfile(QIODevice &device)
{
    if (device.read(8) != QByteArray("\x89PNG\r\n\x1a\n", 8))
        return {};
    // The profile comes before the picture data; chunks are bounded so that a file of
    // empty chunks cannot keep the reader busy.
    for (int chunk = 0; chunk < 10000; ++chunk) {
        const QByteArray head = device.read(8);
        if (head.size() < 8)
            return {};
        const quint32 length = qFromBigEndian<quint32>(head.constData());
        const QByteArray type = head.mid(4, 4);
        if (type == "IDAT" || type == "IEND" || length > quint32(kMaxProfileBytes))
            return {};
        if (type != "iCCP") {
            if (device.isSequential() ? device.skip(qint64(length) + 4) != qint64(length) + 4
                                      : !device.seek(device.pos() + qint64(length) + 4))
                return {};
            continue;
        }
        const QByteArray data = device.read(length);
        const QByteArray crc = device.read(4);
        if (data.size() != qsizetype(length) || crc.size() != 4)
            return {};
        uLong sum = crc32(0L, reinterpret_cast<const Bytef *>(type.constData()), 4);
        sum = crc32(sum, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size()));
        if (quint32(sum) != qFromBigEndian<quint32>(crc.constData()))
            return {};
        // A name of 1 to 79 bytes, its end, the compression method (0: zlib), the profile.
        const qsizetype end = data.indexOf('\0');
        if (end < 1 || end > 79 || end + 2 > data.size() || data[end + 1] != 0)
            return {};
        return inflated(data.constData() + end + 2, data.size() - end - 2);
    }
    return {};
}

QByteArray pngProfile(const QByteArray &png)
{
    QBuffer buffer;
    buffer.setData(png);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    return pngProfile(buffer);
}

QByteArray pngProfileOfFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return pngProfile(file);
}

} // namespace imaging::colourprofile
