/*
 * Computes the size at which a picture fills a box with its proportions kept, multiplying before
 * dividing so that only the final quotient is rounded. A failed product or quotient travels up as
 * an empty optional through fitPicture to PictureFitting::fit, which stores a result only on
 * success.
 */
#include "picturefitting.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

std::optional<std::int32_t> product(std::int32_t a, std::int32_t b)
{
    // Widened before multiplying, since overflow in a signed 32-bit product would be undefined and
    // the range check would come too late.
    const std::int64_t p = std::int64_t(a) * b;
    if (p > std::numeric_limits<std::int32_t>::max() || p < std::numeric_limits<std::int32_t>::min())
        return std::nullopt;
    return std::int32_t(p);
}

// Rounds to the nearest whole number, halves to the even neighbour.
std::optional<int> roundedQuotient(std::int32_t numerator, std::int32_t denominator)
{
    const double q = double(numerator) / double(denominator);
    // A zero denominator gives NaN or infinity here, and converting either to int is undefined.
    if (!std::isfinite(q))
        return std::nullopt;
    const double r = std::nearbyint(q); // default rounding mode: to nearest, ties to even
    if (r > std::numeric_limits<int>::max() || r < std::numeric_limits<int>::min())
        return std::nullopt;
    return int(r);
}

} // namespace

std::optional<QSize> fitPicture(int naturalWidth, int naturalHeight, int boxWidth, int boxHeight)
{
    auto scaledBy = [](int box, int numerator, int denominator) -> std::optional<int> {
        const auto p = product(box, numerator);
        if (!p)
            return std::nullopt;
        return roundedQuotient(*p, denominator);
    };

    int fitWidth = 0;
    int fitHeight = 0;
    if (naturalWidth > naturalHeight) {
        fitWidth = boxWidth;
        const auto h = scaledBy(boxWidth, naturalHeight, naturalWidth);
        if (!h)
            return std::nullopt;
        fitHeight = *h;
    } else {
        fitHeight = boxHeight;
        const auto w = scaledBy(boxHeight, naturalWidth, naturalHeight);
        if (!w)
            return std::nullopt;
        fitWidth = *w;
    }
    // Only the wide branch can get here: 300 x 200 in a 400 x 200 box first gives 400 x 267, then
    // 300 x 200.
    if (fitHeight > boxHeight) {
        fitHeight = boxHeight;
        const auto w = scaledBy(boxHeight, naturalWidth, naturalHeight);
        if (!w)
            return std::nullopt;
        fitWidth = *w;
    }
    return QSize(fitWidth, fitHeight);
}

std::optional<QSize> PictureFitting::fit()
{
    const auto fit = fitPicture(naturalWidth, naturalHeight, boxWidth, boxHeight);
    if (fit) {
        fitWidth = fit->width();
        fitHeight = fit->height();
    }
    return fit;
}
