// Pictures prepared for a slot: JPEG photos in every EXIF orientation get, strip by
// strip, exactly the copy, display picture and natural-scale part that the picture
// reader's whole decoded and oriented picture gives.
#include "imaging/memorybudget.h"
#include "imaging/picturefile.h"
#include "platform/pooltask.h"
#include "imaging/preparedpicture.h"
#include "iccprofile.h"
#include "testutils.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace imaging;

namespace {

// A photo-like picture at 72 pixels per inch, as cameras state it.
QByteArray detailedJpeg(QSize size, bool progressive)
{
    QImage image = testutils::detailedImage(size);
    image.setDotsPerMeterX(2835);
    image.setDotsPerMeterY(2835);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPEG");
    writer.setQuality(90);
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return jpeg;
}

// An uncompressed 24-bit BMP of `image`, stored bottom-up or top-down, stating the
// given resolution (0: none).
QByteArray plainBmp(const QImage &image, bool topDown, int pixelsPerMetre)
{
    const int pitch = (image.width() * 3 + 3) / 4 * 4;
    QByteArray bmp(54 + pitch * image.height(), '\0');
    char *h = bmp.data();
    h[0] = 'B';
    h[1] = 'M';
    qToLittleEndian<quint32>(quint32(bmp.size()), h + 2);
    qToLittleEndian<quint32>(54, h + 10);
    qToLittleEndian<quint32>(40, h + 14);
    qToLittleEndian<qint32>(image.width(), h + 18);
    qToLittleEndian<qint32>(topDown ? -image.height() : image.height(), h + 22);
    h[26] = 1;
    h[28] = 24;
    qToLittleEndian<quint32>(quint32(pitch * image.height()), h + 34);
    qToLittleEndian<qint32>(pixelsPerMetre, h + 38);
    qToLittleEndian<qint32>(pixelsPerMetre, h + 42);
    for (int y = 0; y < image.height(); ++y) {
        char *row = h + 54 + size_t(topDown ? y : image.height() - 1 - y) * size_t(pitch);
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            row[3 * x] = char(qBlue(c));
            row[3 * x + 1] = char(qGreen(c));
            row[3 * x + 2] = char(qRed(c));
        }
    }
    return bmp;
}

// Writes `bytes` to `name` in `folder` and returns its path.
QString writeFile(const QString &folder, const QString &name, const QByteArray &bytes)
{
    QFile file(QDir(folder).filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return file.fileName();
}

// A picture of each kind that decodes differently: in strips, with all its coefficients,
// through the reader in inks, whole.
QString writeKind(const QString &folder, const QString &kind)
{
    if (kind == QLatin1String("baseline JPEG"))
        return writeFile(folder, QStringLiteral("b.jpg"), detailedJpeg(QSize(600, 400), false));
    if (kind == QLatin1String("progressive JPEG"))
        return writeFile(folder, QStringLiteral("p.jpg"), detailedJpeg(QSize(600, 400), true));
    if (kind == QLatin1String("gif"))
        return writeFile(folder, QStringLiteral("g.gif"),
                         testutils::fileBytes(testutils::testData("board/pattern.gif")));
    if (kind == QLatin1String("JPEG in inks"))
        return writeFile(folder, QStringLiteral("i.jpg"),
                         testutils::fileBytes(testutils::testData("board/cmyk.jpg")));
    return testutils::writePicture(folder, QStringLiteral("w.") + kind, QSize(600, 400));
}

// The hidden copies being written or left in a folder.
QStringList hiddenFiles(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral(".verdalo*")}, QDir::Files | QDir::Hidden);
}

} // namespace

class TestPreparedPicture : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void photoLikeTheReaderGivesIt_data();
    void photoLikeTheReaderGivesIt();
    void profileInCopyAndSlot_data();
    void profileInCopyAndSlot();
    void inkJpegThroughTheReader_data();
    void inkJpegThroughTheReader();
    void plainBmpLikeTheReaderGivesIt_data();
    void plainBmpLikeTheReaderGivesIt();
    void cutShortBmpIsRefused();
    void replacedCopyGoes();
    void wholeDecodedCopyAsSaved_data();
    void wholeDecodedCopyAsSaved();
    void budgetDefault();
    void reservationsWaitTheirTurn();
    void progressiveCountsItsCoefficients();
    void pictureBeyondTheBudgetIsRefused_data();
    void pictureBeyondTheBudgetIsRefused();
    void decodesTogetherStayInTheBudget();
    void copyBeyondTheFreeSpaceIsNotWritten();
    void copiesTogetherShareTheFreeSpace();
};

