#pragma once

#include <cstdint>

// The last steps of decoding a colour JPEG, done outside libjpeg so that they can run on
// another thread while libjpeg goes on decoding: widening the chroma planes to the luma
// plane's size and turning Y, Cb, Cr into B, G, R. Each step gives exactly the bytes that
// libjpeg-turbo's own output gives (its "fancy", triangle-filter upsampling and its
// fixed-point colour conversion), so pictures decoded either way are the same.
namespace imaging::jpegplanes {

/// Whether this processor does these steps at least as fast as libjpeg-turbo does them
/// itself (they need AVX2 vector instructions); otherwise libjpeg should do them.
bool fastHere();

/// One row of a chroma plane stored at half the luma's width and height, widened to twice
/// its `width` samples (`width` > 2) into `out`: `nearest` is the chroma row that the luma
/// row lies in, `next` the next nearest one (the row above for an even luma row, the row
/// below for an odd one, the same row at the picture's top or bottom edge). `sums` holds
/// `width` values for the work.
void widenBetweenRows(const std::uint8_t *nearest, const std::uint8_t *next, int width, std::uint8_t *out,
                      std::int16_t *sums);

/// One row of a chroma plane stored at half the luma's width (full height), widened to
/// twice its `width` samples (`width` > 2) into `out`.
void widen(const std::uint8_t *row, int width, std::uint8_t *out);

/// `width` pixels of Y, Cb and Cr rows of the same width into B, G, R bytes.
void toBgr(const std::uint8_t *luma, const std::uint8_t *blue, const std::uint8_t *red, int width,
           std::uint8_t *bgr);

} // namespace imaging::jpegplanes
