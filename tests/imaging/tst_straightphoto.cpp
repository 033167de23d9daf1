// Photos read straight at a page's size: against what the print of their copies gives,
// and their refusals.
#include "imaging/jpegstream.h"
#include "imaging/memorybudget.h"
#include "imaging/picturefile.h"
#include "imaging/preparedpicture.h"
#include "imaging/straightphoto.h"
#include "iccprofile.h"
#include "testutils.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace imaging;

namespace {

// A photo-like picture: a sky, shapes and some sensor noise.
QImage photoLike(QSize size)
{
    // The image starts uninitialised; the gradient below fills it completely. Format_RGB32 also
    // lets the noise loop treat each scan line as an array of QRgb.
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor(120, 170, 240));
    sky.setColorAt(1, QColor(60, 110, 40));
    p.fillRect(image.rect(), sky);
    // The fixed seed gives the same shapes and noise on every run, so the measured differences and
    // the positions of markers in the encoded bytes stay repeatable.
    QRandomGenerator random(7);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int s = 0; s < 30; ++s) {
        p.setBrush(QColor::fromHsv(random.bounded(360), 80 + random.bounded(170), 60 + random.bounded(190)));
        // The bound has to be above zero, so the picture must be at least 6 pixels wide. At a
        // width of 1200 the radius runs from 10 to 209.
        const int r = 10 + random.bounded(size.width() / 6);
        p.drawEllipse(QPoint(random.bounded(size.width()), random.bounded(size.height())), r, r * 2 / 3);
    }
    // The painter lets go of the image before its scan lines are written directly.
    p.end();
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            // The low four bits give 0 to 15, so n runs from -8 to 7. The same n goes to all three
            // channels, which makes it noise in brightness; the clamp keeps a channel of 253 with
            // n = 7 at 255 instead of wrapping round.
            const int n = int(random.generate() & 15) - 8;
            const QRgb c = line[x];
            line[x] = qRgb(std::clamp(qRed(c) + n, 0, 255), std::clamp(qGreen(c) + n, 0, 255),
                           std::clamp(qBlue(c) + n, 0, 255));
        }
    }
    return image;
}

QByteArray jpegOf(const QImage &image, bool progressive)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPEG");
    writer.setQuality(92);
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return jpeg;
}

QString writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // An empty string stands for a file that could not be opened or was written short, so callers
    // test the returned path. The file is closed on return, which puts all bytes on disk before
    // anyone reads it.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() ? path : QString();
}

// Mean difference and root mean square difference of the channels of two pictures of
// the same size.
std::pair<double, double> difference(const QImage &a, const QImage &b)
{
    // The loops take their bounds from the first picture and read the second with them, so the
    // sizes have to be compared before this is called.
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    double squares = 0;
    for (int j = 0; j < x.height(); ++j) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(j));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(j));
        for (int i = 0; i < x.width(); ++i)
            for (const int d : {qRed(p[i]) - qRed(q[i]), qGreen(p[i]) - qGreen(q[i]), qBlue(p[i]) - qBlue(q[i])}) {
                // The channel differences 3, -4 and 0 of a single pixel give a mean of 7 / 3 =
                // 2.33 and a root mean square of sqrt(25 / 3) = 2.89. The second figure grows
                // faster when few pixels differ strongly.
                sum += std::abs(d);
                squares += double(d) * d;
            }
    }
    const double values = 3.0 * x.width() * x.height();
    return {sum / values, std::sqrt(squares / values)};
}

} // namespace

// Qt Test runs each slot as a test and takes its rows from the slot of the same name ending in
// _data. The tests share no members, and those that need files make their own temporary directory,
// so their order does not matter.
class TestStraightPhoto : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void scaleKeepsTheWantedSize_data();
    void scaleKeepsTheWantedSize();
    void likeThePrintOfItsCopy_data();
    void likeThePrintOfItsCopy();
    void whatIsReadStraight_data();
    void whatIsReadStraight();
    void damageFoundWhenRead();
    void beyondTheBudgetIsRefused();
    void sideBySideInRequestOrder();
};

