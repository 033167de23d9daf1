/*
 * Checks how the board turns files into slot pictures, and how those pictures survive as temporary
 * copies. The first tests call the fitting, file-kind and path helpers directly. The later ones
 * build a board, put real files on disk, then place, restore, copy or clear, and compare the
 * slot's view, its stored path and the messages recorded in place of dialogs. What links the steps
 * is the temporary folder: slot n's copy is n.bmp there, with slots counted from 0 to 7, so a path
 * or file left by one operation is the input of the next.
 */
#include "board/boardmodel.h"
#include "board/picturefitting.h"
#include "board/filepaths.h"
#include "doubles/recordingdialogs.h"
#include "imaging/picturefile.h"
#include "platform/regularfile.h"
#include "platform/textfile.h"
#include "testutils.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

using testutils::BoardFixture;

// Qt Test runs the private slots in the order declared here, initTestCase first, and calls a test
// once for each row that its _data partner adds. The tests that need a board build their own, so
// none depends on what an earlier one left behind.
class TestBoardModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Test mode moves the standard folders to separate test locations. It has to be on before the
    // first board is built, or a run could touch the user's own settings and data.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void fitting_data();
    void fitting();
    void fittingErrors();
    void pictureKind_data();
    void pictureKind();
    void pathHelpers_data();
    void pathHelpers();
    void fileExists();
    void moves_data();
    void moves();

    void placeFitsPictureAndWritesCopy();
    void placeFailures_data();
    void placeFailures();
    void placeUnwritableTempFolder_data();
    void placeUnwritableTempFolder();
    void placementOutcomes_data();
    void placementOutcomes();
    void placeRefusesFifoNamingIt();
    void restoreSkipsFifoCopy();
    void placeUnshownKinds();
    void placeMovieAsksThePlayer();
    void clearCommands_data();
    void clearCommands();
    void restoreAllFromEarlierRun();
    void restoreTallPicture();
    void restoreDamagedCopyIsSilent();
    void restoreActiveCopyWithoutCopy();
    void copySlotPicture();
    void copySlotPictureOnAFullDisk();
    void saveActiveTempCopyFromMemory();
    void hasSlotText_data();
    void hasSlotText();
    void textStateOutsideTheBoard_data();
    void textStateOutsideTheBoard();
    void closingWritesSlotPaths();
};

// Natural sizes and what they become in a box of 1600 x 1200. The side that reaches the box first
// sets the scale and the other follows in proportion: 7200 x 9600 is bound by its height, so the
// width is 7200 * 1200 / 9600 = 900.
void TestBoardModel::fitting_data()
{
    QTest::addColumn<QSize>("natural");
    QTest::addColumn<QSize>("fitted");
    QTest::newRow("landscape 4:3") << QSize(9600, 7200) << QSize(1600, 1200);
    QTest::newRow("portrait") << QSize(7200, 9600) << QSize(900, 1200);
    QTest::newRow("square") << QSize(1500, 1500) << QSize(1200, 1200);
    // Wider than high, yet still bound by the height, because 15000:13500 is less than 4:3. The
    // width is 15000 * 1200 / 13500 = 1333.33, rounded to 1333.
    QTest::newRow("less than 4:3 wide") << QSize(15000, 13500) << QSize(1333, 1200);
    // 1001 * 1600 / 3200 is exactly 500.5. A half goes to the even neighbour, 500, where the usual
    // rounding up would give 501.
    QTest::newRow("half to even") << QSize(3200, 1001) << QSize(1600, 500);
    // Fitting enlarges as well as shrinks: the box is filled even by a picture far smaller than
    // it.
    QTest::newRow("small enlarged") << QSize(300, 150) << QSize(1600, 800);
    // One zero side is still a result: the height fills the box and the width stays 0. Only a
    // picture with both sides zero is refused, as fittingErrors checks.
    QTest::newRow("zero width") << QSize(0, 10) << QSize(0, 1200);
}

// The box and the natural size have to be set before fit(). The result comes back twice, as the
// return value and in fitWidth and fitHeight, and the two must agree.
void TestBoardModel::fitting()
{
    QFETCH(QSize, natural);
    QFETCH(QSize, fitted);
    PictureFitting fitting;
    fitting.setBox(1600, 1200);
    fitting.naturalWidth = natural.width();
    fitting.naturalHeight = natural.height();
    QCOMPARE(fitting.fit().value(), fitted);
    QCOMPARE(QSize(fitting.fitWidth, fitting.fitHeight), fitted);
}

