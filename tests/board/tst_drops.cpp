/*
 * Sends synthetic drag and drop events to the board window's slot controls and checks what the
 * slots hold afterwards: picture, file path, text, copy in the temporary folder, and messages
 * shown. Data runs from a QMimeData through the enter and drop events into the window, which
 * places it later while the event loop runs. Tests therefore deliver the drop, wait until no drops
 * are pending, and then look at the board. Each test builds its own BoardFixture, so slots,
 * recorded messages and temporary folder start fresh, and tests with a _data partner run once per
 * row.
 */
#include "board/slotwidgets.h"
#include "board/mainwindow.h"
#include "imaging/picturefile.h"
#include "platform/textfile.h"
#include "testutils.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

using testutils::BoardFixture;

namespace {

// Delivers a real drag-enter and drop of `data` to a slot control, as the window
// system does: the drop only counts after an accepted drag-enter. The window places what
// was dropped once the drop event has returned.
bool sendDrop(QWidget *target, const QMimeData &data)
{
    const QPoint at(10, 10);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // A refused enter ends the attempt here, so a false result can mean either that the drag was
    // turned away or that the drop was.
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    // Acceptance says that the window took the data, not that a slot has changed yet;
    // dropsPlaced() covers that part.
    return drop.isAccepted();
}

// Runs the event loop until the window has no waiting drops, for at most 60 seconds. Any widget of
// the window will do as the target, since just its top-level window is used. The result is false
// on a timeout or when that window is not a MainWindow.
bool dropsPlaced(QWidget *target)
{
    auto *window = qobject_cast<MainWindow *>(target->window());
    // qWaitFor processes events between its checks. A plain sleep would block the event loop in
    // which the window does the placing.
    return window && QTest::qWaitFor([window] { return !window->hasDropsWaiting(); }, 60000);
}

// A drop as above, and the wait until the window has placed it.
bool deliverDrop(QWidget *target, const QMimeData &data)
{
    // The order matters: a refused drop fails at once, without waiting for a placement.
    return sendDrop(target, data) && dropsPlaced(target);
}

// Builds drag data with one file URL per path, in the given order, which decides the slots the
// files go to. With alsoAsText the same paths are added as plain text, one per line.
std::unique_ptr<QMimeData> fileList(const QStringList &files, bool alsoAsText = false)
{
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString &f : files)
        urls << QUrl::fromLocalFile(f);
    data->setUrls(urls);
    if (alsoAsText)
        data->setText(files.join(QLatin1Char('\n')));
    return data;
}

// Writes photo0.jpg, photo1.jpg and so on, and returns their paths in that order. Hues are 30
// degrees apart so that a picture in the wrong slot shows up in a comparison: photo 9 gets hue
// 270. QColor takes hues up to 359, so count can go up to 12; a thirteenth file would ask for 360.
QStringList photos(const QString &folder, int count, QSize size = QSize(120, 90))
{
    QStringList files;
    for (int i = 0; i < count; ++i)
        files << testutils::writePicture(folder, QStringLiteral("photo%1.jpg").arg(i), size,
                                         QColor::fromHsv(i * 30, 200, 200));
    return files;
}

} // namespace

class TestDrops : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Test mode sends the standard locations to separate test folders, so a run does not touch the
    // user's own settings and data.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void threeFilesOnSlot6();
    void fiveFilesOnSlot6();
    void tenFilesOnSlot0();
    void pngOnSlot2();
    void photosByTheirUsualNames_data();
    void photosByTheirUsualNames();
    void photoNamedInLatin1();
    void movieOnSlot5_data();
    void movieOnSlot5();
    void textDropMakesTextSlot();
    void fileManagerListWithTextIsFiles();
    void dropOnShownTextBox();
    void pictureDraggedFromSlot0To4();
    void dragDataCarriesPictureAndFile();
    void wideAndRotatedPhotos();
    void phonePhotos_data();
    void phonePhotos();
    void phonePhotosDroppedTogether();
    void badInputs_data();
    void badInputs();
    void dropWithMissingTempFolder();
    void photosShowTheirProfilesColours();
    void dropsArePlacedAfterTheirEventsInOrder();
};

