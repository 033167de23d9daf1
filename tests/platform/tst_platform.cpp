#include "platform/picturefile.h"
#include "platform/preparedpicture.h"
#include "platform/printercatalogue.h"
#include "platform/settingsstore.h"
#include "platform/textfile.h"
#include "testutils.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <bit>
#include <sys/resource.h>

using namespace platform;

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A JPEG of the given size whose EXIF block says "rotate 90° clockwise to view" (6).
QByteArray jpegWithOrientation(QSize stored, int orientation)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    testutils::patternImage(stored).save(&buffer, "JPEG", 95);
    QByteArray tiff("MM\0*\0\0\0\x08", 8);
    tiff += QByteArray("\0\x01", 2);                   // one entry
    tiff += QByteArray("\x01\x12\0\x03\0\0\0\x01", 8); // Orientation, SHORT, count 1
    tiff += char(0) + QByteArray(1, char(orientation)) + QByteArray(2, '\0');
    tiff += QByteArray(4, '\0'); // no next IFD
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    const int length = int(payload.size()) + 2;
    QByteArray app1("\xFF\xE1", 2);
    app1 += char(length >> 8);
    app1 += char(length & 0xFF);
    app1 += payload;
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

// A real JPEG whose frame header is patched to claim the given size.
QByteArray jpegClaiming(int width, int height)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    testutils::patternImage(QSize(16, 16)).save(&buffer, "JPEG", 90);
    const qsizetype sof = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
    jpeg[sof + 5] = char(height >> 8);
    jpeg[sof + 6] = char(height & 0xFF);
    jpeg[sof + 7] = char(width >> 8);
    jpeg[sof + 8] = char(width & 0xFF);
    return jpeg;
}

// What an uncompressed 1-bit palette or 16-bit bit-field BMP holds, read strictly from
// its bytes, to compare with what the reader shows.
QImage heldPicture(const QByteArray &f)
{
    const auto le = [&](int at, int bytes) {
        quint32 v = 0;
        for (int i = bytes - 1; i >= 0; --i)
            v = v << 8 | quint8(f[at + i]);
        return v;
    };
    const quint32 offset = le(10, 4);
    const quint32 headerSize = le(14, 4);
    const int width = int(le(18, 4));
    const int stored = int(qint32(le(22, 4)));
    const int height = std::abs(stored);
    const int bits = int(le(28, 2));
    const int rowBytes = (width * bits + 31) / 32 * 4;
    if ((bits != 1 && bits != 16) || qint64(offset) + qint64(rowBytes) * height > f.size())
        return {};
    QImage out(width, height, QImage::Format_RGB32);
    const auto channel = [](quint32 value, quint32 mask) {
        if (mask == 0)
            return 0;
        const int shift = std::countr_zero(mask);
        const quint32 most = mask >> shift;
        return int(((value & mask) >> shift) * 255 / most);
    };
    for (int y = 0; y < height; ++y) {
        const int at = int(offset) + (stored > 0 ? height - 1 - y : y) * rowBytes;
        for (int x = 0; x < width; ++x) {
            if (bits == 1) {
                const int index = (quint8(f[at + x / 8]) >> (7 - x % 8)) & 1;
                const int entry = 14 + int(headerSize) + index * 4;
                out.setPixel(x, y, qRgb(quint8(f[entry + 2]), quint8(f[entry + 1]), quint8(f[entry])));
            } else {
                const quint32 v = le(at + 2 * x, 2);
                out.setPixel(x, y, qRgb(channel(v, le(54, 4)), channel(v, le(58, 4)), channel(v, le(62, 4))));
            }
        }
    }
    return out;
}

} // namespace

class TestPlatform : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void cp932Encoding_data();
    void cp932Encoding();
    void cp932KeepsTypedReferences();
    void readLinesSplitsAsWritten_data();
    void readLinesSplitsAsWritten();
    void readLinesIsLineByLineDecoding();
    void textFileLinesAndAtomicReplace();
    void settingsStoreIniRoundTrip();

    void goodCorpusLoads_data();
    void goodCorpusLoads();
    void badCorpusRefused_data();
    void badCorpusRefused();
    void hostileHeadersStayBounded_data();
    void hostileHeadersStayBounded();
    void questionableCorpusDoesNotCrash();
    void notWhatTheNameSays();
    void absurdHeaderRefused();
    void largePhotoLoads();
    void exifOrientationApplied();
    void scaledDecodeKeepsNaturalSize();
    void saveBmpIs24BitAndAtomic();
    void credentialsRemovedFromUri();
};