void TestBoardModel::fittingErrors()
{
    // With both sides zero there is no proportion to keep, so no value comes back.
    QVERIFY(!fitPicture(0, 0, 1600, 1200).has_value());
    // 1600 x 2,000,000 leaves the 32-bit range.
    QVERIFY(!fitPicture(2'000'000, 1'999'999, 1600, 1200).has_value());
    // Half the size stays in range: 1600 x 999,999 is 1,599,998,400, below the 32-bit limit of
    // 2,147,483,647.
    QVERIFY(fitPicture(1'000'000, 999'999, 1600, 1200).has_value());
}

// The kind is told from the path's text alone; no file is made for these rows. Case does not
// matter. The rows with two extensions fix which one wins, so changing the order of the checks
// shows up here.
void TestBoardModel::pictureKind_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("kind");
    QTest::newRow("JPG upper case") << "C:/Pics/Photo.JPG" << 1;
    // ".bmp" counts anywhere in the path, even in a folder's name, and beats a .jpg at the end.
    QTest::newRow("folder named .bmp") << "/x.bmp/y.jpg" << 4;
    QTest::newRow("png") << "a.png" << 3;
    QTest::newRow("jpeg") << "a.JPEG" << 1;
    QTest::newRow("jpe") << "a.jpe" << 1;
    QTest::newRow("jpeg inside a bmp folder") << "/x.bmp/y.jpeg" << 4;
    QTest::newRow("avi") << "clip.AVI" << 5;
    QTest::newRow("gif") << "g.gif" << 2;
    QTest::newRow("wmf") << "m.WMF" << 2;
    QTest::newRow("mpeg") << "m.mpeg" << 5;
    QTest::newRow("tif") << "t.tif" << 0;
    QTest::newRow("mov") << "t.MOV" << 5;
    QTest::newRow("mp4") << "/v/clip.mp4" << 5;
    QTest::newRow("m4v") << "clip.m4v" << 5;
    QTest::newRow("mkv") << "clip.mkv" << 5;
    QTest::newRow("webm") << "clip.webm" << 5;
    QTest::newRow("wmv") << "clip.WMV" << 5;
    QTest::newRow("mpa") << "sound.MPA" << 5;
    QTest::newRow("mpv") << "/v/clip.mpv" << 5;
    // A movie extension counts only at the end of the path. Here ".mpv" is part of a folder's name
    // and the photo stays a photo.
    QTest::newRow("photo in a player's settings folder") << "/home/u/.mpv/shot.jpg" << 1;
    QTest::newRow("mpa not at the end") << "t.mpa.txt" << 0;
    QTest::newRow("mp4 wins over png") << "/a.png/clip.mp4" << 5;
    QTest::newRow("photo in a movies folder") << "/home/u/.movies/p.jpg" << 1;
    // Unlike .bmp, a .jpeg in a folder's name decides nothing when the file itself is of another
    // kind.
    QTest::newRow("jpeg folder, other file") << "/x.jpeg/notes.txt" << 0;
    QTest::newRow("mov not at the end") << "t.mov.txt" << 0;
    QTest::newRow("movie wins over png") << "a.png.mpg" << 5;
    QTest::newRow("heic") << "IMG_0001.HEIC" << 1;
    QTest::newRow("heif") << "/p/photo.heif" << 1;
    // ".avif" begins with ".avi", so a plain search for the movie extension would send this photo
    // to the player.
    QTest::newRow("avif holds .avi") << "/p/photo.avif" << 1;
    QTest::newRow("webp") << "download.WebP" << 1;
    // The newer photo extensions at the end of the path win over a .bmp folder, where .jpg and
    // .jpeg above lose to it.
    QTest::newRow("heic in a bmp folder") << "/x.bmp/y.heic" << 1;
    QTest::newRow("avif folder, movie file") << "/a.avif/clip.avi" << 5;
    QTest::newRow("heic not at the end") << "p.heic.txt" << 0;
}

void TestBoardModel::pictureKind()
{
    QFETCH(QString, path);
    QFETCH(int, kind);
    QCOMPARE(int(SlotPlacement::pictureKind(path)), kind);
}

// What the two helpers return at the edges. The folder comes without its trailing separator, so a
// file at the root has an empty folder part. Text with no separator at all comes back whole from
// both helpers.
void TestBoardModel::pathHelpers_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::newRow("file in folder") << "/pages/board.html"
                                    << "/pages"
                                    << "board.html";
    QTest::newRow("file at root") << "/board.html"
                                  << ""
                                  << "board.html";
    QTest::newRow("trailing separator") << "/pages/"
                                        << "/pages"
                                        << "";
    QTest::newRow("three characters") << "abc"
                                      << "abc"
                                      << "abc";
    QTest::newRow("plain name") << "trip"
                                << "trip"
                                << "trip";
    QTest::newRow("empty") << ""
                           << ""
                           << "";
}

void TestBoardModel::pathHelpers()
{
    QFETCH(QString, path);
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QCOMPARE(filepaths::folderPart(path), folder);
    QCOMPARE(filepaths::namePart(path), name);
}

// Only a file counts as existing: a folder, an empty path and a name that is not there all give
// false.
void TestBoardModel::fileExists()
{
    QTemporaryDir dir;
    const QString file = testutils::writePicture(dir.path(), QStringLiteral("a.bmp"), QSize(4, 4));
    QVERIFY(filepaths::fileExists(file));
    QVERIFY(!filepaths::fileExists(dir.path()));
    QVERIFY(!filepaths::fileExists(QString()));
    QVERIFY(!filepaths::fileExists(dir.filePath(QStringLiteral("b.bmp"))));
}

// Entry a of each list is the slot reached from slot a. Next and previous step by 1, up and down
// by 2, and all wrap around the eight slots: up from 0 gives 6, down from 7 gives 1.
void TestBoardModel::moves_data()
{
    QTest::addColumn<QString>("move");
    QTest::addColumn<QList<int>>("results");
    QTest::newRow("next") << "next" << QList<int>{1, 2, 3, 4, 5, 6, 7, 0};
    QTest::newRow("previous") << "previous" << QList<int>{7, 0, 1, 2, 3, 4, 5, 6};
    QTest::newRow("up") << "up" << QList<int>{6, 7, 0, 1, 2, 3, 4, 5};
    QTest::newRow("down") << "down" << QList<int>{2, 3, 4, 5, 6, 7, 0, 1};
}

