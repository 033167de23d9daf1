// Clipboard paste into the active slot, through Qt's own clipboard.

#include "movie/clipboardpaste.h"
#include "movietestutils.h"
#include "imaging/picturefile.h"

#include <QBuffer>
#include <QColorSpace>

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QMimeData>
#include <QtTest>

using movietest::MovieFixture;

// Puts text, pictures or nothing on the clipboard, pastes into the active slot of a MovieFixture's
// board, and checks the slot's view, the files in the temp folder and the dialogs shown. Most
// tests go through the window's popPaste action by way of triggerPaste; eightPastesFillTheBoard
// calls movie::pasteClipboard directly. The clipboard belongs to the whole process and outlives a
// test, so its content has to be set or cleared before the paste. A paste that lands moves the
// active slot on by one, so the tests read the slot by its number and not through activeSlot().
class TestPaste : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void textIsPastedAsText_data();
    void textIsPastedAsText();
    void pictureOnSlot7();
    void emptyClipboardChangesNothing();
    void unwritablePasteFileKeepsThePicture();
    void eightPastesFillTheBoard();
    void pictureWithProfileInSrgb_data();
    void pictureWithProfileInSrgb();
};

namespace {

// A null pointer leaves that kind of data out of the clipboard; passing both offers text and
// picture together, so the paste has to choose.
void putOnClipboard(const QString *text, const QImage *image)
{
    auto data = std::make_unique<QMimeData>();
    if (text)
        data->setText(*text);
    if (image)
        data->setImageData(*image);
    QGuiApplication::clipboard()->setMimeData(data.release()); // the clipboard takes it
}

void triggerPaste(MainWindow &window)
{
    QAction *paste = window.control<QAction>(QStringLiteral("popPaste"));
    // QVERIFY returns from this helper only. The failure is recorded, but the calling test runs on
    // and its later checks may fail as well.
    QVERIFY(paste);
    paste->trigger();
}

} // namespace

void TestPaste::textIsPastedAsText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("withPicture");
    QTest::addColumn<QString>("expected");
    QTest::newRow("one line") << QStringLiteral("はりつけた文") << false << QStringLiteral("はりつけた文");
    // The slot holds CR LF line ends: seven characters with a single LF go in and eight come out.
    QTest::newRow("lines get CR LF") << QStringLiteral("一行目\n二行目") << false
                                     << QStringLiteral("一行目\r\n二行目");
    QTest::newRow("text and picture: text wins") << QStringLiteral("文字") << true << QStringLiteral("文字");
}

void TestPaste::textIsPastedAsText()
{
    QFETCH(QString, text);
    QFETCH(bool, withPicture);
    QFETCH(QString, expected);
    MovieFixture f;
    testutils::placeFile(f.board(),
                         testutils::writePicture(f.dir.path(), QStringLiteral("p.jpg"), QSize(120, 90)),
                         2); // slot 2 holds a picture
    // Makes sure there is a picture to lose. Without it, the check after the paste that the slot
    // has none would prove nothing.
    QVERIFY(f.board().slot(2).hasPicture());
    f.board().setActiveSlot(2);

    const QImage picture = testutils::patternImage(QSize(40, 30));
    putOnClipboard(&text, withPicture ? &picture : nullptr);
    triggerPaste(*f.window);

    const SlotView &v = f.board().slot(2);
    QVERIFY(!v.hasPicture());
    QVERIFY(f.board().slotFilePath(2).isEmpty());
    QCOMPARE(v.text, expected);
    QVERIFY(v.textShown);
    QVERIFY(v.textEnabled);
    // A text paste moves on as a picture paste does, here from slot 2 to slot 3.
    QCOMPARE(f.board().activeSlot(), qint16(3));
    // The paste file is for pictures only. In the row with both kinds this also shows that the
    // picture was left alone, not saved and then covered.
    QVERIFY(!QFileInfo::exists(movie::pasteFileName(f.board(), 2)));
}