void TestPlatform::cp932Encoding_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("ascii") << QStringLiteral("abc <BR>") << QByteArray("abc <BR>");
    QTest::newRow("ideographic space") << QStringLiteral("\u3000") << QByteArray("\x81\x40");
    QTest::newRow("kanji") << QStringLiteral("印刷") << QByteArray("\x88\xf3\x8d\xfc");
    QTest::newRow("half-width katakana") << QStringLiteral("ｱｲｳ") << QByteArray("\xb1\xb2\xb3");
    QTest::newRow("windows extension circled one") << QStringLiteral("①") << QByteArray("\x87\x40");
    QTest::newRow("fullwidth tilde") << QStringLiteral("～") << QByteArray("\x81\x60");
    QTest::newRow("outside code page") << QStringLiteral("a😀b") << QByteArray("a&#128512;b");
    QTest::newRow("accented latin outside") << QStringLiteral("é") << QByteArray("&#233;");
    QTest::newRow("runs with characters outside")
        << QStringLiteral("写真😀の説明é①")
        << QByteArray("\x8e\xca\x90\x5e&#128512;\x82\xcc\x90\xe0\x96\xbe&#233;\x87\x40");
    QTest::newRow("outside, side by side") << QStringLiteral("😀😁") << QByteArray("&#128512;&#128513;");
}

void TestPlatform::cp932Encoding()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(cp932::encode(text), bytes);
    QCOMPARE(cp932::decode(bytes), text);
}

void TestPlatform::cp932KeepsTypedReferences()
{
    // A reference for a character that code page 932 holds was typed by the user.
    const QString typed = QStringLiteral("&#65; &#12354; &#xyz;");
    QCOMPARE(cp932::decode(cp932::encode(typed)), typed);
    // Broken bytes do not stop the decoding of the rest.
    QCOMPARE(cp932::decode(QByteArray("a\x81")), QStringLiteral("a\uFFFD"));
}

void TestPlatform::readLinesSplitsAsWritten_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("empty") << QByteArray() << QStringList();
    QTest::newRow("no final break") << QByteArray("a") << QStringList{"a"};
    QTest::newRow("final break") << QByteArray("a\r\n") << QStringList{"a"};
    QTest::newRow("only a break") << QByteArray("\r\n") << QStringList{""};
    QTest::newRow("empty line inside") << QByteArray("a\r\n\r\nb") << QStringList{"a", "", "b"};
    QTest::newRow("lone CR and LF stay") << QByteArray("a\rb\nc\r\n") << QStringList{"a\rb\nc"};
    QTest::newRow("lead byte before the break")
        << QByteArray("a\x81\r\n\x88\xf3") << QStringList{QStringLiteral("a\uFFFD"), QStringLiteral("印")};
    QTest::newRow("reference cut by a break")
        << QByteArray("&#128\r\n512;&#128512;")
        << QStringList{QStringLiteral("&#128"), QStringLiteral("512;😀")};
}

void TestPlatform::readLinesSplitsAsWritten()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.html"));
    QVERIFY(textfile::writeBytes(path, bytes));
    QCOMPARE(textfile::readLines(path).value(), lines);
}

void TestPlatform::readLinesIsLineByLineDecoding()
{
    // Random bytes of code page 932 (broken characters included) with breaks between:
    // the whole-file reading gives what decoding each line by itself gives.
    QRandomGenerator random(932);
    QByteArray bytes;
    const QList<QByteArray> pieces{"\x88\xf3", "\x81\x40", "a",  "&#128512;", "&#65;", "\xb1",
                                   "\x81",     "\xff",     "\r", "\n",        "\r\n",  "\x87\x40"};
    for (int i = 0; i < 20000; ++i)
        bytes += pieces.at(random.bounded(int(pieces.size())));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.html"));
    QVERIFY(textfile::writeBytes(path, bytes));
    QStringList expected;
    for (qsizetype start = 0; start < bytes.size();) {
        qsizetype end = bytes.indexOf("\r\n", start);
        if (end < 0)
            end = bytes.size();
        expected << cp932::decode(bytes.mid(start, end - start));
        start = end + 2;
    }
    QCOMPARE(textfile::readLines(path).value(), expected);
}

