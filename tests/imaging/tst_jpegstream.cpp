// JPEG photos decoded strip by strip: the same bytes as TurboJPEG's own decoder gives, in
// every chroma sampling, at sizes that leave partial blocks and bands, in any strip layout;
// a receiver that stops ends the decoding, and a file cut short is refused.
#include "imaging/jpegstream.h"
#include "testutils.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <turbojpeg.h>
#include <vector>

using namespace imaging;

namespace {

using Pixels = std::vector<unsigned char>;

// Encodes the image with TurboJPEG at quality 90, so each test picks the chroma sampling and the
// progressive mode itself. The pixels are read as four bytes each (TJPF_BGRX), so the image must
// be in a 32-bit format. A failed compression gives an empty array.
QByteArray turboJpeg(const QImage &image, int sampling, bool progressive)
{
    const std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitCompress(), tjDestroy);
    // A null pointer and a zero size let TurboJPEG allocate the output itself, so it must be
    // released with tjFree.
    unsigned char *out = nullptr;
    unsigned long outSize = 0;
    if (tjCompress2(handle.get(), image.constBits(), image.width(), int(image.bytesPerLine()), image.height(),
                    TJPF_BGRX, &out, &outSize, sampling, 90,
                    progressive ? TJFLAG_PROGRESSIVE : 0) != 0)
        return {};
    // QByteArray copies the bytes here, which is why the buffer can be freed before returning.
    const QByteArray jpeg(reinterpret_cast<const char *>(out), qsizetype(outSize));
    tjFree(out);
    return jpeg;
}

// TurboJPEG's decoding, B, G, R, top row first.
Pixels turboDecoded(const QByteArray &jpeg, QSize size)
{
    const std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitDecompress(), tjDestroy);
    Pixels bgr(size_t(size.width()) * size_t(size.height()) * 3);
    // Flags of 0 keep TurboJPEG's default smooth chroma upsampling. Another flag here would change
    // the reference bytes that the strips are compared with.
    if (tjDecompress2(handle.get(), reinterpret_cast<const unsigned char *>(jpeg.constData()),
                      static_cast<unsigned long>(jpeg.size()), bgr.data(), size.width(), size.width() * 3,
                      size.height(), TJPF_BGR, 0) != 0)
        return {};
    return bgr;
}

// Returns an empty path if the file can't be opened or is written short. The name is fixed, so a
// second call with the same folder replaces the first photo.
QString written(const QTemporaryDir &dir, const QByteArray &bytes)
{
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

// The rows that jpegstream hands over, gathered top row first, and how many strips came.
struct Gathered {
    bool ok = false;
    QString error;
    // Rows without padding, top row first, whatever layout the strips had, so this compares
    // directly with turboDecoded().
    Pixels bgr;
    // Includes the strip at which the receiver stops.
    int strips = 0;
};

// Decodes through jpegstream with two callbacks: `begin` chooses the strip layout and sizes the
// result, `rows` checks each strip and copies it into place. The default stopAfter of -1 never
// equals the strip count, which starts at 1, so the receiver then takes everything.
Gathered decoded(const QString &path, int stripRows, bool bottomUp, int padding, int stopAfter = -1)
{
    Gathered result;
    QSize size;
    jpegstream::StripLayout used;
    const auto begin = [&](const jpegstream::Frame &frame, jpegstream::StripLayout &layout) {
        size = frame.size;
        layout.rows = stripRows;
        layout.bottomUp = bottomUp;
        // With 1501 columns and a padding of 1 the pitch is 4503 + 1 = 4504 bytes. Without padding
        // it stays 0, which `rows` below reads as tightly packed.
        layout.pitch = padding ? size.width() * 3 + padding : 0;
        layout.buffers = 2;
        used = layout;
        result.bgr.assign(size_t(size.width()) * size_t(size.height()) * 3, 0);
        return true;
    };
    int expectedFirst = 0;
    const auto rows = [&](int first, int count, unsigned char *strip) {
        // Strips must follow each other without gap or overlap. The bounds are checked before the
        // copy, which would otherwise write outside result.bgr.
        if (first != expectedFirst || count < 1 || count > stripRows || first + count > size.height())
            return false;
        expectedFirst += count;
        const size_t pitch = used.pitch ? size_t(used.pitch) : size_t(size.width()) * 3;
        const size_t rowBytes = size_t(size.width()) * 3;
        for (int i = 0; i < count; ++i) {
            // A bottom-up strip is mirrored over its own row count, not over stripRows: 997 rows
            // in strips of 32 leave 5 for the last one, whose top row is at index 4.
            const unsigned char *row = strip + size_t(bottomUp ? count - 1 - i : i) * pitch;
            std::copy(row, row + rowBytes, result.bgr.begin() + std::ptrdiff_t(size_t(first + i) * rowBytes));
        }
        return ++result.strips != stopAfter;
    };
    result.ok = jpegstream::decode(path, begin, rows, &result.error);
    // A decoder that reports success without having delivered the last row counts as failed.
    if (result.ok && expectedFirst != size.height())
        result.ok = false;
    return result;
}

} // namespace

class TestJpegStream : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rowsLikeTurboJpeg_data();
    void rowsLikeTurboJpeg();
    void receiverStops();
    void cutShortIsRefused_data();
    void cutShortIsRefused();
};

