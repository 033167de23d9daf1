// The photo formats of phones and the web: HEIC, HEIF and AVIF through libheif, WebP
// through Qt's reader. Each fixture shows four flat quarters when viewed upright (red,
// green / blue, white); the portrait ones are stored turned and only come out upright
// when their orientation is applied, once.
#include "imaging/heifpicture.h"
#include "imaging/picturefile.h"
#include "imaging/preparedpicture.h"
#include "testutils.h"

#include <algorithm>
#include <cstdlib>

#include <QColorSpace>
#include <QImage>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace imaging;

namespace {

QString fixture(const QString &name)
{
    return QStringLiteral(VERDALO_TEST_DATA_DIR "/phone/") + name;
}

// A copy of the fixture under a name that does not say its format: the content decides.
QString neutralCopy(const QTemporaryDir &dir, const QString &name)
{
    // The fixture's name stays inside the new one, as in photo-landscape.heic.bin, but the suffix
    // no longer tells the format.
    const QString path = dir.filePath(QStringLiteral("photo-") + name + QStringLiteral(".bin"));
    // QFile::copy refuses to overwrite, so an earlier copy has to go first.
    QFile::remove(path);
    return QFile::copy(fixture(name), path) ? path : QString();
}

// Compares red, green and blue separately and ignores alpha, so transparency needs its own check.
bool near(QRgb pixel, QRgb expected)
{
    // The quarters differ by 255 in at least one channel, so a tolerance of 60 can't take one for
    // another.
    const int tolerance = 60; // lossy coding of flat colours
    return std::abs(qRed(pixel) - qRed(expected)) <= tolerance &&
           std::abs(qGreen(pixel) - qGreen(expected)) <= tolerance &&
           std::abs(qBlue(pixel) - qBlue(expected)) <= tolerance;
}

// Why the picture is not the four quarters upright, or an empty text.
QString quartersWrong(const QImage &image)
{
    // The samples are the middles of the quarters, away from the edges where lossy coding mixes
    // colours: (12, 8), (36, 8), (12, 24) and (36, 24) for 48 x 32. The four colours differ, so a
    // wrong turn or mirroring shows up.
    const int w = image.width();
    const int h = image.height();
    const struct {
        QPoint at;
        QRgb colour;
        const char *name;
    } checks[] = {{{w / 4, h / 4}, qRgb(255, 0, 0), "red top left"},
                  {{3 * w / 4, h / 4}, qRgb(0, 255, 0), "green top right"},
                  {{w / 4, 3 * h / 4}, qRgb(0, 0, 255), "blue bottom left"},
                  {{3 * w / 4, 3 * h / 4}, qRgb(255, 255, 255), "white bottom right"}};
    for (const auto &check : checks) {
        const QRgb pixel = image.pixel(check.at);
        if (!near(pixel, check.colour))
            return QStringLiteral("no %1: %2,%3,%4")
                .arg(QLatin1String(check.name))
                .arg(qRed(pixel))
                .arg(qGreen(pixel))
                .arg(qBlue(pixel));
    }
    return {};
}

} // namespace

class TestPhonePhotos : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void loadsUpright_data();
    void loadsUpright();
    // Qt Test finds a test's data by the `_data` suffix, so this forwards to the same table and
    // both tests run over the same fixtures.
    void preparedForASlot_data() { loadsUpright_data(); }
    void preparedForASlot();
    void colourProfileKept();
    void loadedIntoSrgb();
    void transparencyOnWhite();
    void refused_data();
    void refused();
};

