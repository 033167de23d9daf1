#include "platform/localfilenames.h"
#include "imaging/jpegfile.h"
#include "imaging/picturefile.h"
#include "imaging/preparedpicture.h"
#include "platform/printercatalogue.h"
#include "platform/regularfile.h"
#include "platform/settingsstore.h"
#include "platform/tempfolderlock.h"
#include "platform/textfile.h"
#include "platform/twips.h"
#include "platform/writtenfiles.h"
#include "testutils.h"

#include <QBuffer>
#include <QDateTime>
#include <QFileInfo>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QScopeGuard>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <sys/resource.h>

using namespace platform;
using namespace imaging;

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

// A 24-bit BMP of the picture written by hand, rows stored top-down (negative height)
// or bottom-up, with `gap` bytes between the header and the pixels.
QByteArray bmp24(const QImage &image, bool topDown, int gap = 0)
{
    const int pitch = (image.width() * 3 + 3) / 4 * 4;
    const auto le32 = [](quint32 v) {
        QByteArray b(4, '\0');
        for (int i = 0; i < 4; ++i)
            b[i] = char((v >> (8 * i)) & 0xFF);
        return b;
    };
    const quint32 offset = 54 + quint32(gap);
    QByteArray bytes("BM");
    bytes += le32(offset + quint32(pitch * image.height())) + le32(0) + le32(offset);
    bytes += le32(40) + le32(quint32(image.width()));
    bytes += le32(quint32(topDown ? -image.height() : image.height()));
    bytes += QByteArray("\x01\x00\x18\x00", 4) + le32(0) + le32(quint32(pitch * image.height()));
    bytes += le32(2835) + le32(2835) + le32(0) + le32(0);
    bytes += QByteArray(gap, '\x55');
    for (int i = 0; i < image.height(); ++i) {
        const int y = topDown ? i : image.height() - 1 - i;
        QByteArray row(pitch, '\x77'); // padding bytes that must not be read as pixels
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            row[3 * x] = char(qBlue(c));
            row[3 * x + 1] = char(qGreen(c));
            row[3 * x + 2] = char(qRed(c));
        }
        bytes += row;
    }
    return bytes;
}

// A picture whose every row and column differs, so a row read in the wrong order shows.
QImage gradientPicture(QSize size)
{
    QImage image = testutils::patternImage(size);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            image.setPixel(x, y, qRgb(qRed(c), (x * 7 + y) % 256, (y * 5) % 256));
        }
    return image;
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
    void twipsToNearestPixel();
    void areaReductionAveragesEachBlock_data();
    void areaReductionAveragesEachBlock();
    void readersOpenOnlyRegularFiles_data();
    void readersOpenOnlyRegularFiles();
    void boundedRead_data();
    void gifCutShortIsRefused_data();
    void gifCutShortIsRefused();
    void boundedRead();
    void windowFoldersOfEndedWindowsGo();
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void cp932Encoding_data();
    void cp932Encoding();
    void cp932KeepsTypedReferences();
    void cp932RoundTrip_data();
    void cp932RoundTrip();
    void readLinesSplitsAsWritten_data();
    void readLinesSplitsAsWritten();
    void readLinesIsLineByLineDecoding();
    void textFileLinesAndAtomicReplace();
    void writersReplaceTheNameNotWhatItLinksTo_data();
    void writersReplaceTheNameNotWhatItLinksTo();
    void settingsStoreIniRoundTrip();
    void settingsStoreReadsWhatTheFileHoldsNow();

    void goodCorpusLoads_data();
    void goodCorpusLoads();
    void badCorpusRefused_data();
    void badCorpusRefused();
    void hostileHeadersStayBounded_data();
    void hostileHeadersStayBounded();
    void rleLeavingPixelsUncolouredRefused_data();
    void rleLeavingPixelsUncolouredRefused();
    void questionableCorpusDoesNotCrash();
    void notWhatTheNameSays();
    void absurdHeaderRefused();
    void jpegDataShorterThanItsFrame();
    void fuzzReproducers_data();
    void fuzzReproducers();
    void largePhotoLoads();
    void exifOrientationApplied();
    void scaledDecodeKeepsNaturalSize();
    void bmpReducedInStrips_data();
    void bmpReducedInStrips();
    void severalPicturesLoadInOrder();
    void saveBmpIs24BitAndAtomic();
    void credentialsRemovedFromUri_data();
    void credentialsRemovedFromUri();
    void fileNamesNotInUtf8_data();
    void fileNamesNotInUtf8();
    void utf8NamesStayAsTheyAre();
    void onlyLeftoverPartialCopiesRemoved();
    void writtenFilesFollowTheUmask_data();
    void writtenFilesFollowTheUmask();
    void printerChoiceText_data();
    void printerChoiceText();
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

