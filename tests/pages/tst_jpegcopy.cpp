// The web export's JPEG copies: pictures of every kind the program reads into JPEG
// copies, the codes, and what the export tells the user when a copy fails.
#include "pagestestutils.h"

#include "board/boardmodel.h"
#include "pages/jpegcopy.h"
#include "imaging/picturefile.h"
#include "testutils.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <optional>

#include <sys/stat.h>

using namespace testutils;

namespace {

// Succeeds only if the file opens and takes every byte, so a QVERIFY around it stops a test before
// it works on a half-written source. An empty array also succeeds, since 0 bytes written equals
// size 0; that is how the "@empty" source comes to exist. WriteOnly cuts an older file to nothing
// first, and the destructor closes the file, so the bytes are on hand for the next reader when
// this returns.
bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// Each test builds its sources in a temporary folder of its own and calls the copy through file
// names, so the tests share no state and can run in any order. codes() pins the returned number
// for each kind of source; exportTellsWhyACopyFailed() pins the message that the user gets for the
// same kinds of failure.
class TestJpegCopy : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void codes_data();
    void codes();
    void qualityIsFifty();
    void exportTellsWhyACopyFailed_data();
    void exportTellsWhyACopyFailed();
    void copyFollowsTheUmask();
    void photoWithProfileInSrgb_data();
    void photoWithProfileInSrgb();
};

void TestJpegCopy::codes_data()
{
    QTest::addColumn<QString>("source"); // "@name" = made by the test
    // 0 means a copy was made. The rows give 1 for a source that can't be read as a picture, 2 for
    // a target that can't be written, 3 for pictures in formats the copy refuses, and 4 for a
    // picture too wide for JPEG.
    QTest::addColumn<int>("code");
    QTest::newRow("24-bit bottom-up BMP") << "@bmp24" << 0;
    QTest::newRow("32-bit top-down BMP") << "@bmp32top" << 0;
    QTest::newRow("Qt-written BMP") << "@qt.bmp" << 0;
    QTest::newRow("JPEG") << "@a.jpg" << 0;
    QTest::newRow("GIF") << testData("board/pattern.gif") << 0;
    QTest::newRow("PNG with alpha") << "@alpha.png" << 0;
    QTest::newRow("palette BMP") << corpus("bmpsuite/g/pal8.bmp") << 0;
    QTest::newRow("RLE BMP") << corpus("bmpsuite/g/pal8rle.bmp") << 0;
    QTest::newRow("16-bit BMP") << corpus("bmpsuite/g/rgb16.bmp") << 0;
    QTest::newRow("missing") << "@missing.bmp" << 1;
    QTest::newRow("not a picture") << "@text" << 1;
    QTest::newRow("truncated BMP") << corpus("bmpsuite/b/shortfile.bmp") << 1;
    QTest::newRow("empty file") << "@empty" << 1;
    // The source is the same good BMP as in the first row; only the target is redirected, so the
    // code can come from nothing but the missing folder.
    QTest::newRow("no target folder") << "@bmp24-nofolder" << 2;
    QTest::newRow("BMP holding JPEG") << corpus("bmpsuite/q/rgb24jpeg.bmp") << 3;
    QTest::newRow("BMP holding PNG") << corpus("bmpsuite/q/rgb24png.bmp") << 3;
    QTest::newRow("Photoshop") << "@psd" << 3;
    QTest::newRow("JPEG 2000") << testData("board/pattern.jp2") << 3;
    QTest::newRow("JPEG XL") << testData("board/pattern.jxl") << 3;
    QTest::newRow("JPEG XL in boxes") << testData("board/pattern-boxed.jxl") << 3;
    // JPEG keeps each side in 16 bits, so 65535 is the most it can state, and the 70000 used for
    // this source can't be stored.
    QTest::newRow("wider than JPEG allows") << "@wide" << 4;
}