void TestPreparedPicture::photoLikeTheReaderGivesIt_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<bool>("progressive");
    QTest::addColumn<QSize>("display"); // larger than the photo: it is kept whole and enlarged
    QTest::addColumn<QSize>("size");    // as the file stores it
    QTest::addColumn<QByteArray>("profile");
    const QByteArray none;
    // Three strips, the last one short; rows of the copy need padding either way round.
    const QSize small(97, 70);
    for (int orientation = 1; orientation <= 8; ++orientation)
        QTest::addRow("orientation %d", orientation)
            << orientation << false << QSize(31, 23) << small << none;
    QTest::newRow("turned, progressive") << 6 << true << QSize(23, 31) << small << none;
    QTest::newRow("plain, progressive") << 1 << true << QSize(31, 23) << small << none;
    // Blocks of hundreds of pixels are sampled every few rows and columns.
    QTest::newRow("turned, strong reduction") << 7 << false << QSize(4, 5) << small << none;
    QTest::newRow("plain, strong reduction") << 1 << false << QSize(5, 4) << small << none;
    QTest::newRow("turned, display larger") << 8 << false << QSize(140, 200) << small << none;
    QTest::newRow("mirrored, display larger") << 2 << false << QSize(200, 140) << small << none;
    // A turned photo's copy is written in stretches of a few hundred stored rows, its
    // viewed rows in groups that each write a strip's height after the one before: tall
    // enough for three stretches, the last one short; and narrower than there are groups.
    for (int orientation = 5; orientation <= 8; ++orientation) {
        QTest::addRow("turned %d, several stretches", orientation)
            << orientation << false << QSize(9, 7) << QSize(45, 1250) << none;
        QTest::addRow("turned %d, fewer columns than groups", orientation)
            << orientation << false << QSize(1, 9) << QSize(5, 700) << none;
    }
    // Converted into sRGB, strip by strip, as the reader's picture is.
    const QByteArray p3 = testutils::displayP3Profile();
    const QByteArray adobe = testutils::fileBytes(testutils::testData("colour/AdobeRGB1998.icc"));
    QTest::newRow("plain, Display P3") << 1 << false << QSize(31, 23) << small << p3;
    QTest::newRow("turned, Display P3") << 6 << false << QSize(23, 31) << small << p3;
    QTest::newRow("mirrored, progressive, Adobe RGB") << 2 << true << QSize(31, 23) << small << adobe;
}

void TestPreparedPicture::photoLikeTheReaderGivesIt()
{
    QFETCH(int, orientation);
    QFETCH(bool, progressive);
    QFETCH(QSize, display);
    QFETCH(QSize, size);
    QFETCH(QByteArray, profile);
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("photo.jpg"));
    QFile file(source);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QByteArray jpeg = detailedJpeg(size, progressive);
    if (!profile.isEmpty())
        jpeg = testutils::withIccProfile(jpeg, profile);
    file.write(testutils::withExifOrientation(jpeg, orientation));
    file.close();

    const QSize crop(40, 30);
    PreparedPicture prepared = preparePicture(
        source, dir.path(), [&](QSize) { return display; }, crop);
    QVERIFY2(prepared.ok(), qPrintable(prepared.error));
    const QString copy = dir.filePath(QStringLiteral("0.bmp"));
    QVERIFY2(commitCopy(prepared, copy), qPrintable(prepared.copyError));

    const PictureLoad load = loadPicture(source);
    QVERIFY(load.ok());
    const QString readerCopy = dir.filePath(QStringLiteral("reader.bmp"));
    QVERIFY(saveBmp(load.image, readerCopy));
    const QByteArray ours = testutils::fileBytes(copy);
    const QByteArray reader = testutils::fileBytes(readerCopy);
    QCOMPARE(prepared.naturalSize, load.naturalSize);
    QCOMPARE(prepared.naturalTwips, load.twips());
    if (orientation == 1) {
        // A photo that keeps its orientation says 96 pixels per inch, as its copies always have.
        QCOMPARE(qFromLittleEndian<quint32>(ours.constData() + 38), 3780u);
        QCOMPARE(qFromLittleEndian<quint32>(ours.constData() + 42), 3780u);
        QCOMPARE(ours.left(38), reader.left(38));
        QCOMPARE(ours.mid(46), reader.mid(46));
    } else {
        QCOMPARE(ours, reader);
    }
    const QImage viewed = load.image.convertToFormat(QImage::Format_RGB32);
    QCOMPARE(prepared.display, areaScaled(viewed, display));
    QCOMPARE(prepared.naturalCrop, viewed.copy(QRect(QPoint(0, 0), crop).intersected(viewed.rect())));
}