void TestPlatform::cp932RoundTrip_data()
{
    QTest::addColumn<QString>("text");
    // Texts that the fuzzer found changed by writing and reading, one a line (UTF-8).
    QFile file(testutils::testData(QStringLiteral("fuzz/cp932/one-way.txt")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (!lines[i].isEmpty())
            QTest::addRow("line %d", int(i + 1)) << QString::fromUtf8(lines[i]);
}

void TestPlatform::cp932RoundTrip()
{
    QFETCH(QString, text);
    // glibc's CP932 writes these characters as the code of a look-alike (U+00A5 as 0x5C,
    // U+301C as the code of U+FF5E, ...) or writes nothing for them (tag characters):
    // they are written as references and come back as they were.
    const QByteArray bytes = cp932::encode(text);
    QVERIFY(bytes.contains("&#"));
    QCOMPARE(cp932::decode(bytes), text);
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

    QVERIFY(!textfile::readLines(dir.filePath(QStringLiteral("missing.txt"))).has_value());

    // A failing write leaves the old file as it was.
    testutils::ReadOnlyFolder locked;
    const QString old = locked.filePath(QStringLiteral("memo.txt"));
    QVERIFY(textfile::writeLines(old, {QStringLiteral("一行目")}));
    if (const QString why = locked.lock(); !why.isEmpty())
        QSKIP(qPrintable(why));
    QString error;
    QVERIFY(!textfile::writeLines(old, {QStringLiteral("new")}, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(textfile::readLines(old).value().first(), QStringLiteral("一行目"));
}

void TestPlatform::writersReplaceTheNameNotWhatItLinksTo_data()
{
    QTest::addColumn<QString>("writer");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("written");
    for (const char *writer : {"text", "bmp", "jpeg"}) {
        const QString w = QString::fromLatin1(writer);
        QTest::addRow("%s, new name", writer) << w << "none" << true;
        QTest::addRow("%s, regular file", writer) << w << "file" << true;
        QTest::addRow("%s, link to a file elsewhere", writer) << w << "link to file" << true;
        QTest::addRow("%s, dangling link", writer) << w << "dangling link" << true;
        QTest::addRow("%s, link to a folder", writer) << w << "link to folder" << false;
        QTest::addRow("%s, link to a device", writer) << w << "link to device" << false;
        QTest::addRow("%s, pipe", writer) << w << "fifo" << false;
        QTest::addRow("%s, folder", writer) << w << "folder" << false;
    }
}

void TestPlatform::writersReplaceTheNameNotWhatItLinksTo()
{
    QFETCH(QString, writer);
    QFETCH(QString, entry);
    QFETCH(bool, written);
    // A received folder may hold links to anywhere; saving into it replaces its names.
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("outside")));
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("page")));
    const QString victim = dir.filePath(QStringLiteral("outside/victim.txt"));
    QVERIFY(textfile::writeBytes(victim, "the user's own text"));
    const QString name = dir.filePath(QStringLiteral("page/0.jpg"));
    const QByteArray encoded = QFile::encodeName(name);
    if (entry == QLatin1String("file"))
        QVERIFY(textfile::writeBytes(name, "old"));
    else if (entry == QLatin1String("link to file"))
        QVERIFY(QFile::link(QStringLiteral("../outside/victim.txt"), name));
    else if (entry == QLatin1String("dangling link"))
        QVERIFY(QFile::link(QStringLiteral("../outside/none.txt"), name));
    else if (entry == QLatin1String("link to folder"))
        QVERIFY(QFile::link(QStringLiteral("../outside"), name));
    else if (entry == QLatin1String("link to device"))
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), name));
    else if (entry == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(encoded.constData(), 0600), 0);
    else if (entry == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(name));
    struct stat before {};
    const bool existed = ::lstat(encoded.constData(), &before) == 0;

    QImage picture(16, 8, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    QString error;
    bool ok = false;
    if (writer == QLatin1String("text"))
        ok = textfile::writeBytes(name, "new", &error);
    else if (writer == QLatin1String("bmp"))
        ok = saveBmp(picture, name, &error);
    else
        ok = jpegfile::writeFromImage(picture, 50, name, &error) == jpegfile::Outcome::Written;

    QCOMPARE(ok, written);
    QCOMPARE(textfile::readLines(victim).value(), QStringList{QStringLiteral("the user's own text")});
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("outside/none.txt"))));
    QCOMPARE(QDir(dir.filePath(QStringLiteral("outside"))).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("victim.txt")});
    struct stat after {};
    if (written) {
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(::lstat(encoded.constData(), &after), 0);
        QVERIFY(S_ISREG(after.st_mode));
        QVERIFY(QFileInfo(name).size() > 0);
    } else {
        QVERIFY(error.contains(name));
        QCOMPARE(::lstat(encoded.constData(), &after), 0);
        QVERIFY(existed);
        QCOMPARE(after.st_mode, before.st_mode);
        QCOMPARE(after.st_ino, before.st_ino);
    }
    // No partial file stays beside the name.
    QCOMPARE(QDir(dir.filePath(QStringLiteral("page")))
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("0.jpg")});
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

    // Several keys at once are on disk as soon as the call returns (the program may be
    // ending), next to the keys that were there.
    again.writeAll(QStringLiteral("filePath"), {{QStringLiteral("1"), QStringLiteral("/t/0.bmp")},
                                                {QStringLiteral("2"), QString()},
                                                {QStringLiteral("8"), QStringLiteral("/t/7.bmp")}});
    const QVariantMap onDisk = testutils::iniFileValues(file);
    QCOMPARE(onDisk.value(QStringLiteral("filePath/1")).toString(), QStringLiteral("/t/0.bmp"));
    QVERIFY(onDisk.contains(QStringLiteral("filePath/2")));
    QCOMPARE(onDisk.value(QStringLiteral("filePath/8")).toString(), QStringLiteral("/t/7.bmp"));
    QCOMPARE(onDisk.value(QStringLiteral("Folder/Start")).toString(), QStringLiteral("/home/u/写真"));
}