void TestPhonePhotos::loadsUpright_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("viewed");
    QTest::newRow("HEIC") << "landscape.heic" << QSize(48, 32);
    // Both marks describe one turn. Applying each of them would turn the picture twice and give 48
    // x 32 again.
    QTest::newRow("HEIC turned by irot, EXIF saying the same") << "portrait-irot.heic" << QSize(32, 48);
    QTest::newRow("HEIC turned by EXIF alone") << "portrait-exif6.heic" << QSize(32, 48);
    // Mirroring leaves the size unchanged, so only the colours of the quarters reveal whether it
    // was applied.
    QTest::newRow("HEIC mirrored by imir") << "mirrored.heic" << QSize(48, 32);
    QTest::newRow("HEIC with a Display P3 profile") << "display-p3.heic" << QSize(48, 32);
    QTest::newRow("AVIF") << "landscape.avif" << QSize(48, 32);
    QTest::newRow("AVIF, 10 bits") << "landscape-10bit.avif" << QSize(48, 32);
    QTest::newRow("AVIF turned by irot") << "portrait-irot.avif" << QSize(32, 48);
    QTest::newRow("WebP") << "landscape.webp" << QSize(48, 32);
    QTest::newRow("WebP turned by EXIF") << "portrait-exif6.webp" << QSize(32, 48);
}

void TestPhonePhotos::loadsUpright()
{
    QFETCH(QString, file);
    QFETCH(QSize, viewed);
    QTemporaryDir dir;
    const QString path = neutralCopy(dir, file);
    QVERIFY(!path.isEmpty());
    // The size asked for without loading the picture must already be the turned one, in agreement
    // with the load below.
    QCOMPARE(pictureSize(path), viewed);
    const PictureLoad load = loadPicture(path);
    QVERIFY2(load.ok(), qPrintable(load.error));
    QCOMPARE(load.naturalSize, viewed);
    QCOMPARE(load.image.size(), viewed);
    QVERIFY2(quartersWrong(load.image).isEmpty(), qPrintable(quartersWrong(load.image)));
    // Reduced at decode for the page: the same picture, smaller, the full size reported.
    const PictureLoad reduced = loadPicture(path, viewed / 2);
    QVERIFY2(reduced.ok(), qPrintable(reduced.error));
    QCOMPARE(reduced.naturalSize, viewed);
    QCOMPARE(reduced.image.size(), viewed / 2);
    QVERIFY2(quartersWrong(reduced.image).isEmpty(), qPrintable(quartersWrong(reduced.image)));
}

void TestPhonePhotos::preparedForASlot()
{
    QFETCH(QString, file);
    QFETCH(QSize, viewed);
    QTemporaryDir dir;
    const QString path = neutralCopy(dir, file);
    // The callback gets the natural size and returns the display size, here doubled, so a 48 x 32
    // photo is shown at 96 x 64. The copy is prepared in the folder and gets its final name only
    // from commitCopy().
    PreparedPicture prepared = preparePicture(
        path, dir.path(), [](QSize natural) { return natural * 2; }, QSize(20, 20));
    QVERIFY2(prepared.ok(), qPrintable(prepared.error));
    QCOMPARE(prepared.naturalSize, viewed);
    QCOMPARE(prepared.naturalTwips, viewed * platform::kTwipsPerPixel);
    QCOMPARE(prepared.display.size(), viewed * 2);
    QVERIFY2(quartersWrong(prepared.display).isEmpty(), qPrintable(quartersWrong(prepared.display)));
    const QString copy = dir.filePath(QStringLiteral("0.bmp"));
    QVERIFY2(commitCopy(prepared, copy), qPrintable(prepared.copyError));
    // The BMP copy is a 24-bit picture of the viewed photo, as for a JPEG.
    QFile bmp(copy);
    QVERIFY(bmp.open(QIODevice::ReadOnly));
    // 54 bytes are the BMP file header (14) and the info header (40).
    const std::optional<BmpHeader> header = bmpHeader(bmp.read(54));
    QVERIFY(header);
    QCOMPARE(header->bitCount, 24);
    // A BMP stored top-down has a negative height, hence the absolute value.
    QCOMPARE(QSize(int(header->width), int(std::abs(header->height))), viewed);
    const QImage copied(copy);
    QVERIFY2(quartersWrong(copied).isEmpty(), qPrintable(quartersWrong(copied)));
}