void TestPreparedPicture::profileInCopyAndSlot_data()
{
    QTest::addColumn<QString>("photo");
    QTest::addColumn<QString>("reference"); // what the copy shows; empty: the photo without its profile
    QTest::addColumn<int>("tolerance");
    QTest::newRow("red and green swapped") << "swapped"
                                           << "green" << 3;
    QTest::newRow("Adobe RGB patches") << "adobe"
                                       << "colour/adobergb-patches-srgb.png" << 3;
    // These take no extra work: the copy is the one of the same photo without a profile.
    QTest::newRow("sRGB") << "srgb" << QString() << 0;
    QTest::newRow("broken profile") << "broken" << QString() << 0;
}

void TestPreparedPicture::profileInCopyAndSlot()
{
    QFETCH(QString, photo);
    QFETCH(QString, reference);
    QFETCH(int, tolerance);
    QTemporaryDir dir;
    const QByteArray swapped = testutils::swappedRedAndGreenProfile();
    const QByteArray plain = testutils::redJpeg(QSize(64, 48));
    QByteArray bytes;
    if (photo == QLatin1String("swapped"))
        bytes = testutils::withIccProfile(plain, swapped);
    else if (photo == QLatin1String("srgb"))
        bytes = testutils::withIccProfile(plain, QColorSpace(QColorSpace::SRgb).iccProfile());
    else if (photo == QLatin1String("broken"))
        bytes = testutils::withIccProfile(plain, swapped.left(1000));
    else
        bytes = testutils::fileBytes(testutils::testData("colour/adobergb-patches.jpg"));
    const auto prepare = [&](const QString &name, const QByteArray &content) {
        const QString source = dir.filePath(name + QStringLiteral(".jpg"));
        QFile file(source);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
            PreparedPicture failed;
            failed.error = QStringLiteral("not written");
            return failed;
        }
        file.close();
        PreparedPicture prepared = preparePicture(
            source, dir.path(), [](QSize natural) { return natural / 4; }, QSize(400, 300));
        if (prepared.ok() && !commitCopy(prepared, dir.filePath(name + QStringLiteral(".bmp"))))
            prepared.error = prepared.copyError;
        return prepared;
    };
    const PreparedPicture prepared = prepare(QStringLiteral("photo"), bytes);
    QVERIFY2(prepared.ok(), qPrintable(prepared.error));
    const QString copy = dir.filePath(QStringLiteral("photo.bmp"));
    if (reference.isEmpty()) {
        QVERIFY(prepare(QStringLiteral("plain"), plain).ok());
        QCOMPARE(testutils::fileBytes(copy), testutils::fileBytes(dir.filePath(QStringLiteral("plain.bmp"))));
        return;
    }
    QImage expected;
    if (reference == QLatin1String("green")) {
        expected = QImage(64, 48, QImage::Format_RGB32);
        expected.fill(QColor(0, 255, 0));
    } else {
        expected = QImage(testutils::testData(reference)).convertToFormat(QImage::Format_RGB32);
    }
    const QImage written(copy);
    QCOMPARE(written.size(), expected.size());
    const auto near = [&](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
               std::abs(qBlue(a) - qBlue(b)) <= tolerance;
    };
    // Each flat patch's middle in the copy, the slot's natural-scale part and its display.
    for (int x = 8; x < expected.width(); x += 16) {
        const QPoint at(x, expected.height() / 2);
        const QRgb wanted = expected.pixel(at);
        QVERIFY2(near(written.pixel(at), wanted), qPrintable(QStringLiteral("copy at %1").arg(x)));
        QVERIFY2(near(prepared.naturalCrop.pixel(at), wanted),
                 qPrintable(QStringLiteral("slot at %1").arg(x)));
        if (x % 32 == 8)
            QVERIFY2(near(prepared.display.pixel(at / 4), wanted),
                     qPrintable(QStringLiteral("display at %1").arg(x)));
    }
}

