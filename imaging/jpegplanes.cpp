#include "jpegplanes.h"

#include <algorithm>

namespace imaging::jpegplanes {

namespace {

// The loops are written so that the compiler turns them into vector instructions: each
// output sample is a function of a few inputs at fixed offsets. They are compiled twice,
// for the common instruction set and for AVX2, and the AVX2 ones run where they can.

inline void widenBetweenRowsLoop(const std::uint8_t *nearest, const std::uint8_t *next, int width,
                                 std::uint8_t *out, std::int16_t *sums)
{
    // Vertically 3/4 of the nearest row and 1/4 of the next, then horizontally 3/4 of the
    // nearer column and 1/4 of the further; the rounding alternates (+8, +7) so that it
    // does not drift one way. The first and last columns have no further column.
    for (int c = 0; c < width; ++c)
        sums[c] = std::int16_t(nearest[c] * 3 + next[c]);
    out[0] = std::uint8_t((sums[0] * 4 + 8) >> 4);
    for (int c = 0; c < width - 1; ++c) {
        out[2 * c + 1] = std::uint8_t((sums[c] * 3 + sums[c + 1] + 7) >> 4);
        out[2 * c + 2] = std::uint8_t((sums[c + 1] * 3 + sums[c] + 8) >> 4);
    }
    out[2 * width - 1] = std::uint8_t((sums[width - 1] * 4 + 7) >> 4);
}

inline void widenLoop(const std::uint8_t *row, int width, std::uint8_t *out)
{
    // 3/4 of the nearer sample and 1/4 of the further, rounding +1 and +2 in turn.
    out[0] = row[0];
    for (int c = 0; c < width - 1; ++c) {
        out[2 * c + 1] = std::uint8_t((row[c] * 3 + row[c + 1] + 2) >> 2);
        out[2 * c + 2] = std::uint8_t((row[c + 1] * 3 + row[c] + 1) >> 2);
    }
    out[2 * width - 1] = row[width - 1];
}

inline std::uint8_t clampSample(int value)
{
    return std::uint8_t(std::clamp(value, 0, 255));
}

inline void toBgrLoop(const std::uint8_t *luma, const std::uint8_t *blue, const std::uint8_t *red, int width,
                      std::uint8_t *bgr)
{
    // JFIF's conversion in 16-bit fixed point, each product rounded to the nearest
    // integer as libjpeg's tables hold them: R = Y + 1.402 Cr, G = Y - 0.34414 Cb -
    // 0.71414 Cr, B = Y + 1.772 Cb, with Cb and Cr centred on 128.
    constexpr int kHalf = 1 << 15;
    for (int x = 0; x < width; ++x) {
        const int y = luma[x];
        const int cb = blue[x] - 128;
        const int cr = red[x] - 128;
        bgr[3 * x] = clampSample(y + ((116130 * cb + kHalf) >> 16));
        bgr[3 * x + 1] = clampSample(y + ((-22554 * cb - 46802 * cr + kHalf) >> 16));
        bgr[3 * x + 2] = clampSample(y + ((91881 * cr + kHalf) >> 16));
    }
}

#if defined(__x86_64__) || defined(__i386__)
#define VERDALO_AVX2 __attribute__((target("avx2")))

VERDALO_AVX2 void widenBetweenRowsAvx2(const std::uint8_t *nearest, const std::uint8_t *next, int width,
                                       std::uint8_t *out, std::int16_t *sums)
{
    widenBetweenRowsLoop(nearest, next, width, out, sums);
}

VERDALO_AVX2 void widenAvx2(const std::uint8_t *row, int width, std::uint8_t *out)
{
    widenLoop(row, width, out);
}

VERDALO_AVX2 void toBgrAvx2(const std::uint8_t *luma, const std::uint8_t *blue, const std::uint8_t *red,
                            int width, std::uint8_t *bgr)
{
    toBgrLoop(luma, blue, red, width, bgr);
}

bool hasAvx2()
{
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}
#else
constexpr bool hasAvx2()
{
    return false;
}
#endif

} // namespace

bool fastHere()
{
    return hasAvx2();
}

void widenBetweenRows(const std::uint8_t *nearest, const std::uint8_t *next, int width, std::uint8_t *out,
                      std::int16_t *sums)
{
#if defined(__x86_64__) || defined(__i386__)
    if (hasAvx2())
        return widenBetweenRowsAvx2(nearest, next, width, out, sums);
#endif
    widenBetweenRowsLoop(nearest, next, width, out, sums);
}

void widen(const std::uint8_t *row, int width, std::uint8_t *out)
{
#if defined(__x86_64__) || defined(__i386__)
    if (hasAvx2())
        return widenAvx2(row, width, out);
#endif
    widenLoop(row, width, out);
}

void toBgr(const std::uint8_t *luma, const std::uint8_t *blue, const std::uint8_t *red, int width,
           std::uint8_t *bgr)
{
#if defined(__x86_64__) || defined(__i386__)
    if (hasAvx2())
        return toBgrAvx2(luma, blue, red, width, bgr);
#endif
    toBgrLoop(luma, blue, red, width, bgr);
}

} // namespace imaging::jpegplanes
