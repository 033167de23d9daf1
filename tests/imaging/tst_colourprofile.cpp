// Colours as a photo means them: pixels of pictures with an embedded ICC profile are
// converted into sRGB on every path that reads them, sRGB and damaged profiles change
// nothing, and profiles are found in JPEG markers and PNG chunks.
#include "iccprofile.h"
#include "testutils.h"

#include "imaging/colourprofile.h"
#include "imaging/jpegfile.h"
#include "imaging/jpegstream.h"
#include "imaging/picturefile.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <lcms2.h>
#include <thread>
#include <vector>
#include <zlib.h>

using namespace imaging;
using colourprofile::PixelLayout;

// Lets PixelLayout be stored in a QTest data column and fetched again, as
// swappedProfileInEveryLayout does.
Q_DECLARE_METATYPE(PixelLayout)

namespace {

// Takes over the handle: it is closed here, so callers pass a newly made profile and must neither
// use nor close it afterwards.
QByteArray savedProfile(cmsHPROFILE profile)
{
    cmsUInt32Number size = 0;
    // Little CMS is called twice: with a null buffer it only reports the size needed, and the
    // second call fills a buffer of that size.
    cmsSaveProfileToMem(profile, nullptr, &size);
    QByteArray bytes(qsizetype(size), '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// An sRGB profile written by Little CMS. Qt writes its own with different bytes, so sRGB has to be
// recognised by what a profile describes and not by comparing bytes with a single known file.
QByteArray lcmsSrgb()
{
    return savedProfile(cmsCreate_sRGBProfile());
}

// With this profile pure red has to become pure green. A conversion that is skipped or done twice
// is therefore off by 255 in two channels and cannot hide within the small tolerances of the
// tests.
QByteArray swappedProfile()
{
    return testutils::fileBytes(testutils::testData("colour/SwappedRedAndGreen.icc"));
}

// Used as a profile that must convert, and also as raw material: the tests cut it, scramble it and
// split it over several markers.
QByteArray adobeProfile()
{
    return testutils::fileBytes(testutils::testData("colour/AdobeRGB1998.icc"));
}

// Wide primaries with a gamma 1.8 curve, as ProPhoto RGB has them.
QByteArray prophotoProfile()
{
    const cmsCIExyY white{0.3457, 0.3585, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.7347, 0.2653, 1.0}, {0.1596, 0.8404, 1.0}, {0.0366, 0.0001, 1.0}};
    cmsToneCurve *gamma = cmsBuildGamma(nullptr, 1.8);
    // All three entries point to the same curve, so it is freed once, and only after the profile
    // has been created and saved.
    cmsToneCurve *curves[3] = {gamma, gamma, gamma};
    const QByteArray bytes = savedProfile(cmsCreateRGBProfile(&white, &primaries, curves));
    cmsFreeToneCurve(gamma);
    return bytes;
}

// Display P3 described by a table (A2B0) instead of curves and a matrix, as profiles
// of scanners and cameras often are: only the general transform reads it.
QByteArray tableProfile()
{
    cmsHPROFILE p3 = cmsOpenProfileFromMem(testutils::displayP3Profile().constData(),
                                           cmsUInt32Number(testutils::displayP3Profile().size()));
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    // Both sides use 16 bits per channel, because the sampler below hands over and takes back
    // 16-bit values.
    cmsHTRANSFORM toLab =
        cmsCreateTransform(p3, TYPE_RGB_16, lab, TYPE_Lab_16, INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsHPROFILE table = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(table, 4.3);
    // A placeholder starts without a description of itself, so class, colour space and connection
    // space are set by hand. RGB in and Lab out must agree with the three inputs and three outputs
    // of the pipeline.
    cmsSetDeviceClass(table, cmsSigInputClass);
    cmsSetColorSpace(table, cmsSigRgbData);
    cmsSetPCS(table, cmsSigLabData);
    cmsWriteTag(table, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsPipeline *pipeline = cmsPipelineAlloc(nullptr, 3, 3);
    // 17 grid points per channel make 17 x 17 x 17 = 4913 table entries, and the sampler below is
    // called for each of them.
    cmsStage *clut = cmsStageAllocCLut16bit(nullptr, 17, 3, 3, nullptr);
    cmsStageSampleCLut16bit(
        clut,
        [](const cmsUInt16Number in[], cmsUInt16Number out[], void *cargo) -> cmsInt32Number {
            // The cargo is toLab, handed over as the argument after the lambda. The lambda
            // captures nothing because Little CMS takes a plain function pointer.
            cmsDoTransform(static_cast<cmsHTRANSFORM>(cargo), in, out, 1);
            return TRUE;
        },
        toLab, 0);
    // Curves (here none) on either side of the table, as the tag's type holds them.
    cmsPipelineInsertStage(pipeline, cmsAT_BEGIN, clut);
    // Inserted at the beginning after the table was, so it ends up in front of it: curves, table,
    // curves. Null curves mean identity, so the table alone decides the colours.
    cmsPipelineInsertStage(pipeline, cmsAT_BEGIN, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsWriteTag(table, cmsSigAToB0Tag, pipeline);
    // The tag keeps its own copy of the pipeline, so this one can go. Its stages belong to it and
    // are freed with it.
    cmsPipelineFree(pipeline);
    cmsDeleteTransform(toLab);
    cmsCloseProfile(lab);
    cmsCloseProfile(p3);
    // Only `table` is still open here, and savedProfile closes it.
    return savedProfile(table);
}

// Tests that compare colours after a round trip through JPEG pass quality 100, so that compression
// loss stays within their tolerance. The default is for tests that only look at the markers.
QByteArray jpegOf(const QImage &image, int quality = 95)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPEG");
    writer.setQuality(quality);
    writer.write(image);
    return jpeg;
}

// With one colour everywhere, chroma subsampling and scaling have no neighbouring colour to mix
// in, so a single pixel can stand for the whole picture.
QImage flat(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Returns an empty path when the file cannot be opened or is written only in part. The file is
// closed on return, so whoever reads the path next finds all the bytes.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

// A PNG chunk with its length and checksum.
QByteArray pngChunk(const QByteArray &type, const QByteArray &data)
{
    // The length counts the data alone, without type or checksum: a gAMA chunk with 4 bytes of
    // data states 4 and takes up 16 bytes in the file.
    QByteArray chunk(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), chunk.data());
    chunk += type + data;
    // The checksum covers type and data but not the length. The second call continues from the
    // first one's result, as if both were one run of bytes.
    uLong sum = crc32(0L, reinterpret_cast<const Bytef *>(type.constData()), 4);
    sum = crc32(sum, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size()));
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(quint32(sum), crc.data());
    return chunk + crc;
}

// Qt also writes the colour space if the picture has one, which the "written by Qt" row relies on.
// pngWith clears it first for the opposite reason.
QByteArray pngOf(const QImage &image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// A PNG of the picture (written without a colour space) with `chunk` after its header.
QByteArray pngWith(const QImage &image, const QByteArray &chunk)
{
    // Clearing the colour space keeps Qt from writing a colour chunk of its own, so the inserted
    // one is the only one in the file. The copy leaves the caller's picture untouched.
    QImage plain = image;
    plain.setColorSpace(QColorSpace());
    const QByteArray png = pngOf(plain);
    // The signature has 8 bytes; the header chunk has 8 for length and type, 13 of data and 4 of
    // checksum: 33 in all. A profile chunk has to come before the palette and the pixels, and this
    // place is before both.
    const qsizetype afterHeader = 8 + 8 + 13 + 4;
    return png.left(afterHeader) + chunk + png.mid(afterHeader);
}

QByteArray iccpChunk(const QByteArray &profile)
{
    // The data starts with a profile name, the zero that ends it and a zero for the compression
    // method. The length 6 is given explicitly because the text would otherwise end at its first
    // zero.
    return pngChunk("iCCP",
                    QByteArray("test\0\0", 6) + qCompress(profile).mid(4)); // zlib, without Qt's length
}

// The largest difference of the three colour channels, so 254,0,0 against 255,2,0 gives 2. Alpha
// is not looked at; a test that cares about it checks it separately.
int channelDifference(QRgb a, QRgb b)
{
    return std::max(
        {std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

QString describe(QRgb c)
{
    return QStringLiteral("%1,%2,%3").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c));
}

} // namespace

// Tests with a _data partner run once for each of its rows, the other two run once. They go from
// the conversion alone, through finding profiles in files, to loading and exporting whole
// pictures.
class TestColourProfile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void whichProfilesConvert_data();
    void whichProfilesConvert();
    void swappedProfileInEveryLayout_data();
    void swappedProfileInEveryLayout();
    void closeToLittleCmsItself_data();
    void closeToLittleCmsItself();
    void picturesOfEveryFormat_data();
    void picturesOfEveryFormat();
    void sharedAcrossThreads();
    void jpegProfileFromItsMarkers_data();
    void jpegProfileFromItsMarkers();
    void pngProfileFromItsChunk_data();
    void pngProfileFromItsChunk();
    void loadsInSrgb_data();
    void loadsInSrgb();
    void adobeRgbLikeImageMagick_data();
    void adobeRgbLikeImageMagick();
    void exportedJpegInSrgb();
};

void TestColourProfile::whichProfilesConvert_data()
{
    QTest::addColumn<QByteArray>("profile");
    QTest::addColumn<bool>("converts");
    const QByteArray adobe = adobeProfile();
    QByteArray scrambled = adobe;
    // Starts behind the 128-byte header and the 4-byte tag count, so the header still looks right
    // while every seventh byte of the tag table and the tag data is changed. This gets past a
    // check that reads only the header.
    for (qsizetype i = 132; i < scrambled.size(); i += 7)
        scrambled[i] = char(scrambled[i] ^ 0x5A);
    QTest::newRow("none") << QByteArray() << false;
    QTest::newRow("sRGB of Little CMS") << lcmsSrgb() << false;
    QTest::newRow("sRGB of Qt") << QColorSpace(QColorSpace::SRgb).iccProfile() << false;
    QTest::newRow("Display P3") << testutils::displayP3Profile() << true;
    QTest::newRow("Adobe RGB") << adobe << true;
    QTest::newRow("red and green swapped") << swappedProfile() << true;
    QTest::newRow("ProPhoto-like") << prophotoProfile() << true;
    QTest::newRow("table-based") << tableProfile() << true;
    QTest::newRow("cut short") << adobe.left(600) << false;
    QTest::newRow("header only") << adobe.left(128) << false;
    QTest::newRow("tags scrambled") << scrambled << false;
    QTest::newRow("not a profile") << QByteArray(4096, 'x') << false;
    cmsToneCurve *gamma = cmsBuildGamma(nullptr, 2.2);
    // This profile and the Lab one below are well formed but do not describe RGB colours, so they
    // must be turned down for their colour space and not for damage. savedProfile closes the
    // profile; the curve is still ours to free.
    QTest::newRow("grey") << savedProfile(cmsCreateGrayProfile(cmsD50_xyY(), gamma)) << false;
    cmsFreeToneCurve(gamma);
    QTest::newRow("Lab") << savedProfile(cmsCreateLab4Profile(nullptr)) << false;
}

void TestColourProfile::whichProfilesConvert()
{
    QFETCH(QByteArray, profile);
    QFETCH(bool, converts);
    // An empty result means there is nothing to convert. It has to agree with what convertToSrgb
    // returns for the same profile below, since callers may use either.
    QCOMPARE(bool(colourprofile::toSrgb(profile)), converts);
    // A picture whose profile changes nothing stays exactly as it was.
    const QImage original = testutils::detailedImage(QSize(37, 23));
    // The two pictures share their pixels until one is written to, so `original` remains a valid
    // reference whatever happens to `image`.
    QImage image = original;
    QCOMPARE(colourprofile::convertToSrgb(image, profile), converts);
    if (!converts)
        QCOMPARE(image, original);
}

void TestColourProfile::swappedProfileInEveryLayout_data()
{
    QTest::addColumn<PixelLayout>("layout");
    QTest::addColumn<QByteArray>("red");   // a pure red pixel, then another byte where it has one
    QTest::addColumn<QByteArray>("green"); // the same converted
    // Lengths are given explicitly because the pixels contain zero bytes.
    QTest::newRow("B, G, R") << PixelLayout::Bgr << QByteArray("\x00\x00\xff", 3)
                             << QByteArray("\x00\xff\x00", 3);
    QTest::newRow("R, G, B") << PixelLayout::Rgb << QByteArray("\xff\x00\x00", 3)
                             << QByteArray("\x00\xff\x00", 3);
    // The alpha value differs from both colour values, 0x00 and 0xff, so a conversion that writes
    // over it or takes it for a colour is noticed.
    QTest::newRow("B, G, R, A") << PixelLayout::Bgra << QByteArray("\x00\x00\xff\x40", 4)
                                << QByteArray("\x00\xff\x00\x40", 4);
    QTest::newRow("R, G, B, A") << PixelLayout::Rgba << QByteArray("\xff\x00\x00\x80", 4)
                                << QByteArray("\x00\xff\x00\x80", 4);
}

void TestColourProfile::swappedProfileInEveryLayout()
{
    QFETCH(PixelLayout, layout);
    QFETCH(QByteArray, red);
    QFETCH(QByteArray, green);
    const auto conversion = colourprofile::toSrgb(swappedProfile());
    QVERIFY(conversion);
    // Several pixels in a row show a wrong step from pixel to pixel, which a single one would not.
    // Below, index 3 within a pixel is alpha and must match exactly; three-byte layouts never
    // reach that index, so all their bytes get the tolerance.
    QByteArray pixels = red.repeated(5);
    conversion->convert(reinterpret_cast<unsigned char *>(pixels.data()), 5, layout);
    // The profile's primaries are those of sRGB, stated to a few digits: a step or two off.
    for (qsizetype i = 0; i < pixels.size(); ++i)
        QVERIFY2(std::abs(quint8(pixels[i]) - quint8(green[i % green.size()])) <=
                     (i % green.size() == 3 ? 0 : 3),
                 qPrintable(pixels.toHex(' ')));
}

void TestColourProfile::closeToLittleCmsItself_data()
{
    QTest::addColumn<QByteArray>("profile");
    // In steps of 0 to 255. Rounding to a byte alone can be half a step off the exact value, so
    // 1.0 leaves another half for the conversion itself.
    QTest::addColumn<double>("worstAllowed");
    QTest::newRow("Display P3") << testutils::displayP3Profile() << 1.0;
    QTest::newRow("Adobe RGB") << adobeProfile() << 1.0;
    QTest::newRow("ProPhoto-like") << prophotoProfile() << 1.0;
    QTest::newRow("red and green swapped") << swappedProfile() << 1.0;
    // Little CMS's 8-bit transform samples a table profile on a grid: colours beyond
    // sRGB's gamut, clipped at the grid's points, come out a few steps off.
    QTest::newRow("table-based") << tableProfile() << 10.0;
}

void TestColourProfile::closeToLittleCmsItself()
{
    // Against Little CMS's exact transform in floating point: within one step of 255.
    QFETCH(QByteArray, profile);
    QFETCH(double, worstAllowed);
    const auto conversion = colourprofile::toSrgb(profile);
    QVERIFY(conversion);
    std::vector<unsigned char> pixels(3 * 20000);
    // The fixed seed gives the same 20000 colours on each run, so a failure can be repeated.
    QRandomGenerator random(7);
    for (unsigned char &b : pixels)
        b = uchar(random.bounded(256));
    std::vector<double> exact(pixels.size());
    {
        cmsHPROFILE source = cmsOpenProfileFromMem(profile.constData(), cmsUInt32Number(profile.size()));
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        // Without this flag Little CMS may replace the calculation by a precalculated table, and
        // the reference would carry errors of its own.
        cmsHTRANSFORM t = cmsCreateTransform(source, TYPE_RGB_8, srgb, TYPE_RGB_DBL, INTENT_PERCEPTUAL,
                                             cmsFLAGS_NOOPTIMIZE);
        QVERIFY(t);
        // Has to run before the conversion under test, which overwrites `pixels` in place. Both
        // count pixels, not bytes, hence the division by 3.
        cmsDoTransform(t, pixels.data(), exact.data(), cmsUInt32Number(pixels.size() / 3));
        cmsDeleteTransform(t);
        cmsCloseProfile(srgb);
        cmsCloseProfile(source);
    }
    conversion->convert(pixels.data(), qsizetype(pixels.size() / 3), PixelLayout::Rgb);
    double worst = 0;
    double sum = 0;
    for (size_t i = 0; i < pixels.size(); ++i) {
        // The reference can lie outside 0 to 1 for colours that sRGB cannot show, where a byte can
        // only hold the limit. So 1.08 counts as 255 and a result of 255 is exact, while 0.5 means
        // 127.5 and a result of 128 is half a step off.
        const double off = std::abs(pixels[i] - std::clamp(exact[i], 0.0, 1.0) * 255.0);
        worst = std::max(worst, off);
        sum += off;
    }
    // Plain rounding is off by about a quarter step on average. The bound of 0.3 therefore catches
    // a small shift of many colours that the limit on the worst one would let through.
    const double mean = sum / double(pixels.size());
    QVERIFY2(worst <= worstAllowed && mean <= 0.3,
             qPrintable(QStringLiteral("worst %1, mean %2").arg(worst).arg(mean)));
}

void TestColourProfile::picturesOfEveryFormat_data()
{
    QTest::addColumn<QImage>("picture");
    QTest::addColumn<bool>("converts");
    // At a width of 9 an RGB888 row has 27 bytes and is padded to 28, so code that takes rows to
    // be adjacent goes wrong from the second row on.
    const QImage red = flat(QSize(9, 7), QColor(255, 0, 0));
    QImage halfRed(9, 7, QImage::Format_ARGB32);
    halfRed.fill(QColor(255, 0, 0, 128));
    QTest::newRow("RGB32") << red << true;
    QTest::newRow("ARGB32") << halfRed << true;
    QTest::newRow("ARGB32, premultiplied")
        << halfRed.convertToFormat(QImage::Format_ARGB32_Premultiplied) << true;
    QTest::newRow("RGB888") << red.convertToFormat(QImage::Format_RGB888) << true;
    QTest::newRow("RGBA8888") << halfRed.convertToFormat(QImage::Format_RGBA8888) << true;
    QTest::newRow("RGBA64") << halfRed.convertToFormat(QImage::Format_RGBA64) << true;
    // The bytes of this picture are indexes into a colour table, so converting them as if they
    // were colours would give nonsense.
    QTest::newRow("palette") << red.convertToFormat(QImage::Format_Indexed8) << true;
    // A grey picture has no red or green to exchange: it is reported as not converted and must
    // stay identical, even though the profile itself is usable.
    QTest::newRow("grey") << red.convertToFormat(QImage::Format_Grayscale8) << false;
}

void TestColourProfile::picturesOfEveryFormat()
{
    QFETCH(QImage, picture);
    QFETCH(bool, converts);
    QImage image = picture;
    QCOMPARE(colourprofile::convertToSrgb(image, swappedProfile()), converts);
    if (!converts) {
        QCOMPARE(image, picture);
        return;
    }
    QVERIFY(!image.colorSpace().isValid()); // as a picture without a profile
    // pixelColor undoes premultiplied alpha, palettes and 16-bit channels, so one comparison
    // serves all formats. Alpha may move by one step because some formats round it on the way.
    const QColor was = picture.pixelColor(4, 3);
    const QColor now = image.pixelColor(4, 3);
    QVERIFY2(channelDifference(now.rgb(), qRgb(0, 255, 0)) <= 3, qPrintable(describe(now.rgba())));
    QVERIFY(std::abs(now.alpha() - was.alpha()) <= 1);
}

void TestColourProfile::sharedAcrossThreads()
{
    // Threads that meet a profile for the first time at once all get the same pixels.
    QByteArray profile = prophotoProfile();
    profile[100] = char(profile[100] ^ 1); // the profile's identifier: new to the cache
    const QImage source = testutils::detailedImage(QSize(301, 97));
    QImage expected = source;
    // Eight picture objects that share their pixels at first; each thread writes to its own
    // object, which takes its own copy of the pixels then.
    std::vector<QImage> results(8, source);
    {
        // A jthread joins when it is destroyed, so the end of this block waits for all of them,
        // and `results` is read only after that.
        std::vector<std::jthread> threads;
        for (QImage &r : results)
            threads.emplace_back([&r, &profile] { colourprofile::convertToSrgb(r, profile); });
    }
    // Converted after the threads on purpose: doing it earlier would make the profile known, and
    // the threads would no longer meet it for the first time.
    QVERIFY(colourprofile::convertToSrgb(expected, profile));
    for (const QImage &r : results)
        QCOMPARE(r, expected);
}

void TestColourProfile::jpegProfileFromItsMarkers_data()
{
    QTest::addColumn<QByteArray>("jpeg");
    QTest::addColumn<QByteArray>("profile");
    const QByteArray photo = jpegOf(testutils::detailedImage(QSize(40, 30)));
    const QByteArray adobe = adobeProfile();
    const QByteArray three = testutils::withIccProfile(photo, adobe, 7000);
    QTest::newRow("none") << photo << QByteArray();
    QTest::newRow("one marker") << testutils::withIccProfile(photo, adobe) << adobe;
    QTest::newRow("three markers") << three << adobe;
    // A profile of 100 kB does not fit in one marker.
    const QByteArray large = adobe + QByteArray(100000, 'z');
    // The added bytes are no part of a valid profile. The reader only has to put the pieces
    // together again and does not judge what they contain.
    QTest::newRow("two markers, large") << testutils::withIccProfile(photo, large) << large;
    // Without its second piece the profile is incomplete: ignored.
    const qsizetype second = three.indexOf(QByteArray("ICC_PROFILE\0\x02", 13)) - 4;
    // `second` lies four bytes before the identifier, at the marker itself: two bytes of marker,
    // two of length. The length counts itself but not the marker. A full piece of 7000 bytes
    // states 7000 + 14 + 2 = 7016, and 7018 bytes are taken out. The casts keep bytes above 0x7F
    // from turning negative.
    const int length = (quint8(three[second + 2]) << 8) | quint8(three[second + 3]);
    QTest::newRow("a piece missing") << three.left(second) + three.mid(second + 2 + length) << QByteArray();
    const QImage grey = testutils::detailedImage(QSize(40, 30)).convertToFormat(QImage::Format_Grayscale8);
    // The markers are complete, but an RGB profile cannot apply to a picture with a single
    // channel, so none is reported.
    QTest::newRow("grey picture") << testutils::withIccProfile(jpegOf(grey), adobe) << QByteArray();
}

void TestColourProfile::jpegProfileFromItsMarkers()
{
    QFETCH(QByteArray, jpeg);
    QFETCH(QByteArray, profile);
    QCOMPARE(jpegstream::iccProfile(jpeg), profile);
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("photo.jpg"), jpeg);
    // Reading from the file must find the same profile as reading from memory, and the facts must
    // be there even when the profile is missing or incomplete.
    const auto facts = jpegstream::headerFacts(path);
    QVERIFY(facts);
    QCOMPARE(facts->iccProfile, profile);
}

void TestColourProfile::pngProfileFromItsChunk_data()
{
    QTest::addColumn<QByteArray>("png");
    QTest::addColumn<QByteArray>("profile");
    const QImage picture = testutils::detailedImage(QSize(20, 10));
    const QByteArray swapped = swappedProfile();
    QImage tagged = picture;
    tagged.setColorSpace(QColorSpace::fromIccProfile(swapped));
    QTest::newRow("written by Qt") << pngOf(tagged) << swapped;
    QTest::newRow("written by hand") << pngWith(picture, iccpChunk(swapped)) << swapped;
    QTest::newRow("none") << pngWith(picture, QByteArray()) << QByteArray();
    QByteArray gamma(4, '\0');
    // A gAMA chunk holds the gamma times 100000, here 0.45455 or about 1 / 2.2. It says something
    // about colours but is not a profile, so the result stays empty.
    qToBigEndian<quint32>(45455, gamma.data());
    QTest::newRow("gamma alone") << pngWith(picture, pngChunk("gAMA", gamma)) << QByteArray();
    QByteArray damaged = iccpChunk(swapped);
    // The chunk ends with its own 4-byte checksum, preceded by the 4 bytes of zlib's. Nine from
    // the end is thus the last compressed byte, and the chunk's checksum no longer fits the data.
    damaged[damaged.size() - 9] = char(damaged[damaged.size() - 9] ^ 0x10);
    QTest::newRow("checksum wrong") << pngWith(picture, damaged) << QByteArray();
    // 20 MB of nothing packed small: no profile is that large.
    QTest::newRow("inflates too far")
        << pngWith(picture, iccpChunk(QByteArray(20 << 20, '\0'))) << QByteArray();
    QTest::newRow("not a PNG") << QByteArray("GIF89a") << QByteArray();
}

void TestColourProfile::pngProfileFromItsChunk()
{
    QFETCH(QByteArray, png);
    QFETCH(QByteArray, profile);
    QCOMPARE(colourprofile::pngProfile(png), profile);
    QTemporaryDir dir;
    QCOMPARE(colourprofile::pngProfileOfFile(writeFile(dir, QStringLiteral("picture.png"), png)), profile);
}

void TestColourProfile::loadsInSrgb_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QRgb>("shown");
    const QImage red = flat(QSize(64, 48), QColor(255, 0, 0));
    const QByteArray redJpeg = jpegOf(red, 100);
    const QByteArray swapped = swappedProfile();
    // Cut short, so the picture has to load with its colours as stored; a bad profile is no reason
    // to refuse the file.
    QByteArray broken = swapped.left(900);
    QTest::newRow("JPEG, red and green swapped")
        << testutils::withIccProfile(redJpeg, swapped) << "jpg" << qRgb(0, 255, 0);
    QTest::newRow("JPEG, in pieces") << testutils::withIccProfile(redJpeg, swapped, 4000) << "jpg"
                                     << qRgb(0, 255, 0);
    // Red comes back from JPEG as 254 and not 255, because its colours are stored as rounded luma
    // and chroma. The PNG rows expect the full 255.
    QTest::newRow("JPEG, sRGB") << testutils::withIccProfile(redJpeg, lcmsSrgb()) << "jpg" << qRgb(254, 0, 0);
    QTest::newRow("JPEG, broken profile")
        << testutils::withIccProfile(redJpeg, broken) << "jpg" << qRgb(254, 0, 0);
    QTest::newRow("JPEG, none") << redJpeg << "jpg" << qRgb(254, 0, 0);
    QTest::newRow("PNG, red and green swapped")
        << pngWith(red, iccpChunk(swapped)) << "png" << qRgb(0, 255, 0);
    QTest::newRow("PNG, broken profile") << pngWith(red, iccpChunk(broken)) << "png" << qRgb(255, 0, 0);
    QImage tagged = red;
    tagged.setColorSpace(QColorSpace::fromIccProfile(swapped));
    QByteArray webp;
    QBuffer buffer(&webp);
    buffer.open(QIODevice::WriteOnly);
    // The row exists only where Qt can write WebP, so on other systems this path is not tested and
    // nothing fails.
    if (tagged.save(&buffer, "WEBP", 100))
        QTest::newRow("WebP through Qt's colour space") << webp << "webp" << qRgb(0, 255, 0);
}

void TestColourProfile::loadsInSrgb()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, suffix);
    QFETCH(QRgb, shown);
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("picture.") + suffix, file);
    // The whole picture, and the picture reduced as it is decoded.
    for (const QSize scaledTo : {QSize(), QSize(32, 24)}) {
        const PictureLoad load = loadPicture(path, scaledTo);
        QVERIFY2(load.ok(), qPrintable(load.error));
        // The centre is taken from the size that was loaded, so the same line serves the whole
        // picture and the reduced one.
        const QRgb centre = load.image.pixel(load.image.width() / 2, load.image.height() / 2);
        QVERIFY2(channelDifference(centre, shown) <= 3, qPrintable(describe(centre)));
    }
}