void TestStraightPhoto::scaleKeepsTheWantedSize_data()
{
    QTest::addColumn<QSize>("stored");
    QTest::addColumn<QSize>("wanted");
    QTest::addColumn<int>("scale");
    // A quarter leaves 1500 x 1000, which still covers the wanted size; an eighth would leave a
    // width of 750, less than 975.
    QTest::newRow("24 MP for 975 x 650") << QSize(6000, 4000) << QSize(975, 650) << 4;
    QTest::newRow("exactly a quarter") << QSize(6000, 4000) << QSize(1500, 1000) << 4;
    // A quarter is 1500 wide, one pixel short, so only a half will do.
    QTest::newRow("a pixel more than a quarter") << QSize(6000, 4000) << QSize(1501, 1000) << 2;
    QTest::newRow("100 MP for 975 x 650") << QSize(12247, 8165) << QSize(975, 650) << 8;
    // 100 / 8 is 12.5 and counts as 13, which just covers the wanted side. Rounding down would
    // rule out the eighth.
    QTest::newRow("sides rounded up") << QSize(100, 100) << QSize(13, 13) << 8;
    // The width alone would allow an eighth (750 for 100), but a quarter of the height is 250,
    // below 300.
    QTest::newRow("height decides") << QSize(6000, 1000) << QSize(100, 300) << 2;
    QTest::newRow("larger than wanted") << QSize(800, 600) << QSize(900, 700) << 1;
}

void TestStraightPhoto::scaleKeepsTheWantedSize()
{
    QFETCH(QSize, stored);
    QFETCH(QSize, wanted);
    QFETCH(int, scale);
    QCOMPARE(straightphoto::scaleFor(stored, wanted), scale);
}

void TestStraightPhoto::likeThePrintOfItsCopy_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<bool>("progressive");
    QTest::addColumn<bool>("displayP3");
    QTest::addColumn<QSize>("wanted");
    // These are the eight EXIF orientations; 5 to 8 swap width and height.
    for (int orientation = 1; orientation <= 8; ++orientation)
        QTest::addRow("orientation %d", orientation) << orientation << false << false << QSize(300, 300);
    QTest::newRow("turned, Display P3") << 6 << false << true << QSize(300, 300);
    QTest::newRow("progressive, Display P3") << 1 << true << true << QSize(250, 250);
    QTest::newRow("an eighth") << 8 << false << false << QSize(100, 100);
    // The photo of 1200 x 800 fits into this square as 500 x 333: half of it, 600 x 400, covers
    // that, and a quarter, 300 x 200, does not.
    QTest::newRow("half") << 1 << false << false << QSize(500, 500);
    QTest::newRow("not reduced") << 6 << false << true << QSize(2000, 2000);
}

// The picture that the window's print makes of a photo's copy and the one read straight
// from the photo are the same within what the DCT's scaling changes.
void TestStraightPhoto::likeThePrintOfItsCopy()
{
    QFETCH(int, orientation);
    QFETCH(bool, progressive);
    QFETCH(bool, displayP3);
    QFETCH(QSize, wanted);
    QTemporaryDir dir;
    QByteArray jpeg = jpegOf(photoLike(QSize(1200, 800)), progressive);
    if (displayP3)
        jpeg = testutils::withIccProfile(jpeg, testutils::displayP3Profile());
    const QString photo =
        writeFile(dir.filePath(QStringLiteral("photo.jpg")), testutils::withExifOrientation(jpeg, orientation));
    QVERIFY(!photo.isEmpty());
    QVERIFY(straightphoto::check(photo).straight);

    PreparedPicture prepared = preparePicture(
        photo, dir.path(), [](QSize) { return QSize(16, 16); }, QSize(8, 8));
    QVERIFY2(prepared.ok(), qPrintable(prepared.error));
    const QString copy = dir.filePath(QStringLiteral("0.bmp"));
    QVERIFY(commitCopy(prepared, copy));
    const PictureLoad fromCopy = loadPicture(copy, wanted);
    QVERIFY2(fromCopy.ok(), qPrintable(fromCopy.error));

    const PictureLoad straight = straightphoto::load(photo, wanted);
    QVERIFY2(straight.ok(), qPrintable(straight.error));
    // A forgotten quarter turn shows here as 1200 x 800 against 800 x 1200. Mirrored or
    // upside-down pictures have equal sizes and show only in the difference of the pixels below.
    QCOMPARE(straight.naturalSize, fromCopy.naturalSize);
    QCOMPARE(straight.image.size(), fromCopy.image.size());
    // Along the shapes' sharp edges a pixel of the scaled picture may fall into the next
    // block: single pixels there differ, the picture as a whole hardly.
    const auto [mean, rms] = difference(straight.image, fromCopy.image);
    // Printed for passing rows too, so that the distance to the limits can be followed.
    qInfo("mean difference %.2f, root mean square %.2f", mean, rms);
    QVERIFY2(mean < 2.5 && rms < 8, qPrintable(QStringLiteral("mean %1, root mean square %2").arg(mean).arg(rms)));
}