void TestJpegCopy::codes()
{
    QFETCH(QString, source);
    QFETCH(int, code);
    QTemporaryDir dir;
    // At 61 pixels a 24-bit row has 183 bytes and BMP pads it to 184, so a reader that forgets the
    // padding skews the picture. The 32-bit rows have 244 bytes and need none.
    const QImage pattern = patternImage(QSize(61, 47));
    QString target = dir.filePath("out.jpg");
    if (source.startsWith('@')) {
        // The name without "@" both picks the maker below and becomes the file name. "missing.bmp"
        // falls through every branch and is never written; "qt.bmp" and "a.jpg" reach the last
        // one, writePicture.
        const QString name = source.mid(1);
        source = dir.filePath(name);
        // A prefix test, so that "bmp24-nofolder" gets the same bytes as "bmp24". Further down,
        // the Photoshop head is given with its length of 6, because a plain C string would end at
        // its zero byte.
        if (name.startsWith("bmp24"))
            QVERIFY(write(source, testutils::plainBmp(pattern, 24, false)));
        else if (name == "bmp32top")
            QVERIFY(write(source, testutils::plainBmp(pattern, 32, true)));
        else if (name == "wide")
            QVERIFY(write(source, testutils::plainBmp(pattern.copy(0, 0, 61, 1), 24, false, 70000)));
        else if (name == "text")
            QVERIFY(write(source, "just some words\r\n"));
        else if (name == "empty")
            QVERIFY(write(source, ""));
        else if (name == "psd")
            QVERIFY(write(source, QByteArray("8BPS\x00\x01", 6) + QByteArray(40, '\0')));
        else if (name == "alpha.png") {
            // The format must have an alpha channel before the pixel is set, or its transparency
            // would be dropped. One clear pixel is enough to make the PNG carry alpha.
            QImage alpha = pattern.convertToFormat(QImage::Format_ARGB32);
            alpha.setPixel(0, 0, qRgba(0, 0, 0, 0));
            QVERIFY(alpha.save(source));
        } else if (name != "missing.bmp")
            QVERIFY(!writePicture(dir.path(), name, pattern.size()).isEmpty());
        // The folder "none" is never created, so opening the target has to fail.
        if (name.endsWith("nofolder"))
            target = dir.filePath("none/out.jpg");
    }
    QCOMPARE(jpegcopy::write(source, target), code);
    // A failed copy must leave nothing under the target name, or a broken JPEG would pass for a
    // finished one.
    if (code != 0) {
        QVERIFY(!QFile::exists(target));
        return;
    }
    // Both files go through the same loader, so the comparison shows what the copy changed and not
    // how two decoders differ.
    const imaging::PictureLoad original = imaging::loadPicture(source);
    const imaging::PictureLoad copy = imaging::loadPicture(target);
    QVERIFY(copy.ok());
    QCOMPARE(copy.naturalSize, original.naturalSize);
    // JPEG is lossy, so equality can't be asked for; the bound leaves room for the coding loss but
    // not for a wrong picture.
    QVERIFY2(imageDifference(copy.image, original.image) < 20,
             qPrintable(QString::number(imageDifference(copy.image, original.image))));
}

void TestJpegCopy::qualityIsFifty()
{
    // A photo-like picture: the copy is about as large as libjpeg makes it at quality
    // 50, and clearly smaller than at quality 90.
    QTemporaryDir dir;
    QImage photo(640, 480, QImage::Format_RGB32);
    // Every channel wraps at 256, which gives both slopes and hard edges and so a file size that
    // depends strongly on the quality. At x = 10, y = 20 the colour is (100, 65, 30): 70 + 30, 5 +
    // 60 and 10 ^ 20.
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, qRgb((x * 7 + y * y / 13) % 256, (x * x / 17 + y * 3) % 256, (x ^ y) % 256));
    QVERIFY(write(dir.filePath("p.bmp"), testutils::plainBmp(photo, 24, false)));
    QCOMPARE(jpegcopy::write(dir.filePath("p.bmp"), dir.filePath("p.jpg")), 0);
    const qint64 ours = QFileInfo(dir.filePath("p.jpg")).size();
    // Encodes the very same pixels in memory with Qt's JPEG writer, so the sizes are compared with
    // a reference made on the same machine instead of fixed numbers.
    auto qtSize = [&](int quality) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        photo.save(&buffer, "JPEG", quality);
        return buffer.size();
    };
    // With a reference of 100000 bytes, sizes from 90001 to 109999 pass.
    QVERIFY2(std::abs(ours - qtSize(50)) < qtSize(50) / 10,
             qPrintable(QString("%1 vs %2").arg(ours).arg(qtSize(50))));
    // Guards the check above: if the size hardly changed with the quality, being close to the size
    // at 50 would prove nothing.
    QVERIFY(ours < qtSize(90) * 3 / 4);
}