void TestColourProfile::adobeRgbLikeImageMagick_data()
{
    QTest::addColumn<QSize>("scaledTo");
    QTest::newRow("whole") << QSize();
    // Half of the six patches of 64 x 64 pixels side by side, which are 384 x 64 together.
    QTest::newRow("reduced") << QSize(192, 32);
}

void TestColourProfile::adobeRgbLikeImageMagick()
{
    QFETCH(QSize, scaledTo);
    const PictureLoad load = loadPicture(testutils::testData("colour/adobergb-patches.jpg"), scaledTo);
    QVERIFY2(load.ok(), qPrintable(load.error));
    const QImage reference(testutils::testData("colour/adobergb-patches-srgb.png"));
    QVERIFY(!reference.isNull());
    // 1 for the whole picture and 0.5 for the reduced one, taken from what was really loaded.
    const double scale = double(load.image.width()) / reference.width();
    for (int patch = 0; patch < 6; ++patch) {
        // The middle of each patch, away from the edges where JPEG and scaling mix neighbouring
        // colours. Patch 2 is read at 160,32 in the reference and at 80,16 in the reduced picture.
        const QPoint at(patch * 64 + 32, 32);
        const QRgb ours = load.image.pixel(int(at.x() * scale), int(at.y() * scale));
        const QRgb theirs = reference.pixel(at);
        QVERIFY2(
            channelDifference(ours, theirs) <= 3,
            qPrintable(
                QStringLiteral("patch %1: %2, not %3").arg(patch).arg(describe(ours), describe(theirs))));
    }
}

void TestColourProfile::exportedJpegInSrgb()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("copy.jpg"));
    const QByteArray jpeg =
        testutils::withIccProfile(jpegOf(flat(QSize(32, 32), Qt::red), 100), swappedProfile());
    QCOMPARE(jpegfile::writeFromJpeg(jpeg, 90, target), jpegfile::Outcome::Written);
    const QByteArray written = testutils::fileBytes(target);
    // The pixels are converted already. If the profile were still in the file, a viewer would
    // apply it again and turn the green back into red.
    QVERIFY(jpegstream::iccProfile(written).isEmpty());
    const QImage copy = QImage::fromData(written);
    QVERIFY2(channelDifference(copy.pixel(16, 16), qRgb(0, 255, 0)) <= 3,
             qPrintable(describe(copy.pixel(16, 16))));
}

// The class is declared in this source file, so the code moc generates for it is included right
// below.
QTEST_MAIN(TestColourProfile)
#include "tst_colourprofile.moc"
