// Pictures prepared for a slot: JPEG photos in every EXIF orientation get, strip by
// strip, exactly the copy, display picture and natural-scale part that the picture
// reader's whole decoded and oriented picture gives.
#include "platform/picturefile.h"
#include "platform/preparedpicture.h"
#include "testutils.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using namespace platform;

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

} // namespace

class TestPreparedPicture : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void photoLikeTheReaderGivesIt_data();
    void photoLikeTheReaderGivesIt();
    void inkJpegThroughTheReader_data();
    void inkJpegThroughTheReader();
    void replacedCopyGoes();
};

void TestPreparedPicture::photoLikeTheReaderGivesIt_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<bool>("progressive");
    QTest::addColumn<QSize>("display"); // larger than the photo: it is kept whole and enlarged
    QTest::addColumn<QSize>("size");    // as the file stores it
    // Three strips, the last one short; rows of the copy need padding either way round.
    const QSize small(97, 70);
    for (int orientation = 1; orientation <= 8; ++orientation)
        QTest::addRow("orientation %d", orientation) << orientation << false << QSize(31, 23) << small;
    QTest::newRow("turned, progressive") << 6 << true << QSize(23, 31) << small;
    QTest::newRow("plain, progressive") << 1 << true << QSize(31, 23) << small;
    // Blocks of hundreds of pixels are sampled every few rows and columns.
    QTest::newRow("turned, strong reduction") << 7 << false << QSize(4, 5) << small;
    QTest::newRow("plain, strong reduction") << 1 << false << QSize(5, 4) << small;
    QTest::newRow("turned, display larger") << 8 << false << QSize(140, 200) << small;
    QTest::newRow("mirrored, display larger") << 2 << false << QSize(200, 140) << small;
    // A turned photo's copy is written a band of stored rows at a time: tall enough for
    // three bands, the last one short.
    for (int orientation = 5; orientation <= 8; ++orientation)
        QTest::addRow("turned %d, several bands", orientation)
            << orientation << false << QSize(9, 7) << QSize(45, 1250);
}

void TestPreparedPicture::photoLikeTheReaderGivesIt()
{
    QFETCH(int, orientation);
    QFETCH(bool, progressive);
    QFETCH(QSize, display);
    QFETCH(QSize, size);
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("photo.jpg"));
    QFile file(source);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(testutils::withExifOrientation(detailedJpeg(size, progressive), orientation));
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
    QCOMPARE(prepared.naturalCrop, viewed.copy(QRect(QPoint(0, 0), crop)));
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

QTEST_MAIN(TestPreparedPicture)
#include "tst_preparedpicture.moc"