void TestPlatform::settingsStoreReadsWhatTheFileHoldsNow()
{
    // A QSettings of this process parses a file again only when its size or modification
    // time changed. Bytes of the same size saved within one tick of the clock look the
    // same: here the time is put back by hand, so the case does not hang on the clock.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("VezOrar.ini"));
    IniSettingsStore window(file);
    QVERIFY(window.write(QStringLiteral("FileName"), QStringLiteral("Check"), QStringLiteral("2")));
    const QSettings parsedBefore(file, QSettings::IniFormat);
    QCOMPARE(parsedBefore.value(QStringLiteral("FileName/Check")).toString(), QStringLiteral("2"));

    const QByteArray ticked = readAll(file);
    QByteArray unticked = ticked;
    unticked.replace("Check=2", "Check=0");
    QVERIFY(unticked != ticked);
    const QDateTime savedAt = QFileInfo(file).lastModified();
    {
        QFile replaced(file);
        QVERIFY(replaced.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(replaced.write(unticked), unticked.size());
    }
    {
        QFile replaced(file);
        QVERIFY(replaced.open(QIODevice::ReadOnly));
        QVERIFY(replaced.setFileTime(savedAt, QFileDevice::FileModificationTime));
    }
    QCOMPARE(QFileInfo(file).lastModified(), savedAt);

    IniSettingsStore reopened(file);
    QCOMPARE(reopened.read(QStringLiteral("FileName"), QStringLiteral("Check")), QStringLiteral("0"));

    // A save reads back what reached the disk, not what a QSettings kept of it: the
    // next save's values and the other store's earlier ones are both there.
    QVERIFY(reopened.write(QStringLiteral("CpName"), QStringLiteral("Check"), QStringLiteral("1")));
    QCOMPARE(reopened.read(QStringLiteral("FileName"), QStringLiteral("Check")), QStringLiteral("0"));
    QCOMPARE(reopened.read(QStringLiteral("CpName"), QStringLiteral("Check")), QStringLiteral("1"));
    QCOMPARE(testutils::iniFileValues(file).value(QStringLiteral("FileName/Check")).toString(),
             QStringLiteral("0"));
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
    // Loaded whole or reduced (a board page's picture, a print), it stays bounded too.
    QVERIFY(!loadPicture(testutils::testData(fixture), {}, kMaxPlacementBytes).ok());
    if (fixture.endsWith(QLatin1String(".jpg")))
        QVERIFY(!loadPicture(testutils::testData(fixture), QSize(120, 90)).ok());
    rusage usage{};
    QCOMPARE(getrusage(RUSAGE_SELF, &usage), 0);
    QVERIFY2(qint64(usage.ru_maxrss) * 1024 < kMaxPlacementBytes,
             qPrintable(QString::number(usage.ru_maxrss)));
}

void TestPlatform::rleLeavingPixelsUncolouredRefused_data()
{
    QTest::addColumn<QString>("path");
    // Run-length coded data that jumps over pixels (the files say they are transparent),
    // or ends lines and the picture early: loaded whole or reduced, the file is refused.
    const QString q = testutils::corpus(QStringLiteral("bmpsuite/q/"));
    QTest::newRow("RLE4 with jumps") << q + QStringLiteral("pal4rletrns.bmp");
    QTest::newRow("RLE8 with jumps") << q + QStringLiteral("pal8rletrns.bmp");
    QTest::newRow("RLE4 ended early") << q + QStringLiteral("pal4rlecut.bmp");
    QTest::newRow("RLE8 ended early") << q + QStringLiteral("pal8rlecut.bmp");
    QTest::newRow("RLE4 jumping over pixels")
        << testutils::testData(QStringLiteral("fuzz/picture/rle4-pixels-left-uncoloured.bmp"));
}

void TestPlatform::rleLeavingPixelsUncolouredRefused()
{
    QFETCH(QString, path);
    QVERIFY(QFile::exists(path));
    const QString why = QStringLiteral("画像が壊れています：圧縮されたデータが一部の画素の色を決めていません。");
    QCOMPARE(loadPicture(path).error, why);
    QCOMPARE(loadPicture(path, QSize(120, 90)).error, why);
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

void TestPlatform::jpegDataShorterThanItsFrame()
{
    // A whole header, then 100 bytes of picture data and the end marker: the reader
    // would show the rest as grey. Every block of a Huffman-coded JPEG takes at least a
    // bit, so the file cannot hold its frame and is refused before it is decoded.
    QTemporaryDir dir;
    const QByteArray whole =
        readAll(testutils::writePicture(dir.path(), QStringLiteral("whole.jpg"), QSize(2000, 1500)));
    const qsizetype scan = whole.indexOf("\xFF\xDA");
    QVERIFY(scan > 0);
    const qsizetype data = scan + 2 + ((uchar(whole[scan + 2]) << 8) | uchar(whole[scan + 3]));
    const QString path = dir.filePath(QStringLiteral("short.jpg"));
    QVERIFY(textfile::writeBytes(path, whole.left(data + 100) + "\xFF\xD9"));
    for (const QSize scaled : {QSize(), QSize(120, 90)}) {
        const PictureLoad load = loadPicture(path, scaled);
        QVERIFY(!load.ok());
        QCOMPARE(load.error, QStringLiteral("画像が壊れています：ファイルが途中で切れています。"));
    }
}

void TestPlatform::fuzzReproducers_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("shown");
    // Files on which the picture fuzzer stopped (tests/data/fuzz/picture).
    // A placeable metafile whose box asks for 8234 x 11912 pixels at 96 per inch: it took
    // seconds and hundreds of megabytes to place; a metafile that size is refused.
    QTest::newRow("metafile of 98 megapixels") << QStringLiteral("metafile-98-megapixels.wmf") << false;
    // A placeable metafile of 15307 x 1 pixels without a window extent, with a line of
    // Japanese text: the text is drawn 20 times wider and 580 times lower than its font,
    // under a pixel tall, which crashed Qt's glyph cache (QFontEngineFT::loadGlyph).
    QTest::newRow("metafile with text under a pixel tall")
        << QStringLiteral("metafile-flat-text.wmf") << true;
    // Text of a "MS Gothic" font drawn under a stretched transform over a pixel tall,
    // which crashed the same glyph cache: metafile text is drawn as outlines.
    QTest::newRow("metafile with stretched text") << QStringLiteral("metafile-stretched-text.wmf") << true;
    // A JPEG frame of 11560 x 7680 pixels whose picture data is a few hundred bytes: the
    // reader filled it with grey, taking seconds and hundreds of megabytes.
    QTest::newRow("JPEG of 88 megapixels in 661 bytes")
        << QStringLiteral("jpeg-88-megapixels-in-661-bytes.jpg") << false;
    // An RLE4 bitmap whose data jumps over pixels: Qt's reader left them unwritten and took
    // what their memory held for palette indices, which crashed its scaling.
    QTest::newRow("RLE4 with pixels left uncoloured")
        << QStringLiteral("rle4-pixels-left-uncoloured.bmp") << false;
}

void TestPlatform::fuzzReproducers()
{
    QFETCH(QString, file);
    QFETCH(bool, shown);
    const QString path = testutils::testData(QStringLiteral("fuzz/picture/") + file);
    QVERIFY(QFile::exists(path));
    const PictureLoad load = loadPicture(path);
    QVERIFY2(load.ok() || !load.error.isEmpty(), "a refused picture says why");
    QCOMPARE(load.ok(), shown);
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

void TestPlatform::bmpReducedInStrips_data()
{
    QTest::addColumn<QString>("source"); // a BMP Suite file, or "bottom-up" / "top-down"
    QTest::addColumn<QSize>("natural");
    QTest::addColumn<QSize>("wanted");
    QTest::addColumn<QSize>("reduced");
    // Widths with row padding, several strips of rows, and sizes that divide unevenly.
    QTest::newRow("bottom-up, several strips")
        << "bottom-up" << QSize(1501, 900) << QSize(333, 400) << QSize(333, 199);
    QTest::newRow("top-down, padded rows")
        << "top-down" << QSize(1001, 701) << QSize(97, 97) << QSize(97, 67);
    QTest::newRow("one column") << "bottom-up" << QSize(1, 1200) << QSize(1, 7) << QSize(1, 7);
    QTest::newRow("pixels after a gap") << "gap" << QSize(640, 480) << QSize(64, 48) << QSize(64, 48);
    QTest::newRow("suite rgb24") << "g/rgb24.bmp" << QSize(127, 64) << QSize(50, 50) << QSize(50, 25);
    QTest::newRow("suite rgb24 with palette")
        << "g/rgb24pal.bmp" << QSize(127, 64) << QSize(30, 30) << QSize(30, 15);
    QTest::newRow("suite rgb24 with profile")
        << "q/rgb24prof.bmp" << QSize(127, 64) << QSize(64, 64) << QSize(64, 32);
}

void TestPlatform::bmpReducedInStrips()
{
    QFETCH(QString, source);
    QFETCH(QSize, natural);
    QFETCH(QSize, wanted);
    QFETCH(QSize, reduced);
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("copy.bmp"));
    if (source.contains(QLatin1Char('/')))
        path = testutils::corpus(QStringLiteral("bmpsuite/") + source);
    else
        QVERIFY(
            textfile::writeBytes(path, bmp24(gradientPicture(natural), source == QStringLiteral("top-down"),
                                             source == QStringLiteral("gap") ? 37 : 0)));
    const QImage whole(path);
    QCOMPARE(whole.size(), natural);
    const PictureLoad load = loadPicture(path, wanted);
    QVERIFY2(load.ok(), qPrintable(load.error));
    QCOMPARE(load.naturalSize, natural);
    QCOMPARE(load.image.size(), reduced);
    // The same pixels as reducing the whole picture at once.
    QCOMPARE(load.image, areaScaled(whole, reduced));
}

void TestPlatform::twipsToNearestPixel()
{
    static_assert(twipsToPixels(7) == 0 && twipsToPixels(8) == 1 && twipsToPixels(-8) == -1);
    static_assert(twipsRect(240, 720, 1605, 1200) == QRect(16, 48, 107, 80));
    // The layouts' twips, the largest metafile's and the negative ones all round to the
    // nearest pixel; the layouts' counts (none negative) also as the board's integer
    // form had it, and whole pixels as a plain division.
    for (int twips = -200000; twips <= 200000; ++twips) {
        const int pixels = twipsToPixels(twips);
        if (pixels != qRound(twips / 15.0) || (twips >= 0 && pixels != (twips * 2 + 15) / 30) ||
            (twips % 15 == 0 && pixels != twips / 15))
            QFAIL(qPrintable(QStringLiteral("%1 twips give %2 pixels").arg(twips).arg(pixels)));
    }
    for (int twips : {2000000000, -2000000000})
        QCOMPARE(twipsToPixels(twips), qRound(twips / 15.0));
}

void TestPlatform::areaReductionAveragesEachBlock_data()
{
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSize>("target");
    QTest::newRow("same size") << QSize(37, 23) << QSize(37, 23);
    QTest::newRow("uneven blocks") << QSize(101, 67) << QSize(13, 9);
    QTest::newRow("one row") << QSize(90, 60) << QSize(7, 1);
    QTest::newRow("sampled blocks") << QSize(640, 480) << QSize(20, 15);
    QTest::newRow("sampled, uneven") << QSize(997, 211) << QSize(31, 7);
}

void TestPlatform::areaReductionAveragesEachBlock()
{
    // Every target pixel is the average of its block of the source, every step-th row
    // and column of the block counted once (step: an eighth of the smaller block side).
    QFETCH(QSize, source);
    QFETCH(QSize, target);
    const QImage image = testutils::detailedImage(source).convertToFormat(QImage::Format_RGB32);
    const int step =
        std::max(1, std::min(source.width() / target.width(), source.height() / target.height()) / 8);
    QImage expected(target, QImage::Format_RGB32);
    for (int oy = 0; oy < target.height(); ++oy)
        for (int ox = 0; ox < target.width(); ++ox) {
            const int x0 = int(qint64(ox) * source.width() / target.width());
            const int x1 = std::max(x0 + 1, int(qint64(ox + 1) * source.width() / target.width()));
            const int y0 = int(qint64(oy) * source.height() / target.height());
            const int y1 = std::max(y0 + 1, int(qint64(oy + 1) * source.height() / target.height()));
            quint32 r = 0, g = 0, b = 0, n = 0;
            for (int y = y0; y < y1; y += step)
                for (int x = x0; x < x1; x += step, ++n) {
                    const QRgb c = image.pixel(x, y);
                    r += quint32(qRed(c));
                    g += quint32(qGreen(c));
                    b += quint32(qBlue(c));
                }
            expected.setPixel(ox, oy, qRgb(int(r / n), int(g / n), int(b / n)));
        }
    QCOMPARE(areaScaled(image, target), expected);
}

void TestPlatform::severalPicturesLoadInOrder()
{
    QTemporaryDir dir;
    std::vector<PictureRequest> requests;
    for (int n = 0; n < 6; ++n) {
        const QString path = dir.filePath(QStringLiteral("%1.bmp").arg(n));
        QVERIFY(textfile::writeBytes(path, bmp24(gradientPicture(QSize(300 + n * 10, 200)), n % 2)));
        requests.push_back({path, QSize(60, 60)});
    }
    requests.push_back({testutils::corpus(QStringLiteral("bmpsuite/g/pal8.bmp")), QSize(40, 40)});
    requests.push_back(
        {testutils::writePicture(dir.path(), QStringLiteral("p.jpg"), QSize(800, 600)), QSize(80, 80)});
    requests.push_back({dir.filePath(QStringLiteral("missing.bmp")), QSize(10, 10)});
    requests.push_back({requests[0].path, {}}); // natural size: no reduction
    const std::vector<PictureLoad> loads = loadPictures(requests);
    QCOMPARE(loads.size(), requests.size());
    for (size_t i = 0; i < requests.size(); ++i) {
        const PictureLoad one = loadPicture(requests[i].path, requests[i].scaledTo);
        QCOMPARE(loads[i].ok(), one.ok());
        QCOMPARE(loads[i].naturalSize, one.naturalSize);
        QCOMPARE(loads[i].image, one.image);
        QCOMPARE(loads[i].error, one.error);
    }
    QVERIFY(!loads[8].ok());
    QCOMPARE(loads[9].image.size(), QSize(300, 200));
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

void TestPlatform::credentialsRemovedFromUri_data()
{
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QString>("shown");
    QTest::newRow("ipp") << "ipp://alice:secret@printer.local/ipp/print"
                         << "ipp://printer.local/ipp/print";
    QTest::newRow("user only") << "ipps://alice@printer.local:631/ipp/print"
                               << "ipps://printer.local:631/ipp/print";
    QTest::newRow("no credentials") << "cups-pdf:/"
                                    << "cups-pdf:/";
    QTest::newRow("at sign in the path") << "ipp://host/printers/a@b"
                                         << "ipp://host/printers/a@b";
    QTest::newRow("inside a wrapper backend") << "beh:/1/3/5/ipp://alice:s3cret@host/printers/q"
                                              << "beh:/1/3/5/ipp://host/printers/q";
    QTest::newRow("unparsable IPv6 host") << "ipp://alice:s3cret@[::1/printers/q"
                                          << "ipp://[::1/printers/q";
    QTest::newRow("space in the host") << "socket://alice:s3cret@host name:9100"
                                       << "socket://host name:9100";
    QTest::newRow("at sign in the password") << "smb://alice:p@ss@server/queue"
                                             << "smb://server/queue";
    QTest::newRow("two nested") << "beh:/0/1/2/smb://bob:x@gw/ipp://alice:y@host/q"
                                << "beh:/0/1/2/smb://gw/ipp://host/q";
    QTest::newRow("password in the query") << "lpd://host/queue?password=s3cret&reserve=none"
                                           << "lpd://host/queue?reserve=none";
    QTest::newRow("secret last in the query") << "socket://host:9100?waiteof=false&Token=abc#x"
                                              << "socket://host:9100?waiteof=false#x";
    QTest::newRow("only a secret in the query") << "ipp://u:p@host/q?passwd=s3cret"
                                                << "ipp://host/q";
}

void TestPlatform::credentialsRemovedFromUri()
{
    QFETCH(QString, uri);
    QFETCH(QString, shown);
    QCOMPARE(uriWithoutCredentials(uri), shown);
}

void TestPlatform::printerChoiceText_data()
{
    QTest::addColumn<QString>("spec");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("port");
    QTest::newRow("queue") << "PDF on cups-pdf:/" << true << "PDF"
                           << "cups-pdf:/";
    // Only the first " on " separates: a file name may hold the word.
    QTest::newRow("PDF file") << "PDFファイル on /home/a/notes on paper.pdf" << true << "PDFファイル"
                              << "/home/a/notes on paper.pdf";
    QTest::newRow("empty port") << "PDF on " << true << "PDF"
                                << "";
    QTest::newRow("no device name") << " on x" << false << ""
                                    << "";
    QTest::newRow("no port part") << "PDF" << false << ""
                                  << "";
    QTest::newRow("empty") << "" << false << ""
                           << "";
}

void TestPlatform::printerChoiceText()
{
    QFETCH(QString, spec);
    QFETCH(bool, valid);
    QFETCH(QString, name);
    QFETCH(QString, port);
    const std::optional<PrinterChoice> choice = PrinterChoice::parse(spec);
    QCOMPARE(choice.has_value(), valid);
    if (!choice)
        return;
    QCOMPARE(choice->name, name);
    QCOMPARE(choice->port, port);
    QCOMPARE(choice->spec(), spec);
    QCOMPARE(choice->isPdfFile(), name == kPdfPrinterName);
}

void TestPlatform::readersOpenOnlyRegularFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    // Each picture reader would wait for ever for a FIFO's writer, or read /dev/zero to its end.
    for (const char *name : {"x.jpg", "0.bmp", "x.png", "x.gif", "x.wmf"}) {
        QTest::addRow("FIFO named %s", name) << QString::fromLatin1(name) << "fifo";
        QTest::addRow("%s linking to /dev/zero", name) << QString::fromLatin1(name) << "zero";
    }
    QTest::newRow("folder named x.jpg") << "x.jpg"
                                        << "folder";
}

void TestPlatform::readersOpenOnlyRegularFiles()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    if (kind == "fifo")
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == "zero")
        QVERIFY(QFile::link("/dev/zero", path));
    else
        QVERIFY(QDir().mkdir(path));
    const QString refusal = regularfile::notRegularRefusal(path);
    QVERIFY(refusal.contains(path));
    QString why;
    QVERIFY(!regularfile::check(path, &why));
    QCOMPARE(why, refusal);
    QCOMPARE(regularfile::read(path, 1024, &why), std::nullopt);
    QCOMPARE(why, refusal);

    QCOMPARE(loadPicture(path).error, refusal);
    QCOMPARE(loadPicture(path, QSize(16, 16)).error, refusal);
    const PreparedPicture prepared = preparePicture(
        path, dir.path(), [](QSize) { return QSize(8, 8); }, QSize(8, 8));
    QCOMPARE(prepared.error, refusal);
    QVERIFY(prepared.copyPath.isEmpty());
    QCOMPARE(textfile::readLines(path, &why), std::nullopt);
    QCOMPARE(why, refusal);
}