void TestPreparedPicture::inkJpegThroughTheReader_data()
{
    QTest::addColumn<int>("orientation");
    QTest::newRow("as stored") << 1;
    QTest::newRow("turned") << 6;
}

void TestPreparedPicture::inkJpegThroughTheReader()
{
    // A JPEG in printing inks (CMYK) is converted by the picture reader, turned or not.
    QFETCH(int, orientation);
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("inks.jpg"));
    QFile file(source);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(testutils::withExifOrientation(testutils::fileBytes(testutils::testData("board/cmyk.jpg")),
                                              orientation));
    file.close();
    PreparedPicture prepared = preparePicture(
        source, dir.path(), [](QSize) { return QSize(8, 6); }, QSize(10, 10));
    QVERIFY2(prepared.ok(), qPrintable(prepared.error));
    const QString copy = dir.filePath(QStringLiteral("0.bmp"));
    QVERIFY(commitCopy(prepared, copy));
    const PictureLoad load = loadPicture(source);
    QCOMPARE(prepared.naturalSize, orientation == 6 ? QSize(24, 32) : QSize(32, 24));
    const QString readerCopy = dir.filePath(QStringLiteral("reader.bmp"));
    QVERIFY(saveBmp(load.image, readerCopy));
    QCOMPARE(testutils::fileBytes(copy), testutils::fileBytes(readerCopy));
}

void TestPreparedPicture::plainBmpLikeTheReaderGivesIt_data()
{
    QTest::addColumn<bool>("topDown");
    QTest::addColumn<int>("pixelsPerMetre");
    QTest::addColumn<QSize>("display");
    QTest::addColumn<bool>("writeCopy");
    // Several strips, the last one short; rows need padding.
    QTest::newRow("bottom-up, 96 dpi") << false << 3780 << QSize(31, 23) << true;
    QTest::newRow("bottom-up, 72 dpi") << false << 2835 << QSize(31, 23) << true;
    QTest::newRow("bottom-up, no resolution") << false << 0 << QSize(31, 23) << true;
    QTest::newRow("top-down") << true << 3780 << QSize(31, 23) << true;
    QTest::newRow("strong reduction") << false << 3780 << QSize(5, 4) << true;
    QTest::newRow("display larger") << false << 3780 << QSize(200, 140) << true;
    QTest::newRow("shown again, no copy") << false << 3780 << QSize(31, 23) << false;
    QTest::newRow("top-down, no copy") << true << 3780 << QSize(31, 23) << false;
}

void TestPreparedPicture::plainBmpLikeTheReaderGivesIt()
{
    // The program's own copies are read in strips: the copy written again, the display
    // picture and the natural-scale part are exactly what the whole decoded picture gives.
    QFETCH(bool, topDown);
    QFETCH(int, pixelsPerMetre);
    QFETCH(QSize, display);
    QFETCH(bool, writeCopy);
    QTemporaryDir dir;
    const QString copyFolder = dir.filePath(QStringLiteral("copies"));
    QVERIFY(QDir().mkpath(copyFolder));
    const QString source = dir.filePath(QStringLiteral("3.bmp"));
    const QImage image = testutils::detailedImage(QSize(97, 70)).convertToFormat(QImage::Format_RGB32);
    QFile file(source);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(plainBmp(image, topDown, pixelsPerMetre));
    file.close();
    QVERIFY(preparesInStrips(source));

    const QSize crop(40, 30);
    PreparedPicture prepared = preparePicture(
        source, writeCopy ? copyFolder : QString(), [&](QSize) { return display; }, crop);
    QVERIFY2(prepared.ok(), qPrintable(prepared.error));
    const PictureLoad load = loadPicture(source);
    QVERIFY(load.ok());
    QCOMPARE(load.image.convertToFormat(QImage::Format_RGB32), image);
    QCOMPARE(prepared.naturalSize, load.naturalSize);
    QCOMPARE(prepared.naturalTwips, load.twips());
    QCOMPARE(prepared.display, areaScaled(image, display));
    QCOMPARE(prepared.naturalCrop, image.copy(QRect(QPoint(0, 0), crop)));
    if (!writeCopy) {
        QVERIFY(prepared.copyPath.isEmpty());
        QCOMPARE(QDir(copyFolder).entryList(QDir::Files | QDir::Hidden), QStringList());
        return;
    }
    const QString copy = dir.filePath(QStringLiteral("0.bmp"));
    QVERIFY2(commitCopy(prepared, copy), qPrintable(prepared.copyError));
    const QString readerCopy = dir.filePath(QStringLiteral("reader.bmp"));
    QVERIFY(saveBmp(load.image, readerCopy));
    QCOMPARE(testutils::fileBytes(copy), testutils::fileBytes(readerCopy));
}