void TestPlatform::textFileLinesAndAtomicReplace()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("memo.txt"));
    QVERIFY(textfile::writeLines(path, {QStringLiteral("一行目"), QString(), QStringLiteral("x😀")}));
    QCOMPARE(readAll(path), QByteArray("\x88\xea\x8d\x73\x96\xda\r\n\r\nx&#128512;\r\n"));
    QCOMPARE(textfile::readLines(path).value(),
             QStringList({QStringLiteral("一行目"), QString(), QStringLiteral("x😀")}));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("memo.txt")});

    // A failing write leaves the old file as it was.
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const bool writable =
        QFileInfo(dir.path()).isWritable() && QFile(dir.filePath("probe")).open(QIODevice::WriteOnly);
    QString error;
    if (!writable) {
        QVERIFY(!textfile::writeLines(path, {QStringLiteral("new")}, &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(textfile::readLines(path).value().first(), QStringLiteral("一行目"));
    }
    QFile::setPermissions(dir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QVERIFY(!textfile::readLines(dir.filePath(QStringLiteral("missing.txt"))).has_value());
}

void TestPlatform::settingsStoreIniRoundTrip()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("VezOrar.ini"));
    {
        IniSettingsStore store(file);
        QCOMPARE(store.read(QStringLiteral("Folder"), QStringLiteral("Start"), QStringLiteral("def")),
                 QStringLiteral("def"));
        store.write(QStringLiteral("Folder"), QStringLiteral("Start"), QStringLiteral("/home/u/写真"));
        store.write(QStringLiteral("filePath"), QStringLiteral("1"), QString());
    }
    IniSettingsStore again(file);
    QCOMPARE(again.read(QStringLiteral("Folder"), QStringLiteral("Start")), QStringLiteral("/home/u/写真"));
    QVERIFY(again.contains(QStringLiteral("filePath"), QStringLiteral("1")));
    QCOMPARE(again.read(QStringLiteral("filePath"), QStringLiteral("1"), QStringLiteral("x")), QString());
}

void TestPlatform::goodCorpusLoads_data()
{
    QTest::addColumn<QString>("path");
    const QDir dir(testutils::corpus(QStringLiteral("bmpsuite/g")));
    for (const QString &name : dir.entryList({QStringLiteral("*.bmp")}, QDir::Files))
        QTest::newRow(qPrintable(name)) << dir.filePath(name);
}

void TestPlatform::goodCorpusLoads()
{
    QFETCH(QString, path);
    const PictureLoad load = loadPicture(path);
    QVERIFY2(load.ok(), qPrintable(load.error));
    QCOMPARE(load.naturalSize, load.image.size());
    QCOMPARE(pictureSize(path), load.naturalSize);
}

void TestPlatform::badCorpusRefused_data()
{
    // Per file of the bad set: shown (the damage is in header fields that do not touch
    // the pixels) or refused (any file whose pixels a strict reader cannot place).
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("shown");
    const QStringList shown{QStringLiteral("badbitssize.bmp"), QStringLiteral("baddens1.bmp"),
                            QStringLiteral("baddens2.bmp"), QStringLiteral("badfilesize.bmp"),
                            QStringLiteral("rgb16-880.bmp")};
    const QStringList refused{QStringLiteral("badbitcount.bmp"),    QStringLiteral("badheadersize.bmp"),
                              QStringLiteral("badpalettesize.bmp"), QStringLiteral("badplanes.bmp"),
                              QStringLiteral("badrle.bmp"),         QStringLiteral("badrle4.bmp"),
                              QStringLiteral("badrle4bis.bmp"),     QStringLiteral("badrle4ter.bmp"),
                              QStringLiteral("badrlebis.bmp"),      QStringLiteral("badrleter.bmp"),
                              QStringLiteral("badwidth.bmp"),       QStringLiteral("pal8badindex.bmp"),
                              QStringLiteral("reallybig.bmp"),      QStringLiteral("rletopdown.bmp"),
                              QStringLiteral("shortfile.bmp")};
    const QDir dir(testutils::corpus(QStringLiteral("bmpsuite/b")));
    QCOMPARE(dir.entryList({QStringLiteral("*.bmp")}, QDir::Files, QDir::Name), [&] {
        QStringList all = shown + refused;
        all.sort();
        return all;
    }()); // every file of the set has its row
    for (const QString &name : shown)
        QTest::newRow(qPrintable(name)) << dir.filePath(name) << true;
    for (const QString &name : refused)
        QTest::newRow(qPrintable(name)) << dir.filePath(name) << false;
}