void TestPlatform::boundedRead_data()
{
    QTest::addColumn<int>("bytes");
    QTest::addColumn<bool>("read");
    QTest::newRow("empty") << 0 << true;
    QTest::newRow("at the bound") << 4096 << true;
    QTest::newRow("one byte over") << 4097 << false;
    QTest::newRow("far over") << 100000 << false;
}

void TestPlatform::boundedRead()
{
    QFETCH(int, bytes);
    QFETCH(bool, read);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.html"));
    const QByteArray content(bytes, 'x');
    QVERIFY(textfile::writeBytes(path, content));
    QString why;
    const std::optional<QByteArray> got = regularfile::read(path, 4096, &why);
    QCOMPARE(got.has_value(), read);
    if (read)
        QCOMPARE(*got, content);
    else
        QCOMPARE(why, regularfile::tooLargeRefusal(path, 4096));
    // Through a link, the file it names is read.
    const QString link = dir.filePath(QStringLiteral("link.html"));
    QVERIFY(QFile::link(path, link));
    QCOMPARE(regularfile::read(link, 4096).has_value(), read);
}

void TestPlatform::gifCutShortIsRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("refused");
    const QByteArray gif = testutils::fileBytes(testutils::testData(QStringLiteral("board/pattern.gif")));
    QVERIFY(gif.size() > 100);
    QTest::newRow("whole") << gif << false;
    QTest::newRow("without its trailer") << gif.chopped(1) << false;
    QTest::newRow("cut before the last sub-block ends") << gif.chopped(3) << true;
    QTest::newRow("cut in half") << gif.left(gif.size() / 2) << true;
    QTest::newRow("three quarters") << gif.left(gif.size() * 3 / 4) << true;
}

