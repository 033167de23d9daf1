#pragma once

#include <QByteArray>
#include <QImage>

#include <memory>

class QIODevice;

/// Colours as a photo means them: the pixels of a picture that embeds an ICC profile
/// (Display P3, Adobe RGB …) are converted into sRGB, the colours that the screen, the
/// copies, the print and the export assume. Every decoder calls this after decoding.
namespace imaging::colourprofile {

/// How the bytes of a pixel lie in memory. A fourth byte (alpha or padding) is kept.
enum class PixelLayout { Bgr, Rgb, Bgra, Rgba };

/// Converts pixels from the colours of one ICC profile into sRGB. Made once per profile
/// and shared: `convert` may run on many threads at once.
class SrgbConversion {
public:
    virtual ~SrgbConversion() = default;
    /// Converts `count` pixels in place.
    virtual void convert(unsigned char *pixels, qsizetype count, PixelLayout layout) const = 0;
    /// Converts `rows` rows of `width` pixels, `pitch` bytes apart, in place.
    void convertRows(unsigned char *first, int rows, qsizetype pitch, int width, PixelLayout layout) const;
};

/// The conversion for the bytes of an ICC profile; null when there is nothing to do: no
/// profile, one that cannot be read or does not describe RGB pixels (ignored: the
/// picture is taken as sRGB), or one whose colours are sRGB's already. The result for
/// each profile is kept, so a photo with a profile seen before costs a lookup.
std::shared_ptr<const SrgbConversion> toSrgb(const QByteArray &iccProfile);

/// Converts a decoded picture into sRGB from the profile, leaving it without a colour
/// space, as a picture without a profile is (taken as sRGB everywhere); false,
/// with the picture untouched, when `toSrgb` has nothing to do (and for grey pictures,
/// whose profile would be a grey one).
bool convertToSrgb(QImage &image, const QByteArray &iccProfile);

/// The ICC profile that Qt's reader attached to a picture it decoded (JPEG, WebP,
/// TIFF …); empty when none, or when it is sRGB.
QByteArray profileOf(const QImage &image);

/// The ICC profile of a PNG file's iCCP chunk; empty when there is none or it cannot be
/// read (damaged, or larger than any real profile). A PNG's gamma chunk alone is no
/// profile.
QByteArray pngProfile(QIODevice &device);
QByteArray pngProfile(const QByteArray &png);
QByteArray pngProfileOfFile(const QString &path);

} // namespace imaging::colourprofile