// Slots are numbered 0 to 7, so a drop on slot 6 has room for two files. Files 0 and 1 go to slots
// 6 and 7, and file 2 is reported as the 1 file left over.
void TestDrops::threeFilesOnSlot6()
{
    BoardFixture f;
    const QStringList files = photos(f.dir.path(), 3);
    QVERIFY(deliverDrop(f.window->pictureView(6), *fileList(files)));
    QCOMPARE(
        f.dialogs.messages(),
        QStringList{QStringLiteral("Error Information:AdjustImageFunction\n") + files[2] +
                    QStringLiteral("\nスロットが足りないので、残りの 1 個のファイルは置けませんでした。")});
    QCOMPARE(f.board().slotFilePaths()[6], f.tempFolder() + QStringLiteral("/6.bmp"));
    QCOMPARE(f.board().slotFilePaths()[7], f.tempFolder() + QStringLiteral("/7.bmp"));
    // The file without a slot must not leave a copy under the next number either.
    QVERIFY(!QFile::exists(f.tempFolder() + QStringLiteral("/8.bmp")));
    // Each slot holds its own file's picture.
    QVERIFY(testutils::imageDifference(QImage(f.tempFolder() + "/7.bmp"), QImage(files[1])) < 3);
    QVERIFY(testutils::imageDifference(f.board().slot(6).picture, QImage(files[0])) < 12);
    // No hidden leftovers beside the copies.
    QCOMPARE(QDir(f.tempFolder()).entryList(QDir::Files | QDir::Hidden),
             QStringList({QStringLiteral("6.bmp"), QStringLiteral("7.bmp")}));
}

void TestDrops::fiveFilesOnSlot6()
{
    // One message for the three files without a slot, naming the first of them.
    BoardFixture f;
    const QStringList files = photos(f.dir.path(), 5);
    QVERIFY(deliverDrop(f.window->pictureView(6), *fileList(files)));
    QCOMPARE(
        f.dialogs.messages(),
        QStringList{QStringLiteral("Error Information:AdjustImageFunction\n") + files[2] +
                    QStringLiteral("\nスロットが足りないので、残りの 3 個のファイルは置けませんでした。")});
    // Slot 7 is still filled although three more files followed; the folder listing below shows
    // that those made no copies.
    QCOMPARE(f.board().slotFilePaths()[7], f.tempFolder() + QStringLiteral("/7.bmp"));
    QCOMPARE(QDir(f.tempFolder()).entryList(QDir::Files | QDir::Hidden),
             QStringList({QStringLiteral("6.bmp"), QStringLiteral("7.bmp")}));
}

// Ten files from slot 0 fill slots 0 to 7 and leave files 8 and 9 over. Unlike the overflow from
// slot 6, this one shows no message, and the test pins that difference.
void TestDrops::tenFilesOnSlot0()
{
    BoardFixture f;
    const QStringList files = photos(f.dir.path(), 10);
    QVERIFY(deliverDrop(f.window->pictureView(0), *fileList(files)));
    QVERIFY(f.dialogs.shown.isEmpty());
    for (int n = 0; n < 8; ++n) {
        QCOMPARE(f.board().slotFilePaths()[size_t(n)], f.tempFolder() + QStringLiteral("/%1.bmp").arg(n));
        // Comparing by index proves the order as well: slot n must hold files[n], not just some
        // photo from the drop. The small allowance is there because the pictures need not match to
        // the last bit.
        QVERIFY(testutils::imageDifference(QImage(f.board().slotFilePaths()[size_t(n)]), QImage(files[n])) <
                3);
    }
    QCOMPARE(QDir(f.tempFolder()).entryList(QDir::Files | QDir::Hidden).size(), 8);
}

// A PNG is handled unlike a photo: the slot has no picture to show, its path points at the dropped
// file itself instead of a BMP copy, and its text says that the file is not displayed but can be
// printed.
void TestDrops::pngOnSlot2()
{
    BoardFixture f;
    const QString png = testutils::writePicture(f.dir.path(), QStringLiteral("Chart.png"), QSize(50, 50));
    QVERIFY(deliverDrop(f.window->pictureView(2), *fileList({png})));
    QVERIFY(!f.board().slot(2).hasPicture());
    QCOMPARE(f.board().slotFilePaths()[2], png);
    QCOMPARE(f.board().slot(2).text, QStringLiteral("<Chart.png>は非表示、印刷はできます。"));
    QVERIFY(!f.board().slot(2).textShown); // the drop hides it after the file
    QVERIFY(f.dialogs.shown.isEmpty());
}

void TestDrops::photosByTheirUsualNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("jpeg") << QStringLiteral("Holiday.jpeg");
    QTest::newRow("JPEG") << QStringLiteral("HOLIDAY.JPEG");
    QTest::newRow("jpe") << QStringLiteral("holiday.jpe");
}