void TestPreparedPicture::cutShortBmpIsRefused()
{
    // A copy whose rows end early is damaged: refused, and no partial copy stays behind.
    QTemporaryDir dir;
    const QString copyFolder = dir.filePath(QStringLiteral("copies"));
    QVERIFY(QDir().mkpath(copyFolder));
    const QString source = dir.filePath(QStringLiteral("3.bmp"));
    const QByteArray whole = plainBmp(testutils::detailedImage(QSize(97, 70)), false, 3780);
    QFile file(source);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(whole.left(whole.size() - 300 * 10));
    file.close();
    for (const QString &folder : {copyFolder, QString()}) {
        PreparedPicture prepared = preparePicture(
            source, folder, [](QSize) { return QSize(10, 8); }, QSize(8, 8));
        QVERIFY(!prepared.ok());
        QVERIFY(!prepared.tooLarge);
        QVERIFY(prepared.copyPath.isEmpty());
    }
    QCOMPARE(QDir(copyFolder).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestPreparedPicture::replacedCopyGoes()
{
    // A drop over an older copy: the new copy is in place at once, and the old one's
    // file leaves nothing behind in the folder.
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("0.bmp"));
    const auto displaySize = [](QSize) { return QSize(10, 10); };
    for (const QSize size : {QSize(64, 48), QSize(48, 64)}) {
        const QString source = testutils::writePicture(dir.path(), QStringLiteral("p.jpg"), size);
        PreparedPicture prepared = preparePicture(source, dir.path(), displaySize, QSize(8, 8));
        QVERIFY(commitCopy(prepared, copy));
        QCOMPARE(pictureSize(copy), size);
    }
    QTRY_COMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList({QStringLiteral("0.bmp"), QStringLiteral("p.jpg")}));
}

void TestPreparedPicture::wholeDecodedCopyAsSaved_data()
{
    QTest::addColumn<QString>("picture");
    QTest::newRow("gif") << testutils::testData("board/pattern.gif");
    QTest::newRow("metafile") << testutils::testData("fuzz/wmf/shapes.wmf");
    QTest::newRow("png with transparency") << QString();
}

void TestPreparedPicture::wholeDecodedCopyAsSaved()
{
    // A picture decoded whole gets the copy that saving the decoded picture gives,
    // written under its hidden name and complete there before it is put in place.
    QFETCH(QString, picture);
    QTemporaryDir dir;
    if (picture.isEmpty()) {
        QImage clear = testutils::patternImage(QSize(40, 30)).convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 40; ++x)
                clear.setPixel(x, y, qRgba(0, 0, 0, 0));
        picture = dir.filePath(QStringLiteral("clear.png"));
        QVERIFY(clear.save(picture));
    }
    const PictureLoad load = loadPicture(picture);
    QVERIFY2(load.ok(), qPrintable(load.error));
    const QString saved = dir.filePath(QStringLiteral("saved.bmp"));
    QVERIFY(saveBmp(load.image, saved));
    PreparedPicture prepared = preparePicture(
        picture, dir.path(), [](QSize) { return QSize(10, 10); }, QSize(8, 8));
    QVERIFY2(prepared.ok(), qPrintable(prepared.error));
    QVERIFY(!prepared.copyPath.isEmpty());
    QCOMPARE(testutils::fileBytes(prepared.copyPath), testutils::fileBytes(saved));
    const QString copy = dir.filePath(QStringLiteral("0.bmp"));
    QVERIFY(commitCopy(prepared, copy));
    QCOMPARE(testutils::fileBytes(copy), testutils::fileBytes(saved));
    QVERIFY(hiddenFiles(dir.path()).isEmpty());
}

void TestPreparedPicture::budgetDefault()
{
    const qint64 total = MemoryBudget::defaultTotal();
    QVERIFY(total > 0);
    QVERIFY(total <= qint64(1536) * 1024 * 1024);
    const qint64 memory = qint64(::sysconf(_SC_PHYS_PAGES)) * ::sysconf(_SC_PAGE_SIZE);
    QVERIFY(total <= memory / 4);
    QVERIFY(total == qint64(1536) * 1024 * 1024 || total == memory / 4);
}