void TestBoardModel::moves()
{
    QFETCH(QString, move);
    QFETCH(QList<int>, results);
    BoardFixture f;
    BoardModel &b = f.board();
    for (int a = 0; a < 8; ++a) {
        // The start is set afresh each round, so a wrong move fails at its own slot and does not
        // shift the rounds after it.
        b.setActiveSlot(a);
        if (move == QLatin1String("next"))
            b.moveActiveNext();
        else if (move == QLatin1String("previous"))
            b.moveActivePrevious();
        else if (move == QLatin1String("up"))
            b.moveActiveUp();
        else
            b.moveActiveDown();
        QCOMPARE(int(b.activeSlot()), results[a]);
        QVERIFY(b.frameShown());
        // The frame has to follow the active slot; a move that changed only the number would leave
        // the wrong slot marked.
        QCOMPARE(b.frameSlot(), results[a]);
    }
}

// The ordinary case from end to end: the copy is written, the slot's path points at the copy and
// no longer at the source, and the view is fitted.
void TestBoardModel::placeFitsPictureAndWritesCopy()
{
    BoardFixture f;
    BoardModel &b = f.board();
    const QString file = testutils::writePicture(f.dir.path(), QStringLiteral("Wide.JPG"), QSize(400, 200));
    const QString placed = testutils::placeFile(b, file, 2);
    QVERIFY(f.dialogs.shown.isEmpty());
    const QString copy = f.tempFolder() + QStringLiteral("/2.bmp");
    QCOMPARE(placed, copy);
    QCOMPARE(b.slotFilePaths()[2], copy);
    // The copy keeps the picture's own pixels. Fitting changes only the size shown, so nothing is
    // lost for later use of the copy.
    QCOMPARE(imaging::pictureSize(copy), QSize(400, 200));
    const SlotView &v = b.slot(2);
    // 400 x 200 is wider than 4:3, so the width fills 1600 and the height is 200 * 1600 / 400 =
    // 800.
    QCOMPARE(QSize(v.width, v.height), QSize(1600, 800));
    QVERIFY(v.stretch);
    QVERIFY(v.border);
    QVERIFY(v.hasPicture());
    // The display picture is small: never the full-size pixels.
    QVERIFY(v.picture.width() <= 2 * 107);
    // Compared with a tolerance, since JPEG is lossy and the display picture is scaled down; equal
    // pixels cannot be expected.
    QVERIFY(testutils::imageDifference(v.picture, testutils::patternImage(QSize(400, 200))) < 12);
}

// The bytes column is either the file's content or a word for placeFailures: "picture" writes a
// real picture, "corpus:" copies the sample named after it, and "missing" writes nothing. An empty
// value makes a file of zero bytes.
void TestBoardModel::placeFailures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("dropSlot");
    QTest::addColumn<int>("position");
    QTest::newRow("text named jpg") << "t.jpg" << QByteArray("hello") << 0 << 0;
    QTest::newRow("zero-byte gif") << "z.gif" << QByteArray() << 0 << 0;
    QTest::newRow("zero-byte bmp") << "z.bmp" << QByteArray() << 0 << 0;
    QTest::newRow("truncated bmp") << "shortfile.bmp" << QByteArray("corpus:bmpsuite/b/shortfile.bmp") << 0
                                   << 0;
    QTest::newRow("absurd bmp") << "big.bmp" << QByteArray("corpus:bmpsuite/b/reallybig.bmp") << 0 << 0;
    // The picture itself is good. The target is the drop slot plus the file's position in the
    // drop, 6 + 2 = 8, one past the last slot.
    QTest::newRow("target beyond slot 7") << "ok.bmp" << QByteArray("picture") << 6 << 2;
    QTest::newRow("missing file") << "gone.jpg" << QByteArray("missing") << 0 << 0;
}

// Whatever the cause, a failed placement gives an empty path, exactly one message of three lines,
// and a board and temporary folder without a trace of the file.
void TestBoardModel::placeFailures()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(int, dropSlot);
    QFETCH(int, position);
    BoardFixture f;
    BoardModel &b = f.board();
    const QString path = QDir(f.dir.path()).filePath(name);
    if (bytes == "picture")
        testutils::writePicture(f.dir.path(), name, QSize(20, 20));
    else if (bytes.startsWith("corpus:"))
        QVERIFY(QFile::copy(testutils::corpus(QString::fromLatin1(bytes.mid(7))), path));
    else if (bytes != "missing")
        QVERIFY(platform::textfile::writeBytes(path, bytes));

    QCOMPARE(testutils::placeFile(b, path, dropSlot, position), QString());
    // The program's message, then the file and, in Japanese, what went wrong.
    QCOMPARE(f.dialogs.messages().size(), 1);
    // Splitting at line breaks works only while neither the path nor the reason holds one; the
    // count of three guards that.
    const QStringList lines = f.dialogs.messages().first().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(0), QStringLiteral("Error Information:AdjustImageFunction"));
    QCOMPARE(lines.at(1), path);
    QVERIFY2(
        std::any_of(lines.at(2).begin(), lines.at(2).end(), [](QChar c) { return c.unicode() >= 0x3000; }),
        qPrintable(lines.at(2)));
    if (dropSlot + position > 7)
        QCOMPARE(lines.at(2),
                 QStringLiteral("スロットが足りないので、残りの 1 個のファイルは置けませんでした。"));
    for (int n = 0; n < 8; ++n) {
        QVERIFY(b.slotFilePaths()[size_t(n)].isEmpty());
        QVERIFY(!b.slot(n).hasPicture());
    }
    // A copy left here would come back as a picture at the next restore, though placing it had
    // failed.
    QVERIFY(QDir(f.tempFolder()).entryList(QDir::Files).isEmpty());
}