// The JPEG copy gets what the umask gives a new file, also over a private older copy.
void TestJpegCopy::copyFollowsTheUmask()
{
    QTemporaryDir dir;
    const QString target = dir.filePath("0.jpg");
    QVERIFY(write(target, "old"));
    // The old file is 0600. A copy that kept the mode of the file it replaces would still show
    // 0600 in the first pass.
    QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QVERIFY(write(dir.filePath("p.bmp"), plainBmp(testutils::patternImage({32, 24}), 24, false)));
    // Expected modes are 0666 & ~027 = 0640 and then 0666 & ~002 = 0664. The second pass writes
    // over the 0640 copy of the first, so a mode carried over would show there too.
    for (const mode_t mask : {mode_t(027), mode_t(002)}) {
        // The umask belongs to the whole process, and setting it is the only call here that reads
        // it. The guard puts it back at the end of each pass, also when a failing QCOMPARE returns
        // early.
        const mode_t previous = ::umask(mask);
        const auto restore = qScopeGuard([previous] { ::umask(previous); });
        QCOMPARE(jpegcopy::write(dir.filePath("p.bmp"), target), 0);
        struct stat status {};
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &status), 0);
        // st_mode also holds the file type, which the mask 0777 cuts off.
        QCOMPARE(status.st_mode & 0777, 0666 & ~mask);
    }
}

void TestJpegCopy::photoWithProfileInSrgb_data()
{
    QTest::addColumn<int>("orientation"); // 1: re-encoded from the decoded JPEG; 6: through the reader
    QTest::newRow("as stored") << 1;
    QTest::newRow("turned") << 6;
}

void TestJpegCopy::photoWithProfileInSrgb()
{
    // A red photo whose profile swaps red and green exports as a plain green JPEG.
    QFETCH(int, orientation);
    QTemporaryDir dir;
    const QByteArray profiled = testutils::redJpegWithSwappedProfile(QSize(64, 48));
    QFile source(dir.filePath("photo.jpg"));
    QVERIFY(source.open(QIODevice::WriteOnly));
    source.write(testutils::withExifOrientation(profiled, orientation));
    // Closing flushes the buffered bytes; the copy opens the photo by name and would otherwise see
    // it short.
    source.close();
    QCOMPARE(jpegcopy::write(source.fileName(), dir.filePath("copy.jpg")), 0);
    const QImage copy(dir.filePath("copy.jpg"));
    QVERIFY(!copy.isNull());
    QVERIFY(!copy.colorSpace().isValid()); // no profile: plain sRGB
    // The centre is taken from the copy's own size, so it is right whether or not the turn swapped
    // the sides.
    const QRgb middle = copy.pixel(copy.width() / 2, copy.height() / 2);
    // The leeway of 4 or 5 steps covers rounding in the colour conversion and the JPEG loss. A
    // copy that ignored the profile would be red and fail on two channels.
    QVERIFY2(qRed(middle) <= 4 && qGreen(middle) >= 250 && qBlue(middle) <= 4,
             qPrintable(QStringLiteral("%1,%2,%3").arg(qRed(middle)).arg(qGreen(middle)).arg(qBlue(middle))));
}