void TestPaste::pictureOnSlot7()
{
    MovieFixture f;
    // The old text starts shown and enabled, so that the paste can be seen to switch both off.
    f.board().setSlotText(7, QStringLiteral("前の文"));
    f.board().setTextShown(7, true);
    f.board().setTextEnabled(7, true);
    f.board().setActiveSlot(7);
    const QImage picture = testutils::patternImage(QSize(200, 100));
    putOnClipboard(nullptr, &picture);
    triggerPaste(*f.window);

    // The slot number has two digits in the paste file's name but one in the slot's own copy: slot
    // 7 gives _07 and 7.bmp. Both files have to exist after the paste.
    const QString pasteFile = f.tempFolder() + QStringLiteral("/VizIro3Image_07.bmp");
    const QString copy = f.tempFolder() + QStringLiteral("/7.bmp");
    QCOMPARE(movie::pasteFileName(f.board(), 7), pasteFile);
    QVERIFY(QFileInfo::exists(pasteFile));
    QVERIFY(QFileInfo::exists(copy));
    QCOMPARE(f.board().slotFilePath(7), copy);
    // A paste has no file of its own: the slot's copy names it, not the paste file.
    QCOMPARE(f.board().pictureName(7), QStringLiteral("7.bmp"));
    const SlotView &v = f.board().slot(7);
    QVERIFY(v.hasPicture());
    // 200 by 100 is enlarged eight times in both directions. This is the size in the slot's view;
    // the stored file keeps its 200 by 100 pixels, as checked below.
    QCOMPARE(QSize(v.width, v.height), QSize(1600, 800)); // fitted, proportions kept
    QVERIFY(v.stretch);
    QVERIFY(!v.textShown); // the picture is not covered by the old text
    QVERIFY(!v.textEnabled);
    const imaging::PictureLoad stored = imaging::loadPicture(copy);
    QCOMPARE(stored.naturalSize, QSize(200, 100));
    QVERIFY(testutils::imageDifference(stored.image, picture) < 2.0);
    // Slot 7 is the last one, so the active slot wraps round to 0.
    QCOMPARE(f.board().activeSlot(), qint16(0));
    QVERIFY(f.dialogs.shown.isEmpty());
}

void TestPaste::emptyClipboardChangesNothing()
{
    MovieFixture f;
    f.board().setSlotText(5, QStringLiteral("そのまま"));
    f.board().setTextShown(5, true);
    f.board().setTextEnabled(5, true);
    f.board().setActiveSlot(5);
    QGuiApplication::clipboard()->clear();
    triggerPaste(*f.window);

    const SlotView &v = f.board().slot(5);
    QCOMPARE(v.text, QStringLiteral("そのまま"));
    QVERIFY(v.textShown);
    QVERIFY(v.textEnabled);
    QVERIFY(!v.hasPicture());
    // With nothing to paste the active slot stays where it is, so the user can copy something and
    // try again on the same slot.
    QCOMPARE(f.board().activeSlot(), qint16(5));
    QCOMPARE(f.dialogs.messages().size(), 1);
    QVERIFY(f.dialogs.messages().first().contains(QStringLiteral("クリップボード")));
    QVERIFY(QDir(f.tempFolder()).isEmpty());
}

void TestPaste::unwritablePasteFileKeepsThePicture()
{
    MovieFixture f;
    f.board().setActiveSlot(1);
    // A folder in the paste file's place: it cannot be written, the copy can.
    QVERIFY(QDir().mkpath(movie::pasteFileName(f.board(), 1)));
    const QImage picture = testutils::patternImage(QSize(90, 120));
    putOnClipboard(nullptr, &picture);
    triggerPaste(*f.window);

    const SlotView &v = f.board().slot(1);
    QVERIFY(v.hasPicture());
    // 90 by 120 is enlarged ten times. The picture is fitted as usual although the paste file
    // could not be written.
    QCOMPARE(QSize(v.width, v.height), QSize(900, 1200));
    QCOMPARE(f.board().slotFilePath(1), f.board().tempCopyPath(1));
    QVERIFY(QFileInfo::exists(f.board().tempCopyPath(1)));
    // The failed paste file is reported once, by name, yet the paste counts as done: the slot
    // shows its own copy and the active slot moves on.
    QCOMPARE(f.dialogs.messages().size(), 1);
    QVERIFY(f.dialogs.messages().first().contains(QStringLiteral("VizIro3Image_01.bmp")));
    QCOMPARE(f.board().activeSlot(), qint16(2));
}