void TestJpegStream::rowsLikeTurboJpeg_data()
{
    QTest::addColumn<int>("sampling");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("progressive");
    QTest::addColumn<int>("stripRows");
    QTest::addColumn<bool>("bottomUp");
    QTest::addColumn<int>("padding");
    // Camera photos are 4:2:0 or 4:2:2: the chroma is widened between rows and columns,
    // across the strips' edges.
    QTest::newRow("4:2:0") << int(TJSAMP_420) << QSize(320, 240) << false << 32 << false << 0;
    QTest::newRow("4:2:0, many bands, bottom-up, padded rows, as a copy")
        << int(TJSAMP_420) << QSize(1501, 997) << false << 32 << true << 1;
    // Strips of 7 rows don't line up with the 16-row bands of 4:2:0, and the ninth holds only 5
    // rows.
    QTest::newRow("4:2:0, odd sizes, strips of 7 rows") << int(TJSAMP_420) << QSize(97, 61) << false << 7 << false << 0;
    QTest::newRow("4:2:0, strips of 64 rows over one band") << int(TJSAMP_420) << QSize(35, 9) << false << 64 << true << 0;
    QTest::newRow("4:2:0, one row") << int(TJSAMP_420) << QSize(40, 1) << false << 32 << false << 0;
    QTest::newRow("4:2:0, two rows, strips of one") << int(TJSAMP_420) << QSize(40, 2) << false << 1 << false << 0;
    QTest::newRow("4:2:0, three chroma columns") << int(TJSAMP_420) << QSize(5, 3) << false << 32 << false << 0;
    // libjpeg smooths the widened chroma only when it has more than two columns, so this width and
    // the one above lie on either side of that limit.
    QTest::newRow("4:2:0, two chroma columns") << int(TJSAMP_420) << QSize(4, 20) << false << 32 << false << 0;
    QTest::newRow("4:2:0, one column") << int(TJSAMP_420) << QSize(1, 30) << false << 32 << false << 0;
    QTest::newRow("4:2:0, progressive") << int(TJSAMP_420) << QSize(131, 77) << true << 32 << false << 0;
    QTest::newRow("4:2:2") << int(TJSAMP_422) << QSize(99, 50) << false << 32 << false << 0;
    QTest::newRow("4:2:2, progressive, bottom-up") << int(TJSAMP_422) << QSize(257, 33) << true << 16 << true << 2;
    QTest::newRow("4:4:4") << int(TJSAMP_444) << QSize(70, 45) << false << 32 << false << 0;
    QTest::newRow("4:4:0") << int(TJSAMP_440) << QSize(64, 63) << false << 32 << false << 0;
    QTest::newRow("4:1:1") << int(TJSAMP_411) << QSize(100, 40) << false << 32 << false << 0;
    QTest::newRow("grey") << int(TJSAMP_GRAY) << QSize(50, 30) << false << 32 << false << 0;
}

void TestJpegStream::rowsLikeTurboJpeg()
{
    QFETCH(int, sampling);
    QFETCH(QSize, size);
    QFETCH(bool, progressive);
    QFETCH(int, stripRows);
    QFETCH(bool, bottomUp);
    QFETCH(int, padding);
    QTemporaryDir dir;
    const QByteArray jpeg = turboJpeg(testutils::detailedImage(size), sampling, progressive);
    QVERIFY(!jpeg.isEmpty());
    const Pixels expected = turboDecoded(jpeg, size);
    QVERIFY(!expected.empty());
    const Gathered got = decoded(written(dir, jpeg), stripRows, bottomUp, padding);
    QVERIFY2(got.ok, qPrintable(got.error));
    // Rounded up for a short last strip: 61 rows in strips of 7 give 67 / 7 = 9.
    QCOMPARE(got.strips, (size.height() + stripRows - 1) / stripRows);
    if (got.bgr != expected) {
        // The byte offset is turned into a position: at 97 columns a row has 291 bytes, so offset
        // 600 is row 2, column 18 / 3 = 6.
        const auto at = std::mismatch(got.bgr.begin(), got.bgr.end(), expected.begin()).first - got.bgr.begin();
        const int row = int(at / (size.width() * 3));
        QFAIL(qPrintable(QStringLiteral("row %1, column %2 differs").arg(row).arg(at % (size.width() * 3) / 3)));
    }
}

void TestJpegStream::receiverStops()
{
    QTemporaryDir dir;
    const QString path = written(dir, turboJpeg(testutils::detailedImage(QSize(200, 400)), TJSAMP_420, false));
    const Gathered got = decoded(path, 16, false, 0, 3);
    QVERIFY(!got.ok);
    // The whole photo would take 25 strips. A count of exactly 3 also shows that no strip is
    // handed over after the refusal.
    QCOMPARE(got.strips, 3);
}

void TestJpegStream::cutShortIsRefused_data()
{
    QTest::addColumn<int>("sampling");
    QTest::newRow("4:2:0") << int(TJSAMP_420);
    QTest::newRow("4:1:1") << int(TJSAMP_411);
}

void TestJpegStream::cutShortIsRefused()
{
    QFETCH(int, sampling);
    QTemporaryDir dir;
    const QByteArray jpeg = turboJpeg(testutils::detailedImage(QSize(400, 600)), sampling, false);
    // Cut in the middle of the picture data: the header still promises all of it.
    const Gathered got = decoded(written(dir, jpeg.left(jpeg.size() * 2 / 3)), 32, true, 0);
    QVERIFY(!got.ok);
    QCOMPARE(got.error, jpegstream::dataEndsEarlyRefusal());
    // The whole picture has 19 strips, and 600 / 32 is 18, so between 1 and 17 must have come:
    // decoding began, but stopped well before the end.
    QVERIFY(got.strips > 0 && got.strips < 600 / 32);
}

QTEST_GUILESS_MAIN(TestJpegStream)
#include "tst_jpegstream.moc"