void TestJpegCopy::exportTellsWhyACopyFailed_data()
{
    // This and the folder are only keywords that the test body turns into files and disks. The
    // paths exist at run time only, hence the placeholders in the expected text.
    QTest::addColumn<QString>("picture"); // what slot 0 names
    QTest::addColumn<QString>("folder");  // where the export goes
    // The one message shown: %source, %target (slot 0's copy), %page, %reason.
    QTest::addColumn<QString>("expected");
    QTest::newRow("source gone") << "gone"
                                 << "plain"
                                 << "BMP読み込みエラー（saveJPG）\n%source";
    QTest::newRow("not a picture") << "text"
                                   << "plain"
                                   << "BMP読み込みエラー（saveJPG）\n%source";
    // The same file gives code 3 in codes(), as the too wide picture below gives 4; each code has
    // a message of its own.
    QTest::newRow("BMP holding PNG") << "png in bmp"
                                     << "plain"
                                     << "ファイルフォーマットエラー（saveJPG）\n%source";
    QTest::newRow("wider than JPEG allows") << "wide"
                                            << "plain"
                                            << "スタックオーバーフロー（saveJPG）\n%source";
    // The page still fits on the disk; the copy of a noisy picture does not.
    QTest::newRow("full disk") << "noise"
                               << "full disk"
                               << "JPG書き込みエラー（saveJPG）\n%target\n%reason";
    // A read-only folder refuses the page first: that is all the user is told.
    QTest::newRow("read-only folder") << "noise"
                                      << "read-only"
                                      << "HTMLファイルを書けません：%page\n%reason";
}

void TestJpegCopy::exportTellsWhyACopyFailed()
{
    QFETCH(QString, picture);
    QFETCH(QString, folder);
    QFETCH(QString, expected);
    PagesFixture f;
    // Stays empty for the "plain" rows, so they also run where a small disk can't be mounted; the
    // other rows are then skipped, not failed.
    std::optional<SmallDisk> disk;
    QString web = f.dir.filePath("web");
    if (folder != QLatin1String("plain")) {
        disk.emplace(4096);
        if (!disk->notMounted().isEmpty())
            QSKIP(qPrintable(disk->notMounted()));
        web = disk->filePath("web");
    }
    // The last branch writes the noise under this same name, so the two must stay alike.
    QString source = f.dir.filePath("picture.bmp");
    if (picture == QLatin1String("gone"))
        source = f.dir.filePath("gone.bmp");
    else if (picture == QLatin1String("text"))
        QVERIFY(write(source, "just some words\r\n"));
    else if (picture == QLatin1String("png in bmp"))
        source = corpus("bmpsuite/q/rgb24png.bmp");
    else if (picture == QLatin1String("wide"))
        QVERIFY(write(source, plainBmp(patternImage(QSize(61, 1)), 24, false, 70000)));
    else
        QVERIFY(!writeNoisePicture(f.dir.path(), "picture.bmp", QSize(400, 300)).isEmpty());
    // Sets the path alone instead of placing a picture, so the slot can name a file that is gone
    // or unreadable.
    f.board().setSlotFilePath(0, source);
    const QString page = web + "/web.html";
    const QString target = web + "/0.jpg";

    int errorNumber = 0;
    if (disk) {
        // Exported once, as the user would have done before the disk filled up or
        // became read-only.
        QVERIFY(f.html->exportIntoNewFolder(web));
        // Nothing was reported so far, so the single message compared at the end belongs to the
        // second export.
        QCOMPARE(f.dialogs.messages(), QStringList());
        if (folder == QLatin1String("full disk")) {
            QVERIFY(disk->fill(8192));
            errorNumber = ENOSPC;
        } else {
            QCOMPARE(disk->makeReadOnly(), QString());
            errorNumber = EROFS;
        }
        f.html->exportOverPage(page);
    } else {
        // Returns true although slot 0's copy fails: the page itself was written, and the failed
        // copy is told through the dialog.
        QVERIFY(f.html->exportIntoNewFolder(web));
        QVERIFY(!QFile::exists(target));
    }
    // Built with strerror just as the system words it, so the test holds in any language.
    const QString reason = errorNumber ? QString::fromLocal8Bit(std::strerror(errorNumber)) : QString();
    QString message = expected;
    message.replace("%source", source)
        .replace("%target", target)
        .replace("%page", page)
        .replace("%reason", reason);
    // Comparing the whole list also proves that no second message followed.
    QCOMPARE(f.dialogs.messages(), QStringList{message});
}

// The class is declared in a .cpp file, so its moc output has to be included below or the program
// won't link.
QTEST_MAIN(TestJpegCopy)
#include "tst_jpegcopy.moc"