// The photo is written as p.jpg and then renamed, so the contents stay the same JPEG and just the
// spelling of the name varies between rows.
void TestDrops::photosByTheirUsualNames()
{
    QFETCH(QString, name);
    BoardFixture f;
    const QString photo = testutils::writePicture(f.dir.path(), QStringLiteral("p.jpg"), QSize(120, 90));
    const QString path = f.dir.filePath(name);
    QVERIFY(QFile::rename(photo, path));
    QVERIFY(deliverDrop(f.window->pictureView(4), *fileList({path})));
    QVERIFY(f.dialogs.shown.isEmpty());
    QVERIFY(f.board().slot(4).hasPicture());
    QVERIFY(f.board().slot(4).text.isEmpty());
    QCOMPARE(f.board().slotFilePaths()[4], f.tempFolder() + QStringLiteral("/4.bmp"));
    // Slot sizes are in twips, 15 to a pixel. 120 x 90 pixels are 1800 x 1350 twips, scaled down
    // to fit 1600 x 1200 with the shape kept.
    QCOMPARE(QSize(f.board().slot(4).width, f.board().slot(4).height), QSize(1600, 1200));
}

// A file manager passes the name's bytes percent-encoded in the file URL.
void TestDrops::photoNamedInLatin1()
{
    BoardFixture f;
    const QString photo = testutils::writePicture(f.dir.path(), QStringLiteral("p.jpg"), QSize(120, 90));
    // The byte E9 is é in Latin-1 but is not valid UTF-8 when a dot follows. A QString cannot
    // carry such a name through a UTF-8 file system encoding, so the path stays a QByteArray and
    // the file is renamed with the C call instead of QFile.
    const QByteArray bytes = QFile::encodeName(f.dir.path()) + "/caf\xe9.jpg";
    QCOMPARE(::rename(QFile::encodeName(photo).constData(), bytes.constData()), 0);
    // The temporary folder cannot remove what Qt cannot spell.
    const auto removeName = qScopeGuard([&bytes] { ::unlink(bytes.constData()); });
    QMimeData data;
    // The slash is excluded from the encoding so that the path keeps its separators, while E9
    // becomes %E9. QUrl::fromLocalFile() would not do here, because it takes a QString.
    data.setUrls({QUrl::fromEncoded("file://" + bytes.toPercentEncoding("/"))});
    QVERIFY(deliverDrop(f.window->pictureView(1), data));
    QVERIFY2(f.dialogs.shown.isEmpty(), qPrintable(f.dialogs.messages().join(QLatin1Char('\n'))));
    QVERIFY(f.board().slot(1).hasPicture());
    QCOMPARE(f.board().slotFilePaths()[1], f.tempFolder() + QStringLiteral("/1.bmp"));
    // writePicture() was called without a colour, so the copy is compared with the default pattern
    // of the same size.
    QVERIFY(testutils::imageDifference(QImage(f.tempFolder() + "/1.bmp"),
                                       testutils::patternImage({120, 90})) < 3);
}