// One row for each way a placement can end. Hidden, not a picture and movie opened are results
// without a message, not failures. In the expected messages %1 stands for the file's path, which
// is known only once the test has its folder.
void TestBoardModel::placementOutcomes_data()
{
    using Result = PlacementOutcome::Result;
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("slot");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("message");
    const QString error = QStringLiteral("Error Information:AdjustImageFunction\n");
    QTest::newRow("photo") << "p.jpg" << QByteArray("picture") << 2 << int(Result::Placed) << QString();
    QTest::newRow("png") << "p.png" << QByteArray("picture") << 2 << int(Result::Hidden) << QString();
    QTest::newRow("text file") << "notes.txt" << QByteArray("hello") << 2 << int(Result::NotAPicture)
                               << QString();
    QTest::newRow("movie") << "m.mp4" << QByteArray("movie") << 2 << int(Result::MovieOpened) << QString();
    QTest::newRow("text named jpg") << "t.jpg" << QByteArray("hello") << 2 << int(Result::Unreadable)
                                    << error + QStringLiteral("%1");
    // Slot 8 is passed directly, without a drop position, so the refusal has to come from
    // placeFile itself.
    QTest::newRow("no slot left") << "late.jpg" << QByteArray("picture") << 8 << int(Result::NoSlotLeft)
                                  << error + QStringLiteral("%1\nスロットが足りないので、残りの 1 "
                                                            "個のファイルは置けませんでした。");
}

// Checks the outcome object before anything is shown, then hands it to showPlacement and checks
// that a message appears only when the outcome has one.
void TestBoardModel::placementOutcomes()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(int, slot);
    QFETCH(int, result);
    QFETCH(QString, message);
    BoardFixture f;
    RecordingMovieOpener player;
    f.board().placement().setMovieOpener(&player);
    const QString path = QDir(f.dir.path()).filePath(name);
    if (bytes == "picture")
        testutils::writePicture(f.dir.path(), name, QSize(20, 20));
    else
        QVERIFY(platform::textfile::writeBytes(path, bytes));

    const PlacementOutcome outcome = f.board().placement().placeFile(path, slot);
    // Placing shows nothing: the caller shows what came of it.
    QVERIFY(f.dialogs.shown.isEmpty());
    QCOMPARE(int(outcome.result), result);
    QCOMPARE(outcome.file, path);
    if (message.isEmpty()) {
        QCOMPARE(outcome.message(), QString());
        QCOMPARE(outcome.failure(), QString());
    } else {
        // Only the beginning is compared: for an unreadable file a reason follows the path, and
        // its wording is not fixed here.
        QVERIFY2(outcome.message().startsWith(message.arg(path)), qPrintable(outcome.message()));
        QVERIFY(!outcome.failure().isEmpty());
        QVERIFY(!outcome.placed());
    }
    showPlacement(f.dialogs, outcome);
    QCOMPARE(f.dialogs.messages(), message.isEmpty() ? QStringList() : QStringList{outcome.message()});
    // The reason is stored per slot, so it can be asked for only when the target is on the board;
    // the row with slot 8 has no place to keep one.
    if (slot < 8)
        QCOMPARE(f.board().placement().placementFailure(slot), outcome.failure());
    // The player is asked once, with the full path, for the movie and for no other kind.
    QCOMPARE(player.requests,
             result == int(PlacementOutcome::Result::MovieOpened) ? QStringList{path} : QStringList());
}