void TestPreparedPicture::reservationsWaitTheirTurn()
{
    MemoryBudget budget(100);
    QVERIFY(!budget.reserve(101)); // alone beyond the budget: refused at once, not waited for
    std::optional<MemoryBudget::Reservation> first = budget.reserve(60);
    QVERIFY(first);
    // These cannot all hold their share beside the first one, nor beside each other.
    std::vector<std::jthread> others;
    std::atomic<int> done = 0;
    for (const qint64 bytes : {50, 40, 70})
        others.emplace_back([&budget, &done, bytes] {
            const auto held = budget.reserve(bytes);
            if (held && held->bytes() == bytes)
                ++done;
        });
    first.reset();
    others.clear(); // joins them
    QCOMPARE(done.load(), 3);
    QVERIFY2(budget.peak() <= 100, qPrintable(QString::number(budget.peak())));
    QVERIFY(budget.reserve(100)); // everything was given back
}

void TestPreparedPicture::progressiveCountsItsCoefficients()
{
    QTemporaryDir dir;
    const QSize size(1200, 800);
    const QString baseline = writeFile(dir.path(), QStringLiteral("b.jpg"), detailedJpeg(size, false));
    const QString progressive = writeFile(dir.path(), QStringLiteral("p.jpg"), detailedJpeg(size, true));
    // At least the luminance's coefficients, two bytes each, beside a few rows.
    QVERIFY(preparationBytes(progressive) - preparationBytes(baseline) >=
            qint64(size.width()) * size.height() * 2);
    // A picture decoded whole costs at least its 32-bit pixels.
    const QString png = testutils::writePicture(dir.path(), QStringLiteral("w.png"), size);
    QVERIFY(preparationBytes(png) >= qint64(size.width()) * size.height() * 4);
}

void TestPreparedPicture::pictureBeyondTheBudgetIsRefused_data()
{
    QTest::addColumn<QString>("kind");
    for (const char *kind : {"baseline JPEG", "progressive JPEG", "JPEG in inks", "png", "bmp", "gif"})
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

void TestPreparedPicture::pictureBeyondTheBudgetIsRefused()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString source = writeKind(dir.path(), kind);
    QVERIFY(!source.isEmpty());
    const qint64 needed = preparationBytes(source);
    QVERIFY(needed > 0);
    const auto display = [](QSize) { return QSize(8, 6); };
    {
        const testutils::PictureBudget budget(needed - 1);
        PreparedPicture refused = preparePicture(source, dir.path(), display, QSize(10, 10));
        QVERIFY(!refused.ok());
        QVERIFY(refused.tooLarge);
        QCOMPARE(refused.error, beyondBudgetRefusal(needed, needed - 1));
        QVERIFY2(refused.error.contains(QStringLiteral("MB")), qPrintable(refused.error));
        QVERIFY(refused.copyPath.isEmpty());
        QCOMPARE(hiddenFiles(dir.path()), QStringList());
    }
    const testutils::PictureBudget budget(needed);
    PreparedPicture taken = preparePicture(source, dir.path(), display, QSize(10, 10));
    QVERIFY2(taken.ok(), qPrintable(taken.error));
    QCOMPARE(MemoryBudget::pictures().peak(), needed);
    discardCopy(taken);
}

void TestPreparedPicture::decodesTogetherStayInTheBudget()
{
    // Eight pictures of each kind asked for at once, with room for two at a time: all of
    // them are read, and never more than the budget is held.
    QTemporaryDir dir;
    QStringList sources;
    qint64 largest = 0;
    for (const char *kind : {"baseline JPEG", "progressive JPEG", "JPEG in inks", "png", "bmp"}) {
        sources << writeKind(dir.path(), QString::fromLatin1(kind));
        largest = std::max(largest, preparationBytes(sources.last()));
    }
    const qint64 total = largest * 2 + largest / 2;
    const testutils::PictureBudget budget(total);
    QThreadPool pool;
    pool.setMaxThreadCount(8);
    std::vector<QFuture<PreparedPicture>> jobs;
    for (int round = 0; round < 8; ++round)
        for (const QString &source : sources)
            jobs.push_back(platform::runOnPool(pool, [source, &dir] {
                return preparePicture(
                    source, dir.path(), [](QSize) { return QSize(8, 6); }, QSize(10, 10));
            }));
    for (QFuture<PreparedPicture> &job : jobs) {
        PreparedPicture picture = job.result();
        QVERIFY2(picture.ok(), qPrintable(picture.error));
        discardCopy(picture);
    }
    QVERIFY2(MemoryBudget::pictures().peak() <= total,
             qPrintable(QStringLiteral("%1 > %2").arg(MemoryBudget::pictures().peak()).arg(total)));
    QVERIFY(MemoryBudget::pictures().peak() >= largest);
}