void TestStraightPhoto::whatIsReadStraight_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("straight");
    QTest::addColumn<QString>("refusal"); // the start of it
    QTest::newRow("photo") << "photo" << true << QString();
    QTest::newRow("grey photo") << "grey" << true << QString();
    // Not being read straight is no refusal: this row and the next two expect an empty text. The
    // last two rows are the reverse, taken as straight photos and yet refused.
    QTest::newRow("inks") << "inks" << false << QString();
    QTest::newRow("not a picture") << "text" << false << QString();
    QTest::newRow("PNG") << "png" << false << QString();
    QTest::newRow("data ending early") << "cut" << true << jpegstream::dataEndsEarlyRefusal();
    QTest::newRow("beyond any picture") << "huge" << true << QStringLiteral("画像が大きすぎます（60000 × 60000");
}

void TestStraightPhoto::whatIsReadStraight()
{
    QFETCH(QString, kind);
    QFETCH(bool, straight);
    QFETCH(QString, refusal);
    QTemporaryDir dir;
    // The name ends in .jpg for every kind, so the text and the PNG have to be told apart by their
    // content.
    const QString path = dir.filePath(QStringLiteral("file.jpg"));
    const QImage picture = photoLike(QSize(320, 240));
    QByteArray bytes;
    if (kind == QLatin1String("photo")) {
        bytes = jpegOf(picture, false);
    } else if (kind == QLatin1String("grey")) {
        bytes = jpegOf(picture.convertToFormat(QImage::Format_Grayscale8), false);
    } else if (kind == QLatin1String("inks")) {
        bytes = testutils::fileBytes(testutils::testData("board/cmyk.jpg"));
    } else if (kind == QLatin1String("text")) {
        bytes = "not a picture at all";
    } else if (kind == QLatin1String("png")) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
    } else if (kind == QLatin1String("cut")) {
        // A few bytes of picture data after the scan's header.
        bytes = jpegOf(picture, false);
        // FF DA starts the scan's header, which takes 14 bytes for three components. Of the 40
        // bytes kept from there, 26 are picture data.
        const qsizetype sos = bytes.indexOf(QByteArray("\xFF\xDA", 2));
        QVERIFY(sos > 0);
        bytes = bytes.left(sos + 40);
    } else if (kind == QLatin1String("huge")) {
        bytes = jpegOf(picture, false);
        // The frame header (SOF0) claims 60000 x 60000 pixels.
        const qsizetype sof = bytes.indexOf(QByteArray("\xFF\xC0", 2));
        QVERIFY(sof > 0);
        // After the marker, the length and the precision, the height stands at offset 5 and the
        // width at 7, each with its high byte first: 60000 is EA 60. The file has to be a baseline
        // one, since a progressive one has another frame marker.
        for (const int at : {5, 7}) {
            bytes[sof + at] = char(60000 >> 8);
            bytes[sof + at + 1] = char(60000 & 0xFF);
        }
    }
    QVERIFY(!writeFile(path, bytes).isEmpty());
    const straightphoto::Check check = straightphoto::check(path);
    QCOMPARE(check.straight, straight);
    // Every text starts with the empty one, so the first condition alone would let an unexpected
    // refusal pass; the second demands that both are empty or neither is.
    QVERIFY2(check.refusal.startsWith(refusal) && check.refusal.isEmpty() == refusal.isEmpty(),
             qPrintable(check.refusal));
    if (straight && refusal.isEmpty()) {
        const PictureLoad load = straightphoto::load(path, QSize(100, 100));
        QVERIFY2(load.ok(), qPrintable(load.error));
        // 320 x 240 is fitted into the square with its proportions kept: 240 * 100 / 320 = 75.
        QCOMPARE(load.image.size(), QSize(100, 75));
    }
}

