// JPEG files written strip by strip: the same bytes as TurboJPEG's compressor makes of
// the same pixels, from BMP files of either row order and depth, from pictures and
// from JPEG files; and the outcomes when something is wrong.
#include "imaging/jpegfile.h"
#include "imaging/jpegstream.h"
#include "imaging/preparedpicture.h"
#include "platform/textfile.h"
#include "testutils.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <turbojpeg.h>

using namespace imaging;

namespace {

// TurboJPEG's JPEG of pixels in memory, 4:2:0 chroma.
QByteArray turboJpeg(const unsigned char *pixels, QSize size, int pitch, int format, int flags, int quality)
{
    // The deleter destroys the compressor on the failure path as well.
    const std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitCompress(), tjDestroy);
    // With a null pointer TurboJPEG allocates the output itself. That memory must go back through
    // tjFree, so the bytes are copied into the QByteArray first.
    unsigned char *out = nullptr;
    unsigned long outSize = 0;
    if (tjCompress2(handle.get(), pixels, size.width(), pitch, size.height(), format, &out, &outSize,
                    TJSAMP_420, quality, flags) != 0)
        return {};
    const QByteArray jpeg(reinterpret_cast<const char *>(out), qsizetype(outSize));
    tjFree(out);
    return jpeg;
}

// A progressive JPEG whose last scan is repeated until the file holds `scans` scans, as
// a forged file repeats an empty scan; libjpeg only warns about such a progression.
QByteArray repeatedScans(int scans)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    if (!writer.write(testutils::detailedImage(QSize(96, 64))))
        return {};
    const auto *bytes = reinterpret_cast<const unsigned char *>(jpeg.constData());
    // The encoder decides how many scans it writes, so they are counted and only the difference to
    // `scans` is added: had it written 10, a request for 40 would add 30 copies.
    const int written = jpegstream::scanCount(bytes, size_t(jpeg.size()));
    // Within compressed data a 0xFF byte is followed by a zero, so the last match is a real scan
    // header. From there to the end marker lies one complete scan, header and data.
    const qsizetype last = jpeg.lastIndexOf("\xFF\xDA");
    const qsizetype end = jpeg.lastIndexOf("\xFF\xD9");
    if (written < 2 || last < 0 || end < last)
        return {};
    return jpeg.left(end) + jpeg.mid(last, end - last).repeated(scans - written) + jpeg.mid(end);
}

} // namespace

// Most checks compare whole files byte by byte with TurboJPEG's, so the writer has to match it in
// every setting that shapes the output: 4:2:0 chroma, tables, transform and markers. Callers of
// turboJpeg must describe the same pixels the writer reads.
class TestJpegFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void bmpLikeTurboJpeg_data();
    void bmpLikeTurboJpeg();
    void pictureAndJpegLikeTurboJpeg();
    void outcomes();
    void scansCounted_data();
    void scansCounted();
    void refusesMoreScansThanEncodersWrite_data();
    void refusesMoreScansThanEncodersWrite();
};

void TestJpegFile::bmpLikeTurboJpeg_data()
{
    QTest::addColumn<int>("bitCount");
    QTest::addColumn<bool>("topDown");
    QTest::addColumn<int>("quality");
    QTest::newRow("24-bit bottom-up, the copies") << 24 << false << 50;
    QTest::newRow("24-bit top-down") << 24 << true << 50;
    QTest::newRow("32-bit bottom-up") << 32 << false << 50;
    // TurboJPEG changes to its slower, more accurate transform at quality 96 by itself. The writer
    // has to change at the same value or the bytes differ.
    QTest::newRow("accurate transform from quality 96") << 24 << false << 96;
}

void TestJpegFile::bmpLikeTurboJpeg()
{
    QFETCH(int, bitCount);
    QFETCH(bool, topDown);
    QFETCH(int, quality);
    QTemporaryDir dir;
    // Several strips, the last one short; 24-bit rows need padding.
    const QSize size(61, 150);
    const QByteArray bmp = testutils::plainBmp(testutils::detailedImage(size), bitCount, topDown);
    const QString source = dir.filePath(QStringLiteral("0.bmp"));
    QVERIFY(platform::textfile::writeBytes(source, bmp));
    const auto header = bmpHeader(bmp);
    // writeFromBmp is given the header and does not get it from this test in any other way, so it
    // must be valid and of the plain kind first.
    QVERIFY(header && jpegfile::isPlainBmp(*header));
    const QString target = dir.filePath(QStringLiteral("0.jpg"));
    QCOMPARE(jpegfile::writeFromBmp(source, *header, quality, target), jpegfile::Outcome::Written);

    // The reference reads the very bytes of the file. For 24 bits a row has 61 x 3 = 183 bytes,
    // padded to 184, so the pitch comes from the header and not from the width.
    const auto *pixels = reinterpret_cast<const unsigned char *>(bmp.constData()) + header->offset;
    const QByteArray expected =
        turboJpeg(pixels, size, int(header->rowBytes()), bitCount == 24 ? TJPF_BGR : TJPF_BGRX,
                  topDown ? 0 : TJFLAG_BOTTOMUP, quality);
    QVERIFY(!expected.isEmpty());
    QCOMPARE(testutils::fileBytes(target), expected);
}