// Opening a FIFO for reading waits until something opens it for writing. The placement must
// therefore refuse it by its type before opening it, or this test would hang instead of failing.
void TestBoardModel::placeRefusesFifoNamingIt()
{
    BoardFixture f;
    BoardModel &b = f.board();
    const QString fifo = QDir(f.dir.path()).filePath(QStringLiteral("x.jpg"));
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QCOMPARE(testutils::placeFile(b, fifo, 3), QString());
    QCOMPARE(f.dialogs.messages().size(), 1);
    QVERIFY(f.dialogs.messages().first().startsWith(QStringLiteral("Error Information:AdjustImageFunction\n")));
    QVERIFY(f.dialogs.messages().first().endsWith(platform::regularfile::notRegularRefusal(fifo)));
    // The reason is kept for the slot, so that it can be told without reading the file again.
    QCOMPARE(b.placement().placementFailure(3), platform::regularfile::notRegularRefusal(fifo));
    QVERIFY(b.slotFilePaths()[3].isEmpty());
    // Hidden is included so that a half-written file under a dotted name would be seen too.
    QVERIFY(QDir(f.tempFolder()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    // A picture placed afterwards clears it.
    QString good = testutils::writePicture(f.dir.path(), QStringLiteral("a.jpg"), QSize(20, 20));
    testutils::placeFile(b, good, 3);
    QCOMPARE(b.placement().placementFailure(3), QString());
    QVERIFY(b.slot(3).hasPicture());
}

// The same danger when the board starts: a FIFO under a copy's name must leave its slot empty and
// not stop the restore.
void TestBoardModel::restoreSkipsFifoCopy()
{
    BoardFixture f;
    const QString temp = f.tempFolder();
    QVERIFY(imaging::saveBmp(testutils::patternImage(QSize(90, 60)), temp + QStringLiteral("/0.bmp")));
    QCOMPARE(mkfifo(QFile::encodeName(temp + QStringLiteral("/2.bmp")).constData(), 0600), 0);
    // A second board reads the folder, as a new run would; the fixture only supplies it. The
    // dialogs are declared before the model and so outlive it.
    platform::RecordingDialogs dialogs;
    BoardModel b(dialogs);
    b.setTempFolder(temp);
    b.pictures().restoreAllSlots();
    QVERIFY(b.slot(0).hasPicture());
    QVERIFY(!b.slot(2).hasPicture());
}

// Two ways a copy cannot be written: the folder is not there (ENOENT), or a plain file stands
// where the folder should be (ENOTDIR). Neither depends on permissions, so the rows also hold when
// the tests run as root.
void TestBoardModel::placeUnwritableTempFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("fileInPlace");
    QTest::addColumn<int>("code");
    QTest::newRow("photo, folder missing") << "p.jpg" << false << ENOENT;
    QTest::newRow("bitmap, folder missing") << "p.bmp" << false << ENOENT;
    QTest::newRow("photo, a file in the folder's place") << "p.jpg" << true << ENOTDIR;
}

void TestBoardModel::placeUnwritableTempFolder()
{
    QFETCH(QString, name);
    QFETCH(bool, fileInPlace);
    QFETCH(int, code);
    BoardFixture f;
    BoardModel &b = f.board();
    const QString folder = f.dir.filePath(QStringLiteral("no-such-folder"));
    if (fileInPlace)
        QVERIFY(platform::textfile::writeBytes(folder, "not a folder"));
    // Changed before placing, so that the only thing that can fail is writing the copy; the source
    // lies in a folder that works.
    b.setTempFolder(folder);
    QString path = testutils::writePicture(f.dir.path(), name, QSize(300, 150));
    testutils::placeFile(b, path, 0);
    // The program's message, then the copy and the system's reason.
    QCOMPARE(f.dialogs.messages(),
             QStringList{QStringLiteral("Error TempSaveImage\n") + b.tempCopyPath(0) + QLatin1Char('\n') +
                         QString::fromLocal8Bit(std::strerror(code))});
    // No path is kept, because the copy it would name was never written, although the slot does
    // show the picture.
    QVERIFY(b.slotFilePaths()[0].isEmpty());
    // The picture shows unfitted, at its natural size.
    const SlotView &v = b.slot(0);
    QVERIFY(v.hasPicture());
    QVERIFY(!v.stretch);
    // 15 twips to a pixel: 300 x 150 pixels give 4500 x 2250. Fitted, the same picture would be
    // 1600 x 800.
    QCOMPARE(QSize(v.width, v.height), QSize(300 * 15, 150 * 15));
}

// Files the board does not show put a text in the slot instead. A PNG keeps its path because it
// can still be printed, and neither kind raises a dialog.
void TestBoardModel::placeUnshownKinds()
{
    BoardFixture f;
    BoardModel &b = f.board();
    // The slot is filled first, so that the PNG has a picture to replace; in an empty slot the
    // check that none is left would prove nothing.
    QString first = testutils::writePicture(f.dir.path(), QStringLiteral("first.bmp"), QSize(40, 30));
    testutils::placeFile(b, first, 2);
    QVERIFY(b.slot(2).hasPicture());

    const QString png = testutils::writePicture(f.dir.path(), QStringLiteral("Shot.PNG"), QSize(40, 30));
    QCOMPARE(testutils::placeFile(b, png, 2), png);
    QVERIFY(!b.slot(2).hasPicture());
    QCOMPARE(b.slot(2).text, QStringLiteral("<Shot.PNG>は非表示、印刷はできます。"));
    QVERIFY(b.slot(2).textShown);
    // The path as spelled: file names are case-sensitive here, and printing reads it.
    QCOMPARE(b.slotFilePaths()[2], png);

    // This file is never written. The extension alone leads to the text, with nothing between the
    // brackets, and no error is shown for the missing file.
    QString missing = f.dir.filePath(QStringLiteral("missing.tif"));
    testutils::placeFile(b, missing, 3);
    QCOMPARE(b.slot(3).text, QStringLiteral("<>はサポートしていない画像形式です。"));
    QVERIFY(f.dialogs.shown.isEmpty());
}

// A movie goes to the player and not into the slot. The slot becomes active and gets the frame,
// but its path stays empty. The file does not exist: the name is enough for the request.
void TestBoardModel::placeMovieAsksThePlayer()
{
    BoardFixture f;
    BoardModel &b = f.board();
    RecordingMovieOpener player;
    b.placement().setMovieOpener(&player);
    QString movie = f.dir.filePath(QStringLiteral("Clip.AVI"));
    testutils::placeFile(b, movie, 5);
    QCOMPARE(player.requests, QStringList{f.dir.filePath(QStringLiteral("Clip.AVI"))});
    QCOMPARE(int(b.activeSlot()), 5);
    QCOMPARE(b.frameSlot(), 5);
    QVERIFY(b.slotFilePaths()[5].isEmpty());
}

// clearSlot and clearAllSlots hide the text but keep its words; clearActiveSlot erases them as
// well. Only clearAllSlots reaches the other filled slot.
void TestBoardModel::clearCommands_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("textKept");
    QTest::addColumn<bool>("otherSlotCleared");
    QTest::newRow("clearSlot") << "clearSlot" << true << false;
    QTest::newRow("clearAllSlots") << "clearAllSlots" << true << true;
    QTest::newRow("clearActiveSlot") << "clearActiveSlot" << false << false;
}