void TestPlatform::gifCutShortIsRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, refused);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cut.gif"));
    QVERIFY(textfile::writeBytes(path, bytes));
    for (const QSize scaled : {QSize(), QSize(8, 8)}) {
        const PictureLoad load = loadPicture(path, scaled);
        QCOMPARE(load.ok(), !refused);
        if (refused)
            QCOMPARE(load.error, QStringLiteral("画像が壊れています：ファイルが途中で切れています。"));
    }
}

// A window that ended without removing its own folder (killed) leaves it inside the
// shared folder: the next window to take the folder removes it, and only it.
void TestPlatform::windowFoldersOfEndedWindowsGo()
{
    QTemporaryDir dir;
    const QString abandoned = dir.filePath(QStringLiteral(".verdalo-window-abc123"));
    QVERIFY(QDir().mkpath(abandoned));
    QFile copy(abandoned + QStringLiteral("/0.bmp"));
    QVERIFY(copy.open(QIODevice::WriteOnly));
    copy.close();
    const QString userFolder = dir.filePath(QStringLiteral(".verdalo-window-not-a-folder"));
    QFile file(userFolder);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    auto holder = std::make_unique<WindowTempFolder>();
    QVERIFY(holder->take(dir.path()).isEmpty());
    QVERIFY(!holder->ownFolder());
    QVERIFY(!QFileInfo::exists(abandoned));
    QVERIFY(QFileInfo::exists(userFolder)); // not a folder of a window

    // Another window of the same process shares the folder.
    WindowTempFolder second;
    QVERIFY(second.take(dir.path()).isEmpty());
    QVERIFY(!second.ownFolder());
    QCOMPARE(second.path(), dir.path());
}