void TestPaste::eightPastesFillTheBoard()
{
    MovieFixture f;
    // Widths run from 40 to 120 in steps of 10, so a stored picture's width tells which paste it
    // came from. The last, n = 8, is 40 + 80 = 120 wide.
    for (int n = 0; n < 9; ++n) {
        const QImage picture = testutils::patternImage(QSize(40 + 10 * n, 30), QColor(20 * n, 0, 0));
        putOnClipboard(nullptr, &picture);
        // No slot is chosen in this loop. The pictures spread over the board only because a paste
        // moves the active slot on.
        movie::pasteClipboard(f.board(), *QGuiApplication::clipboard());
    }
    for (int n = 0; n < 8; ++n) {
        QCOMPARE(f.board().slotFilePath(n), f.board().tempCopyPath(n));
        QVERIFY(f.board().slot(n).hasPicture());
    }
    // The ninth went into slot 0 again.
    QCOMPARE(imaging::loadPicture(f.board().tempCopyPath(0)).naturalSize, QSize(120, 30));
    QCOMPARE(f.board().activeSlot(), qint16(1));
}

void TestPaste::pictureWithProfileInSrgb_data()
{
    QTest::addColumn<bool>("asPng"); // the clipboard offers the PNG file's bytes too
    // In this row the profile travels inside the QImage. In the next one only the PNG bytes carry
    // it, and the QImage beside them has none.
    QTest::newRow("picture with Qt's colour space") << false;
    QTest::newRow("PNG with its profile") << true;
}

void TestPaste::pictureWithProfileInSrgb()
{
    // A red picture whose profile swaps red and green shows and is kept green.
    QFETCH(bool, asPng);
    MovieFixture f;
    f.board().setActiveSlot(1);
    const QByteArray swapped = testutils::fileBytes(testutils::testData("colour/SwappedRedAndGreen.icc"));
    QImage red(120, 60, QImage::Format_RGB32);
    red.fill(Qt::red);
    auto data = std::make_unique<QMimeData>();
    if (asPng) {
        QImage tagged = red;
        // setColorSpace attaches the profile without converting pixels. The values stay pure red,
        // and only a reader that applies the profile gets green.
        tagged.setColorSpace(QColorSpace::fromIccProfile(swapped));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(tagged.save(&buffer, "PNG"));
        data->setData(QStringLiteral("image/png"), png);
        // This untagged picture would paste as red, so the row passes only if the PNG bytes are
        // preferred to it.
        data->setImageData(red); // decoded as a reader that drops the profile would
    } else {
        QImage tagged = red;
        tagged.setColorSpace(QColorSpace::fromIccProfile(swapped));
        data->setImageData(tagged);
    }
    QGuiApplication::clipboard()->setMimeData(data.release());
    triggerPaste(*f.window);

    // The margin of 3 per channel allows for rounding in the colour conversion.
    const auto green = [](QRgb c) { return qRed(c) <= 3 && qGreen(c) >= 252 && qBlue(c) <= 3; };
    const SlotView &v = f.board().slot(1);
    QVERIFY(v.hasPicture());
    // The view's picture may have another size than the source, so its middle is computed. The
    // files keep 120 by 60, with the middle at (60, 30).
    QVERIFY(green(v.picture.pixel(v.picture.width() / 2, v.picture.height() / 2)));
    const imaging::PictureLoad stored = imaging::loadPicture(f.board().slotFilePath(1));
    QVERIFY(stored.ok());
    QVERIFY(green(stored.image.pixel(60, 30)));
    // The paste file has to be converted too, not just the slot's copy.
    const imaging::PictureLoad pasted = imaging::loadPicture(movie::pasteFileName(f.board(), 1));
    QVERIFY(pasted.ok());
    QVERIFY(green(pasted.image.pixel(60, 30)));
}

QTEST_MAIN(TestPaste)
#include "tst_paste.moc"