void TestBoardModel::clearCommands()
{
    QFETCH(QString, command);
    QFETCH(bool, textKept);
    QFETCH(bool, otherSlotCleared);
    BoardFixture f;
    BoardModel &b = f.board();
    for (int n : {1, 4}) {
        QString p = testutils::writePicture(f.dir.path(), QStringLiteral("p%1.bmp").arg(n), QSize(80, 60));
        testutils::placeFile(b, p, n);
    }
    b.setSlotText(1, QStringLiteral("memo"));
    b.setTextShown(1, true);
    b.setTextEnabled(1, true);
    // clearActiveSlot takes no number, so slot 1 has to be the active one for all three commands
    // to meet the same slot.
    b.setActiveSlot(1);

    if (command == QLatin1String("clearSlot"))
        b.clearSlot(1);
    else if (command == QLatin1String("clearAllSlots"))
        b.clearAllSlots();
    else
        b.clearActiveSlot();

    const SlotView &v = b.slot(1);
    QVERIFY(!v.hasPicture());
    // The size of an empty slot, slightly wider than the 1600 a fitted picture can reach.
    QCOMPARE(QSize(v.width, v.height), QSize(1605, 1200));
    QVERIFY(v.border);
    QVERIFY(!v.textShown);
    QCOMPARE(v.text, textKept ? QStringLiteral("memo") : QString());
    QVERIFY(b.slotFilePaths()[1].isEmpty());
    // Clearing the active slot also switches its text off; the other two leave it enabled though
    // hidden.
    QCOMPARE(v.textEnabled, command != QLatin1String("clearActiveSlot"));
    QCOMPARE(b.slotFilePaths()[4].isEmpty(), otherSlotCleared);
    // Temporary copies stay.
    QVERIFY(QFile::exists(f.tempFolder() + QStringLiteral("/1.bmp")));
    QVERIFY(QFile::exists(f.tempFolder() + QStringLiteral("/4.bmp")));
}

// Copies lie in the folder before the board exists, as after an earlier run. A new board must find
// them by name alone, for nothing else is handed over.
void TestBoardModel::restoreAllFromEarlierRun()
{
    BoardFixture earlier;
    const QString temp = earlier.tempFolder();
    for (int n : {0, 1, 5})
        QVERIFY(imaging::saveBmp(testutils::patternImage(QSize(90 + n, 60)),
                                 temp + QStringLiteral("/%1.bmp").arg(n)));

    platform::RecordingDialogs dialogs;
    BoardModel b(dialogs);
    b.setTempFolder(temp);
    b.pictures().restoreAllSlots();
    QVERIFY(dialogs.shown.isEmpty());
    for (int n = 0; n < 8; ++n) {
        // Each slot gets the path of its copy, even where no such file exists. A path therefore
        // does not prove that the slot has a picture.
        QCOMPARE(b.slotFilePaths()[size_t(n)], temp + QStringLiteral("/%1.bmp").arg(n));
        const bool present = n == 0 || n == 1 || n == 5;
        QCOMPARE(b.slot(n).hasPicture(), present);
        if (present) {
            // The test pictures are 90, 91 and 95 wide by 60 high, all wider than 4:3, so each
            // fills the full width.
            QCOMPARE(b.slot(n).width, 1600);
            QVERIFY(b.slot(n).stretch);
        }
    }
}

void TestBoardModel::restoreTallPicture()
{
    // 2200 pixels high (33000 twips) is an ordinary photo: fitted like any other.
    BoardFixture f;
    BoardModel &b = f.board();
    QVERIFY(imaging::saveBmp(testutils::patternImage(QSize(100, 2200)),
                             f.tempFolder() + QStringLiteral("/2.bmp")));
    b.setSlotText(2, QStringLiteral("words"));
    b.setActiveSlot(2);
    b.pictures().restoreActiveCopy();
    const SlotView &v = b.slot(2);
    QVERIFY(v.hasPicture());
    // The height binds: 100 * 1200 / 2200 = 54.55, rounded to 55.
    QCOMPARE(QSize(v.width, v.height), QSize(55, 1200));
    QVERIFY(v.stretch);
    // A restored picture leaves the text hidden, but its words stay in the slot.
    QVERIFY(!v.textShown);
    QCOMPARE(v.text, QStringLiteral("words"));
}

// Where placing a bad file reports an error, restoring one says nothing. The good copy in the slot
// after it shows that the damaged one does not end the restore.
void TestBoardModel::restoreDamagedCopyIsSilent()
{
    BoardFixture f;
    BoardModel &b = f.board();
    QVERIFY(QFile::copy(testutils::corpus(QStringLiteral("bmpsuite/b/badbitcount.bmp")),
                        f.tempFolder() + QStringLiteral("/3.bmp")));
    QVERIFY(
        imaging::saveBmp(testutils::patternImage(QSize(40, 40)), f.tempFolder() + QStringLiteral("/4.bmp")));
    b.pictures().restoreAllSlots();
    QVERIFY(f.dialogs.shown.isEmpty());
    QVERIFY(!b.slot(3).hasPicture());
    QCOMPARE(b.slotFilePaths()[3], f.tempFolder() + QStringLiteral("/3.bmp"));
    QVERIFY(b.slot(4).hasPicture());
}