void TestPlatform::badCorpusRefused()
{
    QFETCH(QString, path);
    QFETCH(bool, shown);
    const PictureLoad load = loadPicture(path);
    if (!shown) {
        QVERIFY2(!load.ok(), "this file must be refused");
        QVERIFY(!load.error.isEmpty());
        return;
    }
    QVERIFY2(load.ok(), qPrintable(load.error));
    const QImage held = heldPicture(readAll(path));
    QVERIFY(!held.isNull());
    QCOMPARE(load.image.convertToFormat(QImage::Format_RGB32), held);
}

void TestPlatform::hostileHeadersStayBounded_data()
{
    QTest::addColumn<QString>("fixture");
    // 400 bytes of progressive JPEG that declare 14000 × 14000 pixels at full colour
    // resolution: decoding them would hold 1.2 GB of coefficients and write a 588 MB copy.
    QTest::newRow("progressive JPEG") << "board/progressive-bomb.jpg";
    // 200 bytes of PNG that declare 12000 × 12000 pixels with transparency: the decode and
    // its working copies would take 1.7 GB.
    QTest::newRow("PNG") << "board/huge-canvas.png";
}

void TestPlatform::hostileHeadersStayBounded()
{
    QFETCH(QString, fixture);
    QTemporaryDir dir;
    const PreparedPicture prepared = preparePicture(
        testutils::testData(fixture), dir.path(), [](QSize) { return QSize(160, 120); }, QSize(160, 120));
    QVERIFY(!prepared.ok());
    QVERIFY(prepared.copyPath.isEmpty());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    rusage usage{};
    QCOMPARE(getrusage(RUSAGE_SELF, &usage), 0);
    QVERIFY2(qint64(usage.ru_maxrss) * 1024 < kMaxPlacementBytes,
             qPrintable(QString::number(usage.ru_maxrss)));
}

void TestPlatform::questionableCorpusDoesNotCrash()
{
    const QDir dir(testutils::corpus(QStringLiteral("bmpsuite/q")));
    const QStringList names = dir.entryList({QStringLiteral("*.bmp")}, QDir::Files);
    QVERIFY(!names.isEmpty());
    for (const QString &name : names) {
        const PictureLoad load = loadPicture(dir.filePath(name));
        QVERIFY2(load.ok() || !load.error.isEmpty(), qPrintable(name));
    }
}

void TestPlatform::notWhatTheNameSays()
{
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("notes.jpg"));
    QVERIFY(textfile::writeBytes(text, "this is not a picture\r\n"));
    QVERIFY(!loadPicture(text).ok());
    QVERIFY(!pictureSize(text).isValid());
    QVERIFY(!pictureSize(dir.filePath(QStringLiteral("missing.bmp"))).isValid());
    const QString empty = dir.filePath(QStringLiteral("empty.gif"));
    QVERIFY(textfile::writeBytes(empty, QByteArray()));
    QVERIFY(!loadPicture(empty).ok());
    // Truncated JPEG: the header is fine, the data stops half-way.
    const QString full = testutils::writePicture(dir.path(), QStringLiteral("full.jpg"), QSize(400, 300));
    const QByteArray bytes = readAll(full);
    const QString cut = dir.filePath(QStringLiteral("cut.jpg"));
    QVERIFY(textfile::writeBytes(cut, bytes.left(200)));
    QVERIFY(!loadPicture(cut).ok());
    // A picture of another format than its name is still the picture it is.
    const QString png = testutils::writePicture(dir.path(), QStringLiteral("real.png"), QSize(10, 20));
    QVERIFY(QFile::rename(png, dir.filePath(QStringLiteral("named.bmp"))));
    QCOMPARE(loadPicture(dir.filePath(QStringLiteral("named.bmp"))).naturalSize, QSize(10, 20));
}