void TestDrops::movieOnSlot5_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name : {"holiday.mpg", "holiday.avi", "holiday.MP4", "holiday.m4v", "holiday.mov",
                             "holiday.mkv", "holiday.webm", "holiday.wmv"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// Dropping a movie on a slot that holds a picture hands the movie's path to the opener and makes
// the slot active and framed. The picture and its BMP copy stay in the slot.
void TestDrops::movieOnSlot5()
{
    QFETCH(QString, name);
    BoardFixture f;
    RecordingMovieOpener player;
    // The recording opener takes the place of the real one, so the test can read which paths were
    // requested.
    f.board().placement().setMovieOpener(&player);
    QString keep = photos(f.dir.path(), 1).first();
    testutils::placeFile(f.board(), keep, 5);
    const QString movie = f.dir.filePath(name);
    // The contents are plain words, so the name's ending alone has to mark the file as a movie.
    QVERIFY(platform::textfile::writeBytes(movie, "not really a movie"));
    QVERIFY(deliverDrop(f.window->pictureView(5), *fileList({movie})));
    QCOMPARE(player.requests, QStringList{movie});
    QCOMPARE(int(f.board().activeSlot()), 5);
    QCOMPARE(f.board().frameSlot(), 5);
    QVERIFY(f.board().slot(5).hasPicture());
    QCOMPARE(f.board().slotFilePaths()[5], f.tempFolder() + QStringLiteral("/5.bmp"));
}

// Dropped text replaces the picture in the slot: the picture and file path go, and the text is
// shown and can be edited.
void TestDrops::textDropMakesTextSlot()
{
    BoardFixture f;
    QString keep = photos(f.dir.path(), 1).first();
    testutils::placeFile(f.board(), keep, 1);
    QMimeData text;
    text.setText(QStringLiteral("京都にて\n2026年"));
    QVERIFY(deliverDrop(f.window->pictureView(1), text));
    const SlotView &v = f.board().slot(1);
    QVERIFY(!v.hasPicture());
    QVERIFY(f.board().slotFilePaths()[1].isEmpty());
    // The board stores line ends as CR LF although the drop had a bare LF. The text box below
    // gives the same text back with LF, so the two must not be compared directly.
    QCOMPARE(v.text, QStringLiteral("京都にて\r\n2026年"));
    QVERIFY(v.textShown);
    QVERIFY(v.textEnabled);
    // isVisibleTo() asks whether the box would appear if the window were shown, so the check does
    // not depend on the window being on screen.
    QVERIFY(f.window->textBox(1)->isVisibleTo(f.window.get()));
    QCOMPARE(f.window->textBox(1)->toPlainText(), QStringLiteral("京都にて\n2026年"));
}

// When drag data offers both URLs and text, the URLs win. Otherwise the list of paths would end up
// as a text slot.
void TestDrops::fileManagerListWithTextIsFiles()
{
    BoardFixture f;
    const QStringList files = photos(f.dir.path(), 2);
    QVERIFY(deliverDrop(f.window->pictureView(3), *fileList(files, true)));
    QCOMPARE(f.board().slotFilePaths()[3], f.tempFolder() + QStringLiteral("/3.bmp"));
    QCOMPARE(f.board().slotFilePaths()[4], f.tempFolder() + QStringLiteral("/4.bmp"));
    QVERIFY(f.board().slot(3).text.isEmpty());
}

void TestDrops::dropOnShownTextBox()
{
    BoardFixture f;
    f.window->show();
    f.board().setActiveSlot(4);
    f.board().makeActiveTextSlot();
    QTest::keyClicks(f.window->textBox(4), QStringLiteral("memo"));
    // The drop goes to the viewport because that is the child widget under the pointer in a
    // scrolling text control, and so the one that receives drag events.
    QVERIFY(deliverDrop(f.window->textBox(4)->viewport(), *fileList(photos(f.dir.path(), 1))));
    QVERIFY(f.board().slot(4).hasPicture());
    QVERIFY(!f.board().slot(4).textShown);
    QVERIFY(!f.board().slot(4).textEnabled);
    QCOMPARE(f.board().slot(4).text, QStringLiteral("memo")); // hidden, not erased
}

// Dragging between slots copies: slot 4 gets its own 4.bmp, and slot 0 keeps its picture and file.
// The drag source path set at the start must be empty again once the drop is placed.
void TestDrops::pictureDraggedFromSlot0To4()
{
    BoardFixture f;
    QString p = photos(f.dir.path(), 1, QSize(160, 120)).first();
    testutils::placeFile(f.board(), p, 0);
    // What starting the drag does before the window system takes over.
    f.board().setDragSourcePath(f.board().slotFilePaths()[0]);
    QVERIFY(deliverDrop(f.window->pictureView(4), *f.window->slotDragData(0)));
    QCOMPARE(f.board().slotFilePaths()[4], f.tempFolder() + QStringLiteral("/4.bmp"));
    QVERIFY(f.board().dragSourcePath().isEmpty());
    QCOMPARE(QSize(f.board().slot(4).width, f.board().slot(4).height), QSize(1600, 1200));
    // The limit is tighter than the 3 used against JPEG files, because here one BMP copy is made
    // from another.
    QVERIFY(testutils::imageDifference(QImage(f.tempFolder() + "/4.bmp"), QImage(f.tempFolder() + "/0.bmp")) <
            1);
    QCOMPARE(f.board().slotFilePaths()[0], f.tempFolder() + QStringLiteral("/0.bmp"));
    QVERIFY(f.board().slot(0).hasPicture());
}

void TestDrops::dragDataCarriesPictureAndFile()
{
    BoardFixture f;
    QString p = photos(f.dir.path(), 1, QSize(64, 32)).first();
    testutils::placeFile(f.board(), p, 2);
    const auto data = f.window->slotDragData(2);
    QCOMPARE(data->urls(), QList<QUrl>{QUrl::fromLocalFile(f.tempFolder() + QStringLiteral("/2.bmp"))});
    QCOMPARE(qvariant_cast<QImage>(data->imageData()).size(), QSize(64, 32));
    // An empty slot still yields a data object, but one without URLs.
    QVERIFY(!f.window->slotDragData(3)->hasUrls());
}

// Checks that the slot's fitted size and the copy's pixel size are separate things: fitting
// changes the slot, while the BMP copy keeps the upright photo's own pixels.
void TestDrops::wideAndRotatedPhotos()
{
    BoardFixture f;
    const QString wide = testutils::writePicture(f.dir.path(), QStringLiteral("wide.bmp"), QSize(400, 200));
    QVERIFY(deliverDrop(f.window->pictureView(1), *fileList({wide})));
    const SlotView &v = f.board().slot(1);
    // At 2:1 the width is the limit: 400 x 200 pixels are 6000 x 3000 twips, which shrink to 1600
    // x 800.
    QCOMPARE(QSize(v.width, v.height), QSize(1600, 800));
    using namespace boardgeometry;
    QCOMPARE(f.window->pictureView(1)->geometry(), QRect(px(slotLeft(1)), px(slotTop(1)), px(1600), px(800)));
    QCOMPARE(imaging::pictureSize(f.tempFolder() + QStringLiteral("/1.bmp")), QSize(400, 200));

    // A phone photo stored on its side (EXIF orientation 6) stands upright.
    QVERIFY(deliverDrop(f.window->pictureView(2),
                        *fileList({testutils::testData(QStringLiteral("board/portrait-exif6.jpg"))})));
    QCOMPARE(imaging::pictureSize(f.tempFolder() + QStringLiteral("/2.bmp")), QSize(30, 40));
    // Small pictures are enlarged to fit: 30 x 40 pixels are 450 x 600 twips, and the height limit
    // of 1200 doubles both sides to 900 x 1200.
    QCOMPARE(QSize(f.board().slot(2).width, f.board().slot(2).height), QSize(900, 1200));
    const QImage copy(f.tempFolder() + QStringLiteral("/2.bmp"));
    // Orientation 6 is shown by a quarter turn clockwise, which carries the stored top left corner
    // to the top right. The colour limits are loose because JPEG does not keep exact values.
    QVERIFY(qRed(copy.pixel(25, 5)) > 150 && qBlue(copy.pixel(25, 5)) < 100); // red now top right
}

void TestDrops::phonePhotos_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("viewed");   // pixels
    QTest::addColumn<QSize>("slotSize"); // twips, fitted
    // 48 x 32 fitted to a width of 1600 gives a height of 1066.67, rounded to 1067. The upright 32
    // x 48 is limited by height instead and becomes 800 x 1200.
    QTest::newRow("HEIC") << "landscape.heic" << QSize(48, 32) << QSize(1600, 1067);
    QTest::newRow("HEIC turned by its own rotation")
        << "portrait-irot.heic" << QSize(32, 48) << QSize(800, 1200);
    QTest::newRow("HEIC turned by EXIF") << "portrait-exif6.heic" << QSize(32, 48) << QSize(800, 1200);
    QTest::newRow("AVIF turned by its own rotation")
        << "portrait-irot.avif" << QSize(32, 48) << QSize(800, 1200);
    QTest::newRow("WebP") << "landscape.webp" << QSize(48, 32) << QSize(1600, 1067);
    QTest::newRow("WebP turned by EXIF") << "portrait-exif6.webp" << QSize(32, 48) << QSize(800, 1200);
}