// Without a file the slot still takes the path of its copy, but keeps its empty size, and the text
// stays visible because no picture came to replace it.
void TestBoardModel::restoreActiveCopyWithoutCopy()
{
    BoardFixture f;
    BoardModel &b = f.board();
    b.setSlotText(6, QStringLiteral("keep"));
    b.setTextShown(6, true);
    b.setActiveSlot(6);
    b.pictures().restoreActiveCopy();
    QCOMPARE(b.slotFilePaths()[6], f.tempFolder() + QStringLiteral("/6.bmp"));
    QVERIFY(b.slot(6).textShown);
    QCOMPARE(b.slot(6).width, 1605);
}

// Copying shares the file: the target slot points at the source's copy and gets no n.bmp of its
// own.
void TestBoardModel::copySlotPicture()
{
    BoardFixture f;
    BoardModel &b = f.board();
    QString p = testutils::writePicture(f.dir.path(), QStringLiteral("p.jpg"), QSize(200, 100));
    testutils::placeFile(b, p, 2);
    b.pictures().copySlotPicture(2, 5);
    QCOMPARE(b.slotFilePaths()[5], f.tempFolder() + QStringLiteral("/2.bmp"));
    QCOMPARE(QSize(b.slot(5).width, b.slot(5).height), QSize(1600, 800));
    QVERIFY(b.slot(2).hasPicture());
    QCOMPARE(b.slotFilePaths()[2], f.tempFolder() + QStringLiteral("/2.bmp"));

    b.pictures().copySlotPicture(3, 6); // no copy for slot 3
    // The path is taken over even when there is nothing to show, as in a restore.
    QCOMPARE(b.slotFilePaths()[6], f.tempFolder() + QStringLiteral("/3.bmp"));
    QVERIFY(!b.slot(6).hasPicture());

    b.pictures().copySlotPicture(2, 2); // the slot reloads its own copy
    QCOMPARE(b.slotFilePaths()[2], f.tempFolder() + QStringLiteral("/2.bmp"));
    QCOMPARE(QSize(b.slot(2).width, b.slot(2).height), QSize(1600, 800));
    // Still the original pixels: had the slot saved its fitted picture over its own copy, the size
    // here would have changed.
    QCOMPARE(imaging::pictureSize(f.tempFolder() + QStringLiteral("/2.bmp")), QSize(200, 100));

    // The hidden submenu item "　　　6右" copies the active slot into slot 5.
    b.clearSlot(5);
    // Slot 5 was just emptied, so the picture found there afterwards can only have come from the
    // menu action, which takes its source from the active slot.
    b.setActiveSlot(2);
    f.window->control<QAction>(QStringLiteral("subm_mp(5)"))->trigger();
    QCOMPARE(b.slotFilePaths()[5], f.tempFolder() + QStringLiteral("/2.bmp"));
    QVERIFY(b.slot(5).hasPicture());
}

// A failed write must not cost the picture: copySlotPicture returns false and gives one message
// with the reason, yet the old copy is unchanged and the target slot shows it.
void TestBoardModel::copySlotPictureOnAFullDisk()
{
    // The source's copy fills most of a small disk, so writing it again (beside it, then
    // renamed) finds no room: a fault that root cannot bypass.
    testutils::SmallDisk disk(160);
    // Mounting may not be possible where the tests run. The test is then skipped with the reason,
    // not failed.
    if (!disk.notMounted().isEmpty())
        QSKIP(qPrintable(disk.notMounted()));
    BoardFixture f;
    BoardModel &b = f.board();
    b.setTempFolder(disk.path());
    const QString copy = testutils::writeNoisePicture(disk.path(), QStringLiteral("2.bmp"), QSize(200, 150));
    QVERIFY(!copy.isEmpty());
    QFile before(copy);
    QVERIFY(before.open(QIODevice::ReadOnly));
    const QByteArray bytes = before.readAll();
    // Only the path is set, and the source slot holds no picture: the copy works from the file.
    b.setSlotFilePath(2, copy);

    QVERIFY(!b.pictures().copySlotPicture(2, 5));
    QCOMPARE(f.dialogs.messages().size(), 1);
    const QStringList lines = f.dialogs.messages().first().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], QStringLiteral("一時ファイルを書けません：") + copy);
    QVERIFY2(!lines[1].isEmpty(), "the message gives the system's reason");
    // The copy is whole and the target shows it.
    QFile after(copy);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), bytes);
    // No partly written file remains beside the copy, under a hidden name or any other.
    QCOMPARE(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("2.bmp")});
    QCOMPARE(b.slotFilePaths()[5], copy);
    QVERIFY(b.slot(5).hasPicture());
    // 200 x 150 is exactly 4:3, so it fills the whole box.
    QCOMPARE(QSize(b.slot(5).width, b.slot(5).height), QSize(1600, 1200));
    QVERIFY(b.slot(5).stretch);
}

