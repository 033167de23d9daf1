#pragma once

#include <QRect>

/// Twips, the unit of the program's window layouts: 1440 per inch.
namespace platform {

/// Twips in one pixel of a 96 dpi screen.
inline constexpr int kTwipsPerPixel = 15;

/// Twips to whole screen pixels, the nearest ones: no whole number of twips lies halfway
/// between two pixels, as 15 is odd.
constexpr int twipsToPixels(int twips)
{
    constexpr int below = kTwipsPerPixel / 2; // a remainder up to this rounds towards zero
    return (twips < 0 ? twips - below : twips + below) / kTwipsPerPixel;
}

/// A control's place and size, given in twips, in screen pixels.
constexpr QRect twipsRect(int left, int top, int width, int height)
{
    return QRect(twipsToPixels(left), twipsToPixels(top), twipsToPixels(width), twipsToPixels(height));
}

} // namespace platform