void TestPreparedPicture::copyBeyondTheFreeSpaceIsNotWritten()
{
    // A small file that stands for a large picture (one colour, 2000 x 2000: a 12 MB
    // copy) on a 4 MB disk: no copy is begun, and the reason names the folder and sizes.
    testutils::SmallDisk disk(4096);
    if (!disk.notMounted().isEmpty())
        QSKIP(qPrintable(disk.notMounted()));
    QTemporaryDir dir;
    QImage flat(2000, 2000, QImage::Format_RGB32);
    flat.fill(QColor(30, 120, 200));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(flat.save(&buffer, "JPEG", 50));
    const QString source = writeFile(dir.path(), QStringLiteral("flat.jpg"), jpeg);
    QVERIFY(jpeg.size() < 200 * 1024);

    PreparedPicture prepared = preparePicture(
        source, disk.path(), [](QSize) { return QSize(8, 8); }, QSize(10, 10));
    QVERIFY2(prepared.ok(), qPrintable(prepared.error)); // read all the same, for a caller that shows it
    QVERIFY(prepared.copyPath.isEmpty());
    QVERIFY2(prepared.copyError.contains(disk.path()), qPrintable(prepared.copyError));
    QVERIFY2(prepared.copyError.contains(QStringLiteral("11 MB")), qPrintable(prepared.copyError));
    QVERIFY2(prepared.copyError.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))),
             qPrintable(prepared.copyError));
    QCOMPARE(QDir(disk.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
    QString error;
    QVERIFY(!commitCopy(prepared, disk.filePath(QStringLiteral("0.bmp")), &error));
    QCOMPARE(error, prepared.copyError);

    // A picture whose copy fits is written there as before.
    const QString small =
        writeFile(dir.path(), QStringLiteral("small.jpg"), detailedJpeg(QSize(300, 200), false));
    PreparedPicture fits = preparePicture(
        small, disk.path(), [](QSize) { return QSize(8, 8); }, QSize(10, 10));
    QVERIFY2(commitCopy(fits, disk.filePath(QStringLiteral("0.bmp")), &error), qPrintable(error));
}

void TestPreparedPicture::copiesTogetherShareTheFreeSpace()
{
    // Four pictures read at once whose copies (2.4 MB each) fit a 4 MB disk only one at a
    // time: one copy is written, the others are refused before they fill the disk.
    testutils::SmallDisk disk(4096);
    if (!disk.notMounted().isEmpty())
        QSKIP(qPrintable(disk.notMounted()));
    QTemporaryDir dir;
    const QString source =
        writeFile(dir.path(), QStringLiteral("p.jpg"), detailedJpeg(QSize(800, 1000), false));
    std::vector<QFuture<PreparedPicture>> jobs;
    QThreadPool pool;
    pool.setMaxThreadCount(4);
    for (int i = 0; i < 4; ++i)
        jobs.push_back(platform::runOnPool(pool, [&source, &disk] {
            return preparePicture(
                source, disk.path(), [](QSize) { return QSize(8, 8); }, QSize(10, 10));
        }));
    int written = 0;
    for (QFuture<PreparedPicture> &job : jobs) {
        PreparedPicture picture = job.result();
        QVERIFY2(picture.ok(), qPrintable(picture.error));
        if (!picture.copyPath.isEmpty()) {
            ++written;
            QCOMPARE(QFileInfo(picture.copyPath).size(), bmpCopyBytes(QSize(800, 1000)));
        } else {
            QVERIFY2(picture.copyError.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))),
                     qPrintable(picture.copyError));
        }
    }
    QCOMPARE(written, 1);
}

QTEST_MAIN(TestPreparedPicture)
#include "tst_preparedpicture.moc"