// The way from memory to disk: a picture is put into the slot without a file, then saving writes
// the copy and only then sets the path.
void TestBoardModel::saveActiveTempCopyFromMemory()
{
    BoardFixture f;
    BoardModel &b = f.board();
    b.setActiveSlot(7);
    b.pictures().setSlotPicture(7, testutils::patternImage(QSize(64, 48)));
    b.pictures().saveActiveTempCopy();
    const QString copy = f.tempFolder() + QStringLiteral("/7.bmp");
    QCOMPARE(b.slotFilePaths()[7], copy);
    QCOMPARE(imaging::pictureSize(copy), QSize(64, 48));
    // Saving does not fit the picture; that is a separate step, and 64 x 48, again 4:3, then fills
    // the box.
    QVERIFY(b.pictures().fitSlotPicture(7));
    QCOMPARE(QSize(b.slot(7).width, b.slot(7).height), QSize(1600, 1200));

    // A missing folder: silent, and the path stays as it was.
    b.setTempFolder(f.dir.filePath(QStringLiteral("gone")));
    // Another slot, whose path is still empty, so that a path set in spite of the failed write
    // would show.
    b.setActiveSlot(1);
    b.pictures().setSlotPicture(1, testutils::patternImage(QSize(8, 8)));
    b.pictures().saveActiveTempCopy();
    QVERIFY(b.slotFilePaths()[1].isEmpty());
    QVERIFY(f.dialogs.shown.isEmpty());
}

// Which texts count as the user's own. The default name and the program's two messages do not, or
// a slot would seem to hold words nobody wrote.
void TestBoardModel::hasSlotText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("counts");
    QTest::newRow("empty") << "" << false;
    QTest::newRow("default name") << "Text1" << false;
    // The default name has to match exactly; one space more makes it the user's text.
    QTest::newRow("name with space") << "Text1 " << true;
    QTest::newRow("hidden message") << "<a.png>は非表示、印刷はできます。" << false;
    QTest::newRow("unsupported message") << "<a.tif>はサポートしていない画像形式です。" << false;
    QTest::newRow("empty name message") << "<>はサポートしていない画像形式です。" << false;
    // The message counts as the program's only with something before its ">". In "<>は…" the
    // bracket is the second character, here it is the first, so this is taken as typed text.
    QTest::newRow("message at position 1") << ">は非表示、印刷はできます。" << true;
    QTest::newRow("ordinary text") << "旅行の写真" << true;
}

void TestBoardModel::hasSlotText()
{
    QFETCH(QString, text);
    QFETCH(bool, counts);
    platform::RecordingDialogs dialogs;
    BoardModel b(dialogs);
    b.setSlotText(0, text);
    QCOMPARE(b.hasSlotText(0), counts);
}

// The numbers just outside 0 to 7 on either side, where an index check that is off by one would
// fail.
void TestBoardModel::textStateOutsideTheBoard_data()
{
    QTest::addColumn<int>("n");
    QTest::newRow("before the first slot") << -1;
    QTest::newRow("after the last slot") << 8;
}

// The text setters have to ignore a number that is not on the board: no slot changes and no
// slotChanged signal is sent.
void TestBoardModel::textStateOutsideTheBoard()
{
    QFETCH(int, n);
    BoardFixture f;
    BoardModel &b = f.board();
    QSignalSpy changes(&b, &BoardModel::slotChanged);
    b.setTextShown(n, true);
    b.setTextEnabled(n, true);
    b.makeTextSlot(n);
    QCOMPARE(changes.count(), 0);
    // All slots are looked at, since a number pulled back to 0 or 7 would change a real slot
    // instead of being ignored.
    for (int slot = 0; slot < BoardModel::kSlotCount; ++slot)
        QVERIFY(!b.slot(slot).textShown && !b.slot(slot).textEnabled);
}

// Closing the window stores the slots' paths for the next start. The GIF and the JPEG both end up
// as .bmp copies, and it is the copies' paths that are stored, not the sources'.
void TestBoardModel::closingWritesSlotPaths()
{
    BoardFixture f;
    BoardModel &b = f.board();
    QString gif = testutils::testData(QStringLiteral("board/pattern.gif"));
    testutils::placeFile(b, gif, 0);
    QString jpg = testutils::writePicture(f.dir.path(), QStringLiteral("p.jpg"), QSize(30, 30));
    testutils::placeFile(b, jpg, 3);
    QVERIFY(f.dialogs.shown.isEmpty());
    f.window->close();
    for (int key = 1; key <= 8; ++key) {
        // The stored keys count from 1 and the slots from 0: slot 0 is key 1 with 0.bmp, and slot
        // 3 is key 4 with 3.bmp.
        const QString expected =
            key == 1 || key == 4 ? f.tempFolder() + QStringLiteral("/%1.bmp").arg(key - 1) : QString();
        // An empty slot is written too, as an empty value. Asking for the key, and reading with
        // "x" as the default, tells a stored empty path from one that was never written.
        QVERIFY(f.settings.contains(QStringLiteral("filePath"), QString::number(key)));
        QCOMPARE(f.settings.read(QStringLiteral("filePath"), QString::number(key), QStringLiteral("x")),
                 expected);
    }
}

// Supplies main with the application object that the fixture's window needs. The .moc file is
// included after it because the test class, with its Q_OBJECT, is declared in a source file and
// not in a header.
QTEST_MAIN(TestBoardModel)
#include "tst_boardmodel.moc"