void TestPhonePhotos::colourProfileKept()
{
    const HeifPicture p3 = decodeHeif(fixture(QStringLiteral("display-p3.heic")));
    QVERIFY2(p3.ok(), qPrintable(p3.error));
    QVERIFY(!p3.iccProfile.isEmpty());
    const QColorSpace space = QColorSpace::fromIccProfile(p3.iccProfile);
    QVERIFY(space.isValid());
    // Qt's name for the primaries of Display P3.
    QCOMPARE(space.primaries(), QColorSpace::Primaries::DciP3D65);
    QCOMPARE(p3.image.colorSpace(), space);
    const HeifPicture plain = decodeHeif(fixture(QStringLiteral("landscape.heic")));
    QVERIFY2(plain.ok(), qPrintable(plain.error));
    QVERIFY(plain.iccProfile.isEmpty());
    // A file without a profile must leave the colour space unset instead of having sRGB filled in.
    QVERIFY(!plain.image.colorSpace().isValid());
    // AVIF files describe their colours by code: sRGB primaries and tone curve here.
    const HeifPicture avif = decodeHeif(fixture(QStringLiteral("landscape.avif")));
    QVERIFY2(avif.ok(), qPrintable(avif.error));
    QVERIFY(avif.iccProfile.isEmpty());
    QCOMPARE(avif.nclxPrimaries, 1);
    QCOMPARE(avif.nclxTransfer, 13);
}

void TestPhonePhotos::loadedIntoSrgb()
{
    // A phone's Display P3 photo is loaded with sRGB's pixels, as Qt's own conversion of
    // the decoded picture gives them, and without a colour space, as every loaded picture.
    const QString file = fixture(QStringLiteral("display-p3.heic"));
    const HeifPicture p3 = decodeHeif(file);
    QVERIFY2(p3.ok(), qPrintable(p3.error));
    // Qt's conversion serves as the reference. Both pictures are brought to RGB32 so that their
    // pixels can be compared one by one.
    const QImage expected =
        p3.image.convertToFormat(QImage::Format_RGB32).convertedToColorSpace(QColorSpace::SRgb);
    const imaging::PictureLoad load = imaging::loadPicture(file);
    QVERIFY2(load.ok(), qPrintable(load.error));
    QVERIFY(!load.image.colorSpace().isValid());
    const QImage loaded = load.image.convertToFormat(QImage::Format_RGB32);
    QCOMPARE(loaded.size(), expected.size());
    int largest = 0;
    // Set when some loaded pixel differs from the unconverted one. Without this check, a fixture
    // whose pixels the conversion leaves alone would pass without proving anything.
    bool changed = false;
    for (int y = 0; y < loaded.height(); ++y)
        for (int x = 0; x < loaded.width(); ++x) {
            const QRgb a = loaded.pixel(x, y), b = expected.pixel(x, y), raw = p3.image.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                std::abs(qBlue(a) - qBlue(b))});
            // The mask drops the alpha byte, so only a change of colour counts.
            changed |= (a & 0xffffff) != (raw & 0xffffff);
        }
    // Three levels per channel leave room for rounding differences between the two conversions.
    QVERIFY2(largest <= 3, qPrintable(QStringLiteral("off by %1").arg(largest)));
    QVERIFY(changed);
}

void TestPhonePhotos::transparencyOnWhite()
{
    QTemporaryDir dir;
    const QString path = neutralCopy(dir, QStringLiteral("transparent.heic"));
    const PictureLoad load = loadPicture(path);
    QVERIFY2(load.ok(), qPrintable(load.error));
    QVERIFY(load.image.hasAlphaChannel());
    // In this 48 x 32 picture (36, 8) is the middle of the top right quarter, the transparent one.
    QCOMPARE(qAlpha(load.image.pixel(36, 8)), 0);
    QVERIFY(near(load.image.pixel(12, 8), qRgb(255, 0, 0)));
    QCOMPARE(qAlpha(load.image.pixel(12, 8)), 255);
    // The copy and the slot show the transparent quarter on white, the rest as it is.
    PreparedPicture prepared = preparePicture(
        path, dir.path(), [](QSize natural) { return natural; }, QSize(20, 20));
    QVERIFY2(prepared.ok(), qPrintable(prepared.error));
    // The display size equals the natural size here, so the same coordinates apply as in the
    // loaded picture.
    QVERIFY(near(prepared.display.pixel(36, 8), qRgb(255, 255, 255)));
    QVERIFY(near(prepared.display.pixel(12, 8), qRgb(255, 0, 0)));
    const QString copy = dir.filePath(QStringLiteral("1.bmp"));
    QVERIFY(commitCopy(prepared, copy));
    const QImage copied(copy);
    QVERIFY(near(copied.pixel(36, 8), qRgb(255, 255, 255)));
    QVERIFY(near(copied.pixel(12, 24), qRgb(0, 0, 255)));
}