// Phone photos are placed as JPEG photos are: a fitted picture, its 24-bit BMP copy of
// the upright photo, the photo's own name kept for the print.
void TestDrops::phonePhotos()
{
    QFETCH(QString, file);
    QFETCH(QSize, viewed);
    QFETCH(QSize, slotSize);
    BoardFixture f;
    // The upper-case name checks two things: that the ending is recognised in either case, and
    // that pictureName() gives the name back as it was spelled.
    const QString path = f.dir.filePath(file.toUpper());
    QVERIFY(QFile::copy(testutils::testData(QStringLiteral("phone/") + file), path));
    QVERIFY(deliverDrop(f.window->pictureView(3), *fileList({path})));
    QCOMPARE(f.dialogs.messages(), QStringList());
    QVERIFY(f.board().slot(3).hasPicture());
    QVERIFY(f.board().slot(3).text.isEmpty());
    const QString copyPath = f.tempFolder() + QStringLiteral("/3.bmp");
    QCOMPARE(f.board().slotFilePaths()[3], copyPath);
    QCOMPARE(f.board().pictureName(3), file.toUpper());
    QCOMPARE(QSize(f.board().slot(3).width, f.board().slot(3).height), slotSize);
    // The natural size is the unfitted one in twips, 15 per pixel: 48 x 32 pixels give 720 x 480.
    QCOMPARE(f.board().slot(3).natural, viewed * 15);
    QCOMPARE(imaging::pictureSize(copyPath), viewed);
    const QImage copy(copyPath);
    QCOMPARE(copy.depth(), 32); // as Qt reads a 24-bit BMP
    // The samples lie inside the upper quarters, at (12, 8) and (36, 8) for a 48 x 32 picture,
    // away from edges where compression mixes colours. Red on the left and green on the right
    // together rule out a missed turn, a double turn and a mirrored picture.
    const QRgb topLeft = copy.pixel(viewed.width() / 4, viewed.height() / 4);
    const QRgb topRight = copy.pixel(3 * viewed.width() / 4, viewed.height() / 4);
    QVERIFY2(qRed(topLeft) > 190 && qGreen(topLeft) < 70 && qBlue(topLeft) < 70, "red not top left");
    QVERIFY2(qGreen(topRight) > 190 && qRed(topRight) < 70 && qBlue(topRight) < 70, "green not top right");
}