QTEST_MAIN(TestPlatform)
void TestPlatform::fileNamesNotInUtf8_data()
{
    QTest::addColumn<QByteArray>("folder");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("readable");
    QTest::newRow("Latin-1 name") << QByteArray() << QByteArray("caf\xe9 d\xe9j\xe0.jpg")
                                  << QStringLiteral("café déjà.jpg");
    QTest::newRow("Shift_JIS name") << QByteArray() << QByteArray("\x8e\xca\x90\x5e.jpg")
                                    << QStringLiteral("写真.jpg");
    QTest::newRow("Latin-1 folder") << QByteArray("d\xe9j\xe0") << QByteArray("photo.jpg")
                                    << QStringLiteral("photo.jpg");
}

// Qt spells paths in UTF-8; these files are reached by their names' bytes.
void TestPlatform::fileNamesNotInUtf8()
{
    QFETCH(QByteArray, folder);
    QFETCH(QByteArray, name);
    QFETCH(QString, readable);
    QTemporaryDir dir;
    QByteArray parent = QFile::encodeName(dir.path());
    if (!folder.isEmpty()) {
        parent += '/' + folder;
        QCOMPARE(::mkdir(parent.constData(), 0755), 0);
    }
    const QByteArray bytes = parent + '/' + name;
    // The temporary folder cannot remove what Qt cannot spell.
    const auto removeNames = qScopeGuard([&] {
        ::unlink(bytes.constData());
        if (!folder.isEmpty())
            ::rmdir(parent.constData());
    });
    const int fd = ::open(bytes.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, "content", 7), ssize_t(7));
    ::close(fd);
    QVERIFY(!QFileInfo::exists(QString::fromLocal8Bit(bytes))); // what Qt alone makes of it

    QString reached;
    {
        platform::LocalFileNames names;
        const QString fromBytes = names.path(bytes);
        const QString fromArgument = names.argument("file://" + bytes.toPercentEncoding("/"));
        const QString fromUrl = names.localFile(QUrl::fromEncoded("file://" + bytes.toPercentEncoding("/")));
        for (const QString &path : {fromBytes, fromArgument, fromUrl}) {
            QFile file(path);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
            QCOMPARE(file.readAll(), QByteArray("content"));
            QCOMPARE(QFileInfo(path).fileName(), readable);
        }
        // Relative to the current folder, as a shell passes it.
        const QString current = QDir::currentPath();
        QVERIFY(QDir::setCurrent(QFile::decodeName(QFile::encodeName(dir.path()))));
        const QString relative = names.path(bytes.mid(QFile::encodeName(dir.path()).size() + 1));
        QDir::setCurrent(current);
        QVERIFY2(QFileInfo(relative).isFile(), qPrintable(relative));
        reached = fromBytes;
    }
    // The links go with their owner; the file stays.
    QVERIFY(!QFileInfo(reached).exists() && !QFileInfo(reached).isSymLink());
    struct stat status {};
    QCOMPARE(::stat(bytes.constData(), &status), 0);
}