void TestJpegFile::pictureAndJpegLikeTurboJpeg()
{
    QTemporaryDir dir;
    const QImage image = testutils::detailedImage(QSize(83, 70));
    const QString fromImage = dir.filePath(QStringLiteral("image.jpg"));
    QCOMPARE(jpegfile::writeFromImage(image, 50, fromImage), jpegfile::Outcome::Written);
    // The pitch is the picture's own and the flags are 0, as its first row in memory is the top
    // one.
    QCOMPARE(testutils::fileBytes(fromImage),
             turboJpeg(image.constBits(), image.size(), int(image.bytesPerLine()), TJPF_BGRX, 0, 50));

    // A JPEG source is decoded by TurboJPEG as ever, then encoded again.
    QByteArray source;
    QBuffer buffer(&source);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(image.save(&buffer, "JPEG", 90));
    const QString fromJpeg = dir.filePath(QStringLiteral("again.jpg"));
    QCOMPARE(jpegfile::writeFromJpeg(source, 50, fromJpeg), jpegfile::Outcome::Written);
    const std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitDecompress(), tjDestroy);
    // Three bytes for each pixel without padding, 83 x 70 x 3 = 17430. The cast comes first so
    // that the product is calculated as size_t.
    std::vector<unsigned char> rgb(size_t(image.width()) * image.height() * 3);
    // Decoded with default flags: another way of upsampling the chroma would give slightly
    // different pixels, and the files would no longer be equal.
    QCOMPARE(tjDecompress2(handle.get(), reinterpret_cast<const unsigned char *>(source.constData()),
                           static_cast<unsigned long>(source.size()), rgb.data(), image.width(),
                           image.width() * 3, image.height(), TJPF_RGB, 0),
             0);
    QCOMPARE(testutils::fileBytes(fromJpeg),
             turboJpeg(rgb.data(), image.size(), image.width() * 3, TJPF_RGB, 0, 50));
}

void TestJpegFile::outcomes()
{
    QTemporaryDir dir;
    const QByteArray bmp = testutils::plainBmp(testutils::detailedImage(QSize(40, 100)), 24, false);
    const auto header = bmpHeader(bmp);
    QVERIFY(header);
    const QString whole = dir.filePath(QStringLiteral("whole.bmp"));
    QVERIFY(platform::textfile::writeBytes(whole, bmp));
    // No folder for the target: nothing is written.
    const QString nowhere = dir.filePath(QStringLiteral("none/0.jpg"));
    // The folder "none" does not exist and must not be created; the source is fine, so the outcome
    // has to blame the target.
    QCOMPARE(jpegfile::writeFromBmp(whole, *header, 50, nowhere), jpegfile::Outcome::WriteFailed);
    QVERIFY(!QFile::exists(nowhere));

    // Pixels that stop early, and a file that is gone: no target, and no old target lost.
    const QString target = dir.filePath(QStringLiteral("0.jpg"));
    QVERIFY(platform::textfile::writeBytes(target, "old"));
    const QString cut = dir.filePath(QStringLiteral("cut.bmp"));
    QVERIFY(platform::textfile::writeBytes(cut, bmp.left(bmp.size() / 2)));
    // The header is that of the whole file, so the missing rows only show while pixels are being
    // read. By then encoding may have begun, and the old target must still survive.
    QCOMPARE(jpegfile::writeFromBmp(cut, *header, 50, target), jpegfile::Outcome::SourceUnreadable);
    QCOMPARE(jpegfile::writeFromBmp(dir.filePath(QStringLiteral("gone.bmp")), *header, 50, target),
             jpegfile::Outcome::SourceUnreadable);
    QCOMPARE(testutils::fileBytes(target), QByteArray("old"));
    // whole.bmp, cut.bmp and the old 0.jpg. Hidden files are counted too, so that a temporary file
    // left behind by a failed attempt is noticed.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);

    QCOMPARE(jpegfile::writeFromJpeg("not a JPEG", 50, target), jpegfile::Outcome::SourceUnreadable);
    QVERIFY(jpegfile::tooLarge(65536, 1));
    // Each side alone would be allowed, but 400 million pixels are too many. The next line has the
    // longest side allowed with about 197 million, which still passes.
    QVERIFY(jpegfile::tooLarge(20000, 20000));
    QVERIFY(!jpegfile::tooLarge(65535, 3000));
}