void TestPlatform::absurdHeaderRefused()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bomb.jpg"));
    QVERIFY(textfile::writeBytes(path, jpegClaiming(60000, 60000)));
    const PictureLoad load = loadPicture(path);
    QVERIFY(!load.ok());
    QVERIFY2(load.error.contains(QStringLiteral("大きすぎ")), qPrintable(load.error));
}

void TestPlatform::largePhotoLoads()
{
    // 52 megapixels: above Qt's default reader limit of 128 MB.
    QTemporaryDir dir;
    const QSize size(8832, 5888);
    const QString path = testutils::writePicture(dir.path(), QStringLiteral("big.jpg"), size);
    QVERIFY(!path.isEmpty());
    const PictureLoad load = loadPicture(path);
    QVERIFY2(load.ok(), qPrintable(load.error));
    QCOMPARE(load.image.size(), size);
}

void TestPlatform::exifOrientationApplied()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("portrait.jpg"));
    QVERIFY(textfile::writeBytes(path, jpegWithOrientation(QSize(400, 300), 6)));
    const PictureLoad load = loadPicture(path);
    QVERIFY(load.ok());
    QCOMPARE(load.naturalSize, QSize(300, 400));
    QCOMPARE(load.image.size(), QSize(300, 400));
    QCOMPARE(pictureSize(path), QSize(300, 400));
    // Rotated clockwise: the stored top-left (red) quadrant is now at the top right.
    const QRgb topRight = load.image.pixel(250, 50);
    QVERIFY2(qRed(topRight) > 150 && qGreen(topRight) < 100, "orientation not applied");
    const PictureLoad scaled = loadPicture(path, QSize(30, 40));
    QCOMPARE(scaled.naturalSize, QSize(300, 400));
    QVERIFY(scaled.image.width() < scaled.image.height());
}

void TestPlatform::scaledDecodeKeepsNaturalSize()
{
    QTemporaryDir dir;
    const QString path = testutils::writePicture(dir.path(), QStringLiteral("p.jpg"), QSize(1600, 1200));
    const PictureLoad load = loadPicture(path, QSize(200, 200));
    QVERIFY(load.ok());
    QCOMPARE(load.naturalSize, QSize(1600, 1200));
    QCOMPARE(load.image.size(), QSize(200, 150));
}

void TestPlatform::saveBmpIs24BitAndAtomic()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("0.bmp"));
    QImage withAlpha(20, 10, QImage::Format_ARGB32);
    withAlpha.fill(Qt::transparent);
    QVERIFY(saveBmp(withAlpha, path));
    const QByteArray bytes = readAll(path);
    QCOMPARE(bytes.left(2), QByteArray("BM"));
    QCOMPARE(int(quint8(bytes[28])), 24); // bits per pixel
    QCOMPARE(QImage(path).pixel(3, 3), qRgb(255, 255, 255));

    const QImage indexed = QImage(testutils::corpus(QStringLiteral("bmpsuite/g/pal8.bmp")));
    QVERIFY(saveBmp(indexed, path));
    QCOMPARE(int(quint8(readAll(path)[28])), 24);

    QString error;
    QVERIFY(!saveBmp(indexed, dir.filePath(QStringLiteral("missing/0.bmp")), &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("0.bmp")});
}

void TestPlatform::credentialsRemovedFromUri()
{
    QCOMPARE(uriWithoutCredentials(QStringLiteral("ipp://alice:secret@printer.local/ipp/print")),
             QStringLiteral("ipp://printer.local/ipp/print"));
    QCOMPARE(uriWithoutCredentials(QStringLiteral("cups-pdf:/")), QStringLiteral("cups-pdf:/"));
}

QTEST_MAIN(TestPlatform)
#include "tst_platform.moc"