// Damage that the header does not show is found when the photo is read, with the
// reason that placing it would give.
void TestStraightPhoto::damageFoundWhenRead()
{
    QTemporaryDir dir;
    const QByteArray jpeg = jpegOf(photoLike(QSize(1600, 1200)), false);
    const QString path = writeFile(dir.filePath(QStringLiteral("cut.jpg")), jpeg.left(jpeg.size() / 2));
    // With half of its bytes left, the file has a whole header and much picture data, so the check
    // has no objection and only the full read below meets the early end.
    QVERIFY(straightphoto::check(path).refusal.isEmpty());
    const PictureLoad load = straightphoto::load(path, QSize(200, 150));
    QVERIFY(!load.ok());
    QCOMPARE(load.error, jpegstream::dataEndsEarlyRefusal());
    // The same file goes through the preparation of a copy, so that both ways must give the user
    // the same words.
    PreparedPicture placed = preparePicture(
        path, QString(), [](QSize) { return QSize(16, 16); }, QSize(8, 8));
    QCOMPARE(load.error, placed.error);
}

void TestStraightPhoto::beyondTheBudgetIsRefused()
{
    QTemporaryDir dir;
    const QString path =
        writeFile(dir.filePath(QStringLiteral("photo.jpg")), jpegOf(photoLike(QSize(1200, 800)), false));
    // The budget is a named object so that it lives through both the check and the load. The
    // decoded picture alone, at 4 bytes a pixel, would take 3,840,000 bytes and still fit.
    const testutils::PictureBudget budget(4 * 1024 * 1024); // less than the decoder's own share
    QVERIFY(straightphoto::check(path).tooLarge);
    // Loading is tried despite the check's answer: it has to refuse by itself and set the same
    // flag.
    const PictureLoad load = straightphoto::load(path, QSize(300, 200));
    QVERIFY(!load.ok());
    QVERIFY(load.tooLarge);
    QVERIFY2(load.error.startsWith(QStringLiteral("画像が大きすぎて読み込めません")), qPrintable(load.error));
}

// Photos and other pictures of one page, each at its own size, in the order asked for.
void TestStraightPhoto::sideBySideInRequestOrder()
{
    QTemporaryDir dir;
    std::vector<PictureRequest> requests;
    for (int i = 0; i < 6; ++i) {
        QImage picture(640, 480, QImage::Format_RGB32);
        // The hues 0, 60 and so on to 300 mark each picture with its index, so a result in the
        // wrong place can be recognised.
        picture.fill(QColor::fromHsv(i * 60, 255, 200));
        // Pictures 2 and 5 become BMP and the others JPEG, which mixes the two kinds within one
        // call.
        const QString name = dir.filePath(QStringLiteral("%1.%2").arg(i).arg(i % 3 == 2 ? "bmp" : "jpg"));
        QVERIFY(picture.save(name));
        // The widths run from 64 to 224. Even the widest needs a height of only 168, so the width
        // alone decides the size.
        requests.push_back({name, QSize(64 + 32 * i, 480)});
    }
    const std::vector<PictureLoad> loads = straightphoto::loadPictures(requests);
    // Without this an empty result would pass, as the loop below would not run at all.
    QCOMPARE(loads.size(), requests.size());
    for (size_t i = 0; i < loads.size(); ++i) {
        QVERIFY2(loads[i].ok(), qPrintable(loads[i].error));
        QCOMPARE(loads[i].image.width(), 64 + 32 * int(i));
        const QColor centre = loads[i].image.pixelColor(loads[i].image.rect().center());
        // The tolerance of 3 leaves room for JPEG's colour rounding, while neighbouring pictures
        // are 60 apart and cannot be mistaken for each other.
        QVERIFY2(std::abs(centre.hsvHue() - int(i) * 60) <= 3, qPrintable(centre.name()));
    }
}

// This makes the application object and runs the slots. The moc file has to be included after the
// class, because a class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestStraightPhoto)
#include "tst_straightphoto.moc"