// Mixes formats in one drop to show that they keep the order of the list, whatever decoder each
// needs.
void TestDrops::phonePhotosDroppedTogether()
{
    BoardFixture f;
    const QStringList names{"landscape.heic",     "portrait-irot.heic", "landscape.avif",
                            "portrait-irot.avif", "landscape.webp",     "portrait-exif6.webp"};
    QStringList files;
    for (const QString &name : names) {
        files << f.dir.filePath(name);
        QVERIFY(QFile::copy(testutils::testData(QStringLiteral("phone/") + name), files.last()));
    }
    // The JPEG goes in third, between the phone formats, which makes seven files for slots 0 to 6.
    files.insert(2, photos(f.dir.path(), 1).first());
    QVERIFY(deliverDrop(f.window->pictureView(0), *fileList(files)));
    QCOMPARE(f.dialogs.messages(), QStringList());
    for (int n = 0; n < int(files.size()); ++n) {
        QCOMPARE(f.board().slotFilePaths()[size_t(n)], f.tempFolder() + QStringLiteral("/%1.bmp").arg(n));
        QCOMPARE(f.board().pictureName(n), QFileInfo(files.at(n)).fileName());
        QVERIFY(f.board().slot(n).hasPicture());
        // The expected size follows from the file name: portrait files are 32 x 48 once upright,
        // the JPEG is 120 x 90, and the landscape files are 48 x 32.
        const QSize expected = files.at(n).contains(QLatin1String("portrait")) ? QSize(32, 48)
                               : files.at(n).contains(QLatin1String("photo"))  ? QSize(120, 90)
                                                                               : QSize(48, 32);
        QCOMPARE(imaging::pictureSize(f.board().slotFilePaths()[size_t(n)]), expected);
    }
}

// The bytes column is a small language read by badInputs(). A value starting with corpus: or data:
// names a file to copy, cut and cut+eoi ask for half of a freshly written photo, and other values
// are the file's contents as they stand. Literal contents must therefore not begin with one of
// those words.
void TestDrops::badInputs_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("zero-byte jpg") << "a.jpg" << QByteArray();
    QTest::newRow("text named jpg") << "b.jpg" << QByteArray("just some words");
    QTest::newRow("zero-byte gif") << "c.gif" << QByteArray();
    // QByteArrayLiteral keeps the zero bytes inside the literal. The QByteArray constructor used
    // for the plain texts would stop at the first one.
    QTest::newRow("truncated gif") << "d.gif" << QByteArrayLiteral("GIF89a\x10\x00\x10\x00");
    QTest::newRow("zero-byte bmp") << "e.bmp" << QByteArray();
    QTest::newRow("bomb bmp") << "f.bmp" << QByteArray("corpus:bmpsuite/b/reallybig.bmp");
    QTest::newRow("photo cut in half") << "i.jpg" << QByteArray("cut");
    // Its data ends half-way, then an end marker follows: libjpeg would fill the rest
    // with grey.
    QTest::newRow("photo cut in half, end marker after") << "j.jpg" << QByteArray("cut+eoi");
    // 11560 x 7680 pixels, turned, in 661 bytes: it took the picture fuzzer seconds to
    // decode the grey and write a 266 MB copy.
    QTest::newRow("88 megapixels in 661 bytes")
        << "k.jpg" << QByteArray("data:fuzz/picture/jpeg-88-megapixels-in-661-bytes.jpg");
    QTest::newRow("header-only jpg") << "g.jpg" << QByteArrayLiteral("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00");
    QTest::newRow("png named jpg cut") << "h.jpg" << QByteArrayLiteral("\x89PNG\r\n\x1a\n\x00\x00");
    QTest::newRow("text named heic") << "l.heic" << QByteArray("just some words");
    QTest::newRow("zero-byte avif") << "m.avif" << QByteArray();
    QTest::newRow("heic cut short") << "n.heic" << QByteArray("data:phone/truncated.heic");
    QTest::newRow("webp cut short") << "o.webp" << QByteArrayLiteral("RIFF\x40\x00\x00\x00WEBPVP8 ");
}