// Each row damages a fixture or overstates its demands. A default QSize is invalid, which leaves
// the size boxes as they are.
void TestPhonePhotos::refused_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("claimed"); // written into the picture's size box; empty keeps it
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<QString>("why");
    QTest::newRow("cut short") << "truncated.heic" << QSize() << qint64(0) << "";
    // 60000 x 60000 is 3.6 billion pixels, more than a signed 32-bit integer holds.
    QTest::newRow("more pixels than a real photo")
        << "landscape.heic" << QSize(60000, 60000) << qint64(0) << "画像が大きすぎます";
    QTest::newRow("coded larger than its headers say")
        << "landscape.heic" << QSize(16, 16) << qint64(0) << "";
    QTest::newRow("AVIF coded larger than its headers say")
        << "landscape.avif" << QSize(16, 16) << qint64(0) << "";
    // Only 2.24 million pixels in all, so a limit on the pixel count alone would not catch this
    // width.
    QTest::newRow("wider than any picture") << "landscape.heic" << QSize(70000, 32) << qint64(0) << "";
    // The one row with a byte limit: at four bytes per pixel, 100 million pixels take 400 MB.
    QTest::newRow("more memory than a placement may take")
        << "landscape.heic" << QSize(10000, 10000) << kMaxPlacementBytes << "画像が大きすぎます";
}

void TestPhonePhotos::refused()
{
    QFETCH(QString, file);
    QFETCH(QSize, claimed);
    QFETCH(qint64, maxBytes);
    QFETCH(QString, why);
    QTemporaryDir dir;
    const QString path = neutralCopy(dir, file);
    if (claimed.isValid()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        // Every size box: the picture's and those of the tiles it is made of.
        QVERIFY(bytes.contains("ispe"));
        // `at` points to the box type. Four bytes of version and flags follow it, then the width
        // at +8 and the height at +12. A box's length precedes its type, so a match is never at 0,
        // and -1 ends the loop.
        for (qsizetype at = bytes.indexOf("ispe"); at > 0; at = bytes.indexOf("ispe", at + 4)) {
            for (int i = 0; i < 4; ++i) {
                // Box fields are big-endian: 60000 is 0xEA60 and is stored as 00 00 EA 60.
                // Overwriting in place keeps the file's length, so the offsets inside it stay
                // valid.
                bytes[at + 8 + i] = char(quint32(claimed.width()) >> (24 - 8 * i));
                bytes[at + 12 + i] = char(quint32(claimed.height()) >> (24 - 8 * i));
            }
        }
        // readAll() left the position at the end; without going back, the changed bytes would be
        // appended behind the old ones.
        QVERIFY(f.seek(0));
        QCOMPARE(f.write(bytes), bytes.size());
    }
    const PictureLoad load = loadPicture(path, {}, maxBytes);
    QVERIFY(!load.ok());
    QVERIFY(!load.error.isEmpty());
    QVERIFY2(load.error.contains(why), qPrintable(load.error));
    // The preparation takes no byte limit from this test, yet it must refuse the same file and
    // leave no copy path behind.
    PreparedPicture prepared = preparePicture(
        path, dir.path(), [](QSize natural) { return natural; }, QSize(20, 20));
    QVERIFY(!prepared.ok());
    QVERIFY(prepared.copyPath.isEmpty());
}

QTEST_MAIN(TestPhonePhotos)
#include "tst_phonephotos.moc"