void TestPlatform::utf8NamesStayAsTheyAre()
{
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("写真 ü.jpg"));
    QVERIFY(platform::textfile::writeBytes(photo, "x"));
    platform::LocalFileNames names;
    QCOMPARE(names.path(QFile::encodeName(photo)), photo);
    QCOMPARE(names.path("relative/ü.jpg"), QStringLiteral("relative/ü.jpg"));
    QCOMPARE(names.localFile(QUrl::fromLocalFile(photo)), photo);
    QCOMPARE(names.argument(QUrl::fromLocalFile(photo).toEncoded()), photo);
    QCOMPARE(names.argument("--print"), QStringLiteral("--print"));
    // A name that is not UTF-8 and names no file comes back as Qt reads it.
    QCOMPARE(names.path("/no/such/caf\xe9.jpg"), QString::fromLocal8Bit("/no/such/caf\xe9.jpg"));
    QVERIFY(names.localFile(QUrl(QStringLiteral("https://example.org/a.jpg"))).isEmpty());
}

void TestPlatform::onlyLeftoverPartialCopiesRemoved()
{
    QTemporaryDir dir;
    const QDateTime old = QDateTime::currentDateTime().addSecs(-3600);
    const auto make = [&dir](const QString &name, const QDateTime &time) {
        QFile file(dir.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write("x") == 1 && file.flush() &&
               file.setFileTime(time, QFileDevice::FileModificationTime);
    };
    const QStringList leftovers{".verdalo-AbC123.bmp", ".verdalo-zzzzzz.bmp", ".verdalo-zzzzzz.bmp.old"};
    const QStringList others{"0.bmp",
                             "7.bmp",
                             "0.txt",
                             "VizIro3Image_01.bmp",
                             "Print8.html",
                             ".verdalo-AbC12.bmp",
                             ".verdalo-AbC1234.bmp",
                             ".verdalo-AbC-23.bmp",
                             "verdalo-AbC123.bmp",
                             ".verdalo-AbC123.bmp.keep",
                             ".verdalo-AbC123.bmp.older",
                             ".verdalo-AbC12.bmp.old",
                             ".verdalo-AbC123.pdf",
                             ".verdalo-AbC123.BMP",
                             ".hidden"};
    for (const QString &name : leftovers + others)
        QVERIFY(make(name, old));
    // A partial copy that a running program is still writing is left alone.
    QVERIFY(make(QStringLiteral(".verdalo-fresh1.bmp"), QDateTime::currentDateTime()));
    // Neither a folder nor a link by that name, nor what a link points to, is touched.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral(".verdalo-folder.bmp")));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("0.bmp")),
                        dir.filePath(QStringLiteral(".verdalo-link00.bmp"))));

    QCOMPARE(platform::removeLeftoverCopies(dir.path()), int(leftovers.size()));
    for (const QString &name : leftovers)
        QVERIFY2(!QFileInfo::exists(dir.filePath(name)), qPrintable(name));
    for (const QString &name : others + QStringList{".verdalo-fresh1.bmp", ".verdalo-folder.bmp"})
        QVERIFY2(QFileInfo::exists(dir.filePath(name)), qPrintable(name));
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral(".verdalo-link00.bmp"))).isSymLink());
    QCOMPARE(platform::removeLeftoverCopies(dir.filePath(QStringLiteral("missing"))), 0);
}