// Each file is dropped on a slot that already holds a good photo. A failure must give exactly one
// message and leave the slot's path, the bytes of its copy and the folder's file count as they
// were.
void TestDrops::badInputs()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    BoardFixture f;
    QString good = photos(f.dir.path(), 1).first();
    testutils::placeFile(f.board(), good, 0);
    const QString path = f.dir.filePath(name);
    if (bytes.startsWith("corpus:")) {
        // mid(7) removes the prefix corpus: and, in the next branch, mid(5) removes data: to leave
        // the relative path.
        QVERIFY(QFile::copy(testutils::corpus(QString::fromLatin1(bytes.mid(7))), path));
    } else if (bytes.startsWith("data:")) {
        QVERIFY(QFile::copy(testutils::testData(QString::fromLatin1(bytes.mid(5))), path));
    } else if (bytes.startsWith("cut")) {
        QFile whole(testutils::writePicture(f.dir.path(), QStringLiteral("whole.jpg"), QSize(640, 480)));
        QVERIFY(whole.open(QIODevice::ReadOnly));
        const QByteArray half = whole.readAll().left(whole.size() / 2);
        // FF D9 is JPEG's end marker. With it the shortened file ends as a complete one does, so
        // looking at the last bytes is not enough to notice the missing data.
        QVERIFY(platform::textfile::writeBytes(path, bytes == "cut+eoi" ? half + "\xFF\xD9" : half));
    } else {
        QVERIFY(platform::textfile::writeBytes(path, bytes));
    }
    // Read before the drop, so that the comparison at the end notices even a copy that was
    // rewritten under the same name.
    const QByteArray before = [&] {
        QFile c(f.tempFolder() + QStringLiteral("/0.bmp"));
        return c.open(QIODevice::ReadOnly) ? c.readAll() : QByteArray();
    }();

    QVERIFY(deliverDrop(f.window->pictureView(0), *fileList({path})));
    // The program's message, then the file and why it cannot be placed.
    QCOMPARE(f.dialogs.messages().size(), 1);
    const QStringList lines = f.dialogs.messages().first().split(QLatin1Char('\n'));
    // QVERIFY2 leaves the test on failure, which keeps the at() calls below within the list.
    QVERIFY2(lines.size() == 3, qPrintable(f.dialogs.messages().first()));
    QCOMPARE(lines.at(0), QStringLiteral("Error Information:AdjustImageFunction"));
    QCOMPARE(lines.at(1), path);
    QVERIFY(lines.at(2).startsWith(QStringLiteral("画像")));
    QCOMPARE(f.board().slotFilePaths()[0], f.tempFolder() + QStringLiteral("/0.bmp"));
    QFile copy(f.tempFolder() + QStringLiteral("/0.bmp"));
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), before);
    // The good photo's copy is the single file, so the failed attempt left no partial or hidden
    // one behind.
    QCOMPARE(QDir(f.tempFolder()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// The temporary folder is set to one that does not exist, so neither copy can be saved. Each file
// gets its own message naming the copy path, and slot 0 still shows its picture, but without a
// file path and with stretch off.
void TestDrops::dropWithMissingTempFolder()
{
    BoardFixture f;
    f.board().setTempFolder(f.dir.filePath(QStringLiteral("gone")));
    const QStringList files = photos(f.dir.path(), 2);
    QVERIFY(deliverDrop(f.window->pictureView(0), *fileList(files)));
    QCOMPARE(f.dialogs.messages().size(), 2);
    // Sections 0 to 1 are the first two lines of the message; a reason that follows them is left
    // unchecked.
    for (int n = 0; n < 2; ++n)
        QCOMPARE(f.dialogs.messages().at(n).section(QLatin1Char('\n'), 0, 1),
                 QStringLiteral("Error TempSaveImage\n") + f.board().tempCopyPath(n));
    QVERIFY(f.board().slotFilePaths()[0].isEmpty());
    QVERIFY(f.board().slot(0).hasPicture());
    QVERIFY(!f.board().slot(0).stretch);
}

void TestDrops::photosShowTheirProfilesColours()
{
    // A red photo whose profile swaps red and green, turned and not, beside one without
    // a profile: the slots and their copies show green, red and green.
    BoardFixture f;
    // The files are written as ready-made bytes because the embedded profile and the EXIF
    // orientation are what is being tested.
    const QByteArray swapped = testutils::redJpegWithSwappedProfile(QSize(120, 90));
    const QList<QByteArray> contents{swapped, testutils::redJpeg(QSize(120, 90)),
                                     testutils::withExifOrientation(swapped, 6)};
    QStringList files;
    for (int i = 0; i < contents.size(); ++i) {
        QFile file(f.dir.filePath(QStringLiteral("photo%1.jpg").arg(i)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents[i]);
        files << file.fileName();
    }
    QVERIFY(deliverDrop(f.window->pictureView(0), *fileList(files)));
    QVERIFY(f.dialogs.shown.isEmpty());
    // In file order: swapped profile, no profile, swapped profile with a turn. The stored red
    // shows as green wherever the profile applies.
    const QList<QRgb> shown{qRgb(0, 255, 0), qRgb(254, 0, 0), qRgb(0, 255, 0)};
    // Three steps per channel are allowed for the rounding in JPEG and colour conversion, far less
    // than the gap between red and green.
    const auto near = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) <= 3 && std::abs(qGreen(a) - qGreen(b)) <= 3 &&
               std::abs(qBlue(a) - qBlue(b)) <= 3;
    };
    for (int n = 0; n < 3; ++n) {
        // The centre pixel stays in the middle when the photo is turned, so one sample position
        // serves all three. The slot's picture and the saved copy are both read, since either
        // could miss the conversion.
        const QImage slot = f.board().slot(n).picture;
        const QImage copy(f.board().slotFilePaths()[size_t(n)]);
        QVERIFY2(near(slot.pixel(slot.width() / 2, slot.height() / 2), shown[n]),
                 qPrintable(QString::number(n)));
        QVERIFY2(near(copy.pixel(copy.width() / 2, copy.height() / 2), shown[n]),
                 qPrintable(QString::number(n)));
    }
}

// Generates main() with the application object that widgets need. It may stand before the last
// test's body because the class is already declared in full.
QTEST_MAIN(TestDrops)
void TestDrops::dropsArePlacedAfterTheirEventsInOrder()
{
    // The drop event returns before any picture is decoded; the window system's data
    // is gone by the time the files are placed, and a second drop waits for the first.
    BoardFixture f;
    const QStringList first = photos(f.dir.path(), 3);
    QStringList second;
    for (int i = 0; i < 3; ++i)
        second << testutils::writePicture(f.dir.path(), QStringLiteral("second%1.png").arg(i), {90, 120},
                                          QColor::fromHsv(200 + i * 40, 200, 200));
    {
        // The inner block destroys the drag data before the event loop runs again, so a window
        // that kept a pointer to it instead of the paths would fail here.
        const auto data = fileList(first);
        QVERIFY(sendDrop(f.window->pictureView(6), *data));
    }
    // No events have been processed since the drop, so the files must still be waiting and slot 6
    // still empty.
    QVERIFY(f.window->hasDropsWaiting());
    QVERIFY(!f.board().slot(6).hasPicture());
    QVERIFY(f.dialogs.shown.isEmpty());
    {
        // Slot 7 is wanted by both drops: first[1] is placed there, then second[0] replaces it.
        // That leaves one file over from the first drop and two from the second.
        const auto data = fileList(second);
        QVERIFY(sendDrop(f.window->pictureView(7), *data));
    }
    QVERIFY(dropsPlaced(f.window->pictureView(0)));
    const QString noSlot =
        QStringLiteral("\nスロットが足りないので、残りの %1 個のファイルは置けませんでした。");
    // The order of the two messages shows that the first drop was finished before the second
    // began.
    QCOMPARE(
        f.dialogs.messages(),
        QStringList({QStringLiteral("Error Information:AdjustImageFunction\n") + first[2] + noSlot.arg(1),
                     QStringLiteral("Error Information:AdjustImageFunction\n") + second[1] + noSlot.arg(2)}));
    QVERIFY(testutils::imageDifference(QImage(f.tempFolder() + "/6.bmp"), QImage(first[0])) < 3);
    QCOMPARE(f.board().slotFilePaths()[7], second[0]); // pictures other than photos stay where they are
}

#include "tst_drops.moc"