void TestJpegFile::scansCounted_data()
{
    QTest::addColumn<QByteArray>("jpeg");
    QTest::addColumn<int>("scans");
    // The temporary picture lives until the end of the whole statement, so its pixels are still
    // there while turboJpeg reads them.
    QTest::newRow("baseline") << turboJpeg(testutils::detailedImage(QSize(16, 16)).constBits(), QSize(16, 16),
                                           16 * 4, TJPF_BGRX, 0, 80)
                              << 1;
    QTest::newRow("progressive, repeated to 40") << repeatedScans(40) << 40;
    QTest::newRow("at the bound") << repeatedScans(jpegstream::kMaxScans) << jpegstream::kMaxScans;
    // The result is one more than the bound and not 500: past the bound the count only says "too
    // many", and the rest of the file need not be read.
    QTest::newRow("counting stops past the bound") << repeatedScans(500) << jpegstream::kMaxScans + 1;
    // A scan marker inside a segment (an EXIF thumbnail in APP1) is not a scan of the file.
    QByteArray inApp = turboJpeg(testutils::detailedImage(QSize(16, 16)).constBits(), QSize(16, 16), 16 * 4,
                                 TJPF_BGRX, 0, 80);
    inApp.insert(2, QByteArray("\xFF\xE1\x00\x0A\xFF\xDA\x00\x04\xFF\xDA", 10));
    QTest::newRow("scan markers inside a segment") << inApp << 1;
}

void TestJpegFile::scansCounted()
{
    QFETCH(QByteArray, jpeg);
    QFETCH(int, scans);
    // The helpers return an empty array when encoding fails; without this check the test would go
    // on with an empty file.
    QVERIFY(!jpeg.isEmpty());
    QCOMPARE(
        jpegstream::scanCount(reinterpret_cast<const unsigned char *>(jpeg.constData()), size_t(jpeg.size())),
        scans);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("scans.jpg"));
    QVERIFY(platform::textfile::writeBytes(path, jpeg));
    // The version that reads a file must agree with the one for bytes in memory, also where
    // counting stops early.
    QCOMPARE(jpegstream::scanCount(path), scans);
}

void TestJpegFile::refusesMoreScansThanEncodersWrite_data()
{
    QTest::addColumn<QByteArray>("jpeg");
    QTest::addColumn<bool>("refused");
    QTest::newRow("40 scans") << repeatedScans(40) << false;
    QTest::newRow("at the bound") << repeatedScans(jpegstream::kMaxScans) << false;
    // Together with the row above this fixes the limit exactly: the bound itself is accepted, one
    // more is refused.
    QTest::newRow("one over the bound") << repeatedScans(jpegstream::kMaxScans + 1) << true;
    QTest::newRow("2000 scans") << repeatedScans(2000) << true;
    QTest::newRow("fixture of 160 scans")
        << testutils::fileBytes(testutils::testData(QStringLiteral("fuzz/picture/many-scans.jpg"))) << true;
}

void TestJpegFile::refusesMoreScansThanEncodersWrite()
{
    QFETCH(QByteArray, jpeg);
    QFETCH(bool, refused);
    QVERIFY(!jpeg.isEmpty());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("scans.jpg"));
    QVERIFY(platform::textfile::writeBytes(path, jpeg));
    // Both loading and preparing must give this same text, so the user gets one explanation
    // whichever way the picture is read.
    const QString refusal = jpegstream::tooManyScansRefusal();

    // Qt's reader, whole and scaled.
    for (const QSize scaled : {QSize(), QSize(24, 16)}) {
        const PictureLoad load = loadPicture(path, scaled);
        QCOMPARE(load.ok(), !refused);
        if (refused)
            QCOMPARE(load.error, refusal);
    }
    // libjpeg, strip by strip, as a slot's copy is made.
    const PreparedPicture prepared = preparePicture(
        path, dir.path(), [](QSize) { return QSize(8, 8); }, QSize(8, 8));
    QCOMPARE(prepared.ok(), !refused);
    if (refused)
        QCOMPARE(prepared.error, refusal);
    PreparedPicture unused = prepared;
    discardCopy(unused);
    // TurboJPEG, as a page's JPEG is written again (it fails on libjpeg's warnings about
    // the repeated progression too, but only after decoding every scan).
    if (refused) {
        // Checked only for refused files, since the accepted ones with repeated scans may fail
        // here as well, for the warnings mentioned above.
        const QString target = dir.filePath(QStringLiteral("0.jpg"));
        QCOMPARE(jpegfile::writeFromJpeg(jpeg, 50, target), jpegfile::Outcome::SourceUnreadable);
        // A refusal must come before anything appears under the target's name.
        QVERIFY(!QFile::exists(target));
    }
}

QTEST_MAIN(TestJpegFile)
#include "tst_jpegfile.moc"
