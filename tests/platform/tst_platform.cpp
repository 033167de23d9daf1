#include "platform/picturefile.h"
#include "platform/printercatalogue.h"
#include "platform/settingsstore.h"
#include "platform/textfile.h"
#include "testutils.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace platform;

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A JPEG of the given size with an EXIF orientation, e.g. 6: "rotate 90° clockwise to view".
QByteArray jpegWithOrientation(QSize stored, int orientation)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    testutils::patternImage(stored).save(&buffer, "JPEG", 95);
    return testutils::withExifOrientation(jpeg, orientation);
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

} // namespace

class TestPlatform : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void cp932Encoding_data();
    void cp932Encoding();
    void cp932KeepsTypedReferences();
    void textFileLinesAndAtomicReplace();
    void settingsStoreIniRoundTrip();

    void goodCorpusLoads_data();
    void goodCorpusLoads();
    void badCorpusRefused_data();
    void badCorpusRefused();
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
    QTest::addColumn<QString>("path");
    const QDir dir(testutils::corpus(QStringLiteral("bmpsuite/b")));
    for (const QString &name : dir.entryList({QStringLiteral("*.bmp")}, QDir::Files))
        QTest::newRow(qPrintable(name)) << dir.filePath(name);
}

void TestPlatform::badCorpusRefused()
{
    // Bad files must be refused or, where the damage is only in the pixel data,
    // read without crashing; either way with a sane size.
    QFETCH(QString, path);
    const PictureLoad load = loadPicture(path);
    if (load.ok()) {
        QVERIFY(qint64(load.image.width()) * load.image.height() <= kMaxPicturePixels);
    } else {
        QVERIFY(!load.error.isEmpty());
    }
    const QString name = QFileInfo(path).fileName();
    if (name == QLatin1String("reallybig.bmp") || name == QLatin1String("badwidth.bmp") ||
        name == QLatin1String("shortfile.bmp") || name == QLatin1String("badbitcount.bmp") ||
        name == QLatin1String("badplanes.bmp"))
        QVERIFY2(!load.ok(), "this file must be refused");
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