void TestPlatform::writtenFilesFollowTheUmask_data()
{
    QTest::addColumn<QString>("writer");
    QTest::addColumn<bool>("replacing"); // over an existing private file
    for (const char *writer : {"BMP copy", "text file", "JPEG photo prepared", "PNG prepared", "settings"}) {
        QTest::newRow(writer) << QString::fromLatin1(writer) << false;
        QTest::newRow(qPrintable(QStringLiteral("%1 replacing").arg(QLatin1String(writer))))
            << QString::fromLatin1(writer) << true;
    }
}

// Every file written for the user gets what the umask gives a new file, whichever path
// wrote it and whatever the file it replaced had.
void TestPlatform::writtenFilesFollowTheUmask()
{
    QFETCH(QString, writer);
    QFETCH(bool, replacing);
    QTemporaryDir dir;
    const QString target = dir.filePath(writer == QLatin1String("settings") ? "VezOrar.ini" : "0.bmp");
    if (replacing) {
        QVERIFY(platform::textfile::writeBytes(target, "old"));
        QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    }
    const QString jpeg = testutils::writePicture(dir.path(), QStringLiteral("p.jpg"), QSize(40, 30));
    const QString png = testutils::writePicture(dir.path(), QStringLiteral("p.png"), QSize(40, 30));
    for (const mode_t mask : {mode_t(027), mode_t(002)}) {
        const mode_t previous = ::umask(mask);
        const auto restore = qScopeGuard([previous] { ::umask(previous); });
        bool written = false;
        if (writer == QLatin1String("BMP copy")) {
            written = imaging::saveBmp(testutils::patternImage({40, 30}), target);
        } else if (writer == QLatin1String("text file")) {
            written = platform::textfile::writeLines(target, {QStringLiteral("メモ")});
        } else if (writer == QLatin1String("settings")) {
            platform::IniSettingsStore store(target);
            // Replacing: the old file is not even INI, as a hand-edited one may not be.
            written = store.write(QStringLiteral("Folder"), QStringLiteral("Start"), dir.path());
        } else {
            imaging::PreparedPicture picture = imaging::preparePicture(
                writer.startsWith(QLatin1String("JPEG")) ? jpeg : png, dir.path(),
                [](QSize) { return QSize(16, 12); }, QSize(40, 30));
            written = imaging::commitCopy(picture, target);
        }
        QVERIFY(written);
        struct stat status {};
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &status), 0);
        QCOMPARE(status.st_mode & 0777, 0666 & ~mask);
    }
}

#include "tst_platform.moc"
