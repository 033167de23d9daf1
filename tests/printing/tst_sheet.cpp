// The embedded sheet engine: addresses, refusals, shapes and the page renderer.
#include "testutils.h"

#include "imaging/picturefile.h"
#include "printing/sheet/sheet.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

using sheet::Engine;
using sheet::Range;

namespace {

/// Page 1 drawn at `dpi` into an image, as the printer would get it.
QImage renderImage(const sheet::Worksheet &ws, double dpi, bool *ok = nullptr, QString *error = nullptr)
{
    // Paper sizes are in points, 72 to the inch, so dpi / 72 is pixels per point: at 36 dpi a 180
    // point picture covers 90 pixels.
    const QSizeF paper = sheet::paperPoints(ws.pageSetup());
    QImage image((paper * dpi / 72).toSize(), QImage::Format_RGB32);
    // A new QImage holds undefined pixels; inked() counts anything not white, so the paper has to
    // be white before drawing.
    image.fill(Qt::white);
    QPainter painter(&image);
    // With the painter scaled, the renderer works in points, while dpi goes along separately to
    // tell it the real resolution.
    painter.scale(dpi / 72, dpi / 72);
    const bool drawn = sheet::renderPage(ws, painter, paper, dpi, error);
    if (ok)
        *ok = drawn;
    // The image comes back even when drawing failed, so a caller that cares has to pass `ok` and
    // check it.
    return image;
}

/// Whether any pixel in the rectangle (points) is not white.
bool inked(const QImage &image, QRectF points, double dpi)
{
    // Clipping to the image keeps pixel() within bounds. A rectangle wholly off the image becomes
    // empty, the loops do not run and the answer is false.
    const QRect r =
        QRectF(points.topLeft() * dpi / 72, points.size() * dpi / 72).toRect().intersected(image.rect());
    // QRect's right() and bottom() are the last pixels inside the rectangle, hence <= in both
    // loops.
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (image.pixel(x, y) != qRgb(255, 255, 255))
                return true;
    return false;
}

} // namespace

// Drives the engine as a caller would: make a sheet, set widths, formats and page setup, select a
// cell, insert a picture there, then either render page 1 into an image and look at its pixels or
// print to a PDF file. Each test builds its own Engine, so no sheet state passes between them. Qt
// Test runs each slot once per row of the slot with the same name plus _data, and tests compare
// errors as well as results, because a refusal must leave a reason in lastError().
class TestSheet : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the other slots and points QStandardPaths at test locations, so the tests
    // do not touch the user's own settings and data.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void addresses_data();
    void addresses();
    void refusals_data();
    void refusals();
    void columnWidthUnit_data();
    void columnWidthUnit();
    void lockedAspectRatio();
    void corpusPictures_data();
    void corpusPictures();
    void textAndClipping();
    void onlyShownPicturesAreRead();
    void failedPdfKeepsTheOldFile();
    void pdfOnAFullDiskFails_data();
    void pdfOnAFullDiskFails();
    void textMappings_data();
    void textMappings();
    void largeCopiesPrintAsTheyLook();
};

void TestSheet::addresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("valid");
    // Rows first, then columns: C8 is row 8, column 3. Invalid addresses leave the list empty
    // because it is not compared for them.
    QTest::addColumn<QList<int>>("box"); // top, left, bottom, right
    QTest::newRow("cell") << "C8" << true << QList<int>{8, 3, 8, 3};
    QTest::newRow("absolute area") << "$A$1:$C$9" << true << QList<int>{1, 1, 9, 3};
    // An address without row numbers covers the full height of the sheet, just as one without
    // letters, below, covers its full width.
    QTest::newRow("columns") << "B:B" << true << QList<int>{1, 2, Range::kMaxRows, 2};
    QTest::newRow("rows") << "9:9" << true << QList<int>{9, 1, 9, Range::kMaxColumns};
    // The corners may come in either order; parsing sorts them, so top <= bottom and left <= right
    // hold in the result.
    QTest::newRow("reversed") << "C9:A1" << true << QList<int>{1, 1, 9, 3};
    QTest::newRow("empty") << "" << false << QList<int>{};
    QTest::newRow("mixed ends") << "A1:B" << false << QList<int>{};
    QTest::newRow("row zero") << "A0" << false << QList<int>{};
    // XFE is column 24 * 676 + 6 * 26 + 5 = 16385.
    QTest::newRow("beyond the last column") << "XFE1" << false << QList<int>{};
    QTest::newRow("three parts") << "A1:B2:C3" << false << QList<int>{};
    QTest::newRow("junk") << "A1;DROP" << false << QList<int>{};
}

void TestSheet::addresses()
{
    QFETCH(QString, address);
    QFETCH(bool, valid);
    QFETCH(QList<int>, box);
    const auto r = Range::parse(address);
    QCOMPARE(bool(r), valid);
    if (r)
        QCOMPARE((QList<int>{r->top, r->left, r->bottom, r->right}), box);
}

void TestSheet::refusals_data()
{
    // The first word picks the engine call in refusals() and the rest is its argument, so a new
    // kind of operation also needs a branch there.
    QTest::addColumn<QString>("operation");
    QTest::newRow("zoom 9") << "zoom 9";
    QTest::newRow("zoom 401") << "zoom 401";
    // Refused for its fraction, not its size: the argument is read as a double so that .5 reaches
    // the engine instead of being lost on the way.
    QTest::newRow("zoom fraction") << "zoom 100.5";
    QTest::newRow("orientation 0") << "orientation 0";
    QTest::newRow("paper 8") << "paper 8";
    QTest::newRow("column width 256") << "width 256";
    QTest::newRow("row height 410") << "height 410";
    QTest::newRow("merge") << "merge";
    QTest::newRow("picture not a picture") << "insert text";
    QTest::newRow("picture missing") << "insert missing";
    QTest::newRow("shape without a picture") << "shape";
    QTest::newRow("unknown printer") << "print Nowhere on Nowhere";
    QTest::newRow("printer without port") << "print Nowhere";
    // A print target reads "printer on port"; for the PDF printer the port is the path of the file
    // to write.
    QTest::newRow("PDF into a missing folder") << "print PDFファイル on /no/such/folder/x.pdf";
    QTest::newRow("after quit") << "quit twice";
}

void TestSheet::refusals()
{
    QFETCH(QString, operation);
    QTemporaryDir dir;
    // The name ends in .bmp but the content is text, so the refusal has to come from reading the
    // file, not from its extension.
    QFile text(dir.filePath(QStringLiteral("note.bmp")));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("not a picture at all");
    text.close();
    Engine app;
    QVERIFY(app.newSheet());
    // Everything after the first space: "print Nowhere on Nowhere" gives "Nowhere on Nowhere", and
    // "merge" gives an empty string.
    const QString arg = operation.section(QLatin1Char(' '), 1);
    // Starts as true so that an operation matching no branch fails the test rather than passing as
    // a refusal.
    bool ok = true;
    if (operation.startsWith(QLatin1String("zoom")))
        ok = app.setPageSetup(sheet::PageProperty::Zoom, arg.toDouble());
    else if (operation.startsWith(QLatin1String("orientation")))
        ok = app.setPageSetup(sheet::PageProperty::Orientation, arg.toInt());
    else if (operation.startsWith(QLatin1String("paper")))
        ok = app.setPageSetup(sheet::PageProperty::PaperSize, arg.toInt());
    else if (operation.startsWith(QLatin1String("width")))
        ok = app.setColumnWidth(QStringLiteral("A:A"), arg.toDouble());
    else if (operation.startsWith(QLatin1String("height")))
        ok = app.setRowHeight(QStringLiteral("1:1"), arg.toDouble());
    else if (operation == QLatin1String("merge"))
        ok = app.setFormat(Range::all(), sheet::CellFormat{.mergeCells = true});
    else if (operation == QLatin1String("insert text"))
        ok = app.insertPicture(text.fileName());
    else if (operation == QLatin1String("insert missing"))
        ok = app.insertPicture(dir.filePath(QStringLiteral("gone.bmp")));
    else if (operation == QLatin1String("shape"))
        ok = app.setPictureWidth(100);
    else if (operation.startsWith(QLatin1String("print")))
        ok = app.print(1, 1, 1, arg);
    else if (operation == QLatin1String("quit twice"))
        ok = app.close() && app.close();
    QVERIFY(!ok);
    QVERIFY(!app.lastError().isEmpty());
    // The refusal is explained in Japanese.
    const QString reason = app.lastError();
    // Kana and kanji lie above U+3000, while Latin text and paths lie below it. One such character
    // is enough, since a reason may also quote a file name.
    QVERIFY2(std::any_of(reason.begin(), reason.end(), [](QChar c) { return c.unicode() > 0x3000; }),
             qPrintable(reason));
    QVERIFY(!QFileInfo::exists(QStringLiteral("/no/such/folder/x.pdf")));
}

void TestSheet::columnWidthUnit_data()
{
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("points");
    // One digit of ＭＳ Ｐゴシック 11 point is 8 pixels; a column adds 5 pixels; 0.75 point a pixel.
    QTest::newRow("wide column") << 29.0 << 177.75;
    // 60 * 8 + 5 = 485 pixels, and 485 * 0.75 = 363.75 points.
    QTest::newRow("large layouts' column") << 60.0 << 363.75;
    QTest::newRow("gutter of layouts 8 and 9") << 3.0 << 21.75;
    QTest::newRow("gutter of layouts 1, 2 and 4") << 1.0 << 9.75;
    QTest::newRow("new column") << sheet::kStandardColumnWidth << 54.0; // 72 pixels
    // Zero is a special case: the formula alone would still give the 5 extra pixels, 3.75 points.
    QTest::newRow("hidden") << 0.0 << 0.0;
}

void TestSheet::columnWidthUnit()
{
    QFETCH(double, width);
    QFETCH(double, points);
    QCOMPARE(sheet::Worksheet::columnPoints(width), points);
    // Column B at that width moves column C's left edge by as much.
    Engine app;
    QVERIFY(app.newSheet());
    // For the standard width nothing is set, so that row checks what a new sheet starts with.
    if (width != sheet::kStandardColumnWidth)
        QVERIFY(app.setColumnWidth(QStringLiteral("B:B"), width));
    const sheet::Worksheet &ws = *app.sheet();
    QCOMPARE(ws.columnLeft(3) - ws.columnLeft(2), points);
}

void TestSheet::lockedAspectRatio()
{
    QTemporaryDir dir;
    // At 96 dpi a pixel is 0.75 point, so 800 x 400 pixels make the 600 x 300 points expected
    // below.
    const QString file = testutils::writePicture(dir.path(), QStringLiteral("p.jpg"), {800, 400});
    Engine app;
    QVERIFY(app.newSheet());
    // Column A and row 1 get sizes of their own so that the position of B2 shows whether they are
    // counted.
    QVERIFY(app.setColumnWidth(QStringLiteral("A:A"), 29));
    QVERIFY(app.setRowHeight(QStringLiteral("1:1"), 20));
    QVERIFY(app.select(*Range::parse(QStringLiteral("B2"))));
    QVERIFY(app.insertPicture(file));
    QVERIFY(app.selectInsertedPicture());
    // A reference to the engine's own picture, so the size changes below are seen through it
    // without fetching it again.
    const sheet::Picture &p = app.sheet()->pictures().front();
    // At its natural size (96 dpi), at the selected cell's top-left corner.
    QCOMPARE(p.width, 600.0);
    QCOMPARE(p.height, 300.0);
    QCOMPARE(p.left, sheet::Worksheet::columnPoints(29));
    QCOMPARE(p.left, 177.75);
    QCOMPARE(p.top, 20.0);
    QVERIFY(app.setPictureWidth(300)); // unlocked: the height stays
    QCOMPARE(p.height, 300.0);
    // Locking keeps the ratio the picture has now, not that of the file: it was stretched to 300 x
    // 300, so width 150 gives height 150 and height 75 gives width 75.
    QVERIFY(app.setLockAspectRatio(true));
    QVERIFY(app.setPictureWidth(150));
    QCOMPARE(p.height, 150.0);
    QVERIFY(app.setPictureHeight(75));
    QCOMPARE(p.width, 75.0);
    QCOMPARE(app.pictureHeight(), std::optional(75.0));
    // A failed insertion leaves nothing to select: the earlier picture is not taken instead.
    QVERIFY(!app.insertPicture(dir.filePath(QStringLiteral("none.jpg"))));
    QVERIFY(!app.selectInsertedPicture());
}

void TestSheet::corpusPictures_data()
{
    QTest::addColumn<QString>("file");
    // Only files from "g" must insert and print; those from "q" and "b" may be refused, provided a
    // reason is given.
    for (const char *folder : {"g", "q", "b"}) {
        const QDir dir(testutils::corpus(QStringLiteral("bmpsuite/%1").arg(QLatin1String(folder))));
        for (const QString &name : dir.entryList({QStringLiteral("*.bmp")}, QDir::Files))
            QTest::newRow(qPrintable(QStringLiteral("%1/%2").arg(QLatin1String(folder), name)))
                << dir.filePath(name);
    }
}

void TestSheet::corpusPictures()
{
    QFETCH(QString, file);
    // Whatever the file holds, a picture is either placed and drawn or refused with a
    // reason; nothing crashes and a good file always prints.
    Engine app;
    QVERIFY(app.newSheet());
    QVERIFY(app.select(Range::cell(1, 1)));
    const bool inserted = app.insertPicture(file);
    const bool good = file.contains(QStringLiteral("/g/"));
    if (good)
        QVERIFY2(inserted, qPrintable(app.lastError()));
    if (!inserted) {
        QVERIFY(!app.lastError().isEmpty());
        return;
    }
    QVERIFY(app.selectInsertedPicture());
    QVERIFY(app.setLockAspectRatio(true));
    // With the ratio locked the height follows, so files of very different pixel sizes all get the
    // same known width on the page.
    QVERIFY(app.setPictureWidth(180));
    bool ok = false;
    QString error;
    const QImage page = renderImage(*app.sheet(), 36, &ok, &error);
    if (good) {
        QVERIFY2(ok, qPrintable(error));
        // Cell A1 starts at the page margins, 50.4 points from the left and 54 from the top, so
        // the picture must leave ink there.
        QVERIFY(inked(page, QRectF(50.4, 54, 180, 50), 36));
    } else if (!ok) {
        // Insertion can succeed and drawing still fail, as the file is read again for the page;
        // the error then has to name the file.
        QVERIFY(error.contains(QFileInfo(file).fileName()));
    }
}

void TestSheet::textAndClipping()
{
    Engine app;
    QVERIFY(app.newSheet());
    QVERIFY(app.setColumnWidth(QStringLiteral("A:A"), 20)); // 123.75 points
    QVERIFY(app.setRowHeight(QStringLiteral("1:1"), 100));
    QVERIFY(app.setFormat(Range::all(),
                          sheet::CellFormat{.vertical = sheet::VerticalAlignment::Top, .wrapText = true}));
    QVERIFY(app.setValue(Range::cell(1, 1), QStringLiteral("ながいながい文章が折り返してセルの中に収まる")));
    // Column 30 is AD, 26 + 4.
    QVERIFY(app.setValue(Range::cell(1, 30), QStringLiteral("遠くのセル")));
    // The print area takes in AD, so only the page break can keep that cell off page 1.
    QVERIFY(app.setPageSetup(sheet::PageProperty::PrintArea, QStringLiteral("$A$1:$AD$1")));
    // At 72 dpi one point is one pixel, so the rectangles below are pixel positions too.
    const double dpi = 72;
    const QImage page = renderImage(*app.sheet(), dpi);
    const double left = 50.4, top = 54;
    QVERIFY(inked(page, QRectF(left, top, 123, 14), dpi));         // first line at the top
    QVERIFY(inked(page, QRectF(left, top + 14, 123, 14), dpi));    // wrapped onto a second line
    // The column ends at 123.75 points; starting at 127 leaves room for smoothed glyph edges.
    QVERIFY(!inked(page, QRectF(left + 127, top, 300, 100), dpi)); // nothing spills to the right
    // The row is 100 points high, so bottom-aligned text would leave ink in these last 40 points.
    QVERIFY(!inked(page, QRectF(left, top + 60, 123, 40), dpi));   // top aligned
    // Column AD lies beyond page 1 and is not printed; no gridlines are drawn.
    QVERIFY(!inked(page, QRectF(0, 0, page.width(), page.height()).adjusted(0, top + 101, 0, 0), dpi));
}

void TestSheet::onlyShownPicturesAreRead()
{
    QTemporaryDir dir;
    const QString near = testutils::writePicture(dir.path(), QStringLiteral("near.bmp"), {200, 100});
    const QString far = testutils::writePicture(dir.path(), QStringLiteral("far.bmp"), {200, 100});
    Engine app;
    QVERIFY(app.newSheet());
    QVERIFY(app.setPageSetup(sheet::PageProperty::PrintArea, QStringLiteral("$A$1:$Z$300")));
    QVERIFY(app.select(Range::cell(2, 1)));
    QVERIFY(app.insertPicture(near));
    // At 13.5 points a row, the 249 rows above put this picture 3361.5 points down the sheet.
    QVERIFY(app.select(Range::cell(250, 1)));
    QVERIFY(app.insertPicture(far));
    // Removed only after insertion, which needs the file; from here on, any attempt to open it
    // while drawing would fail.
    QVERIFY(QFile::remove(far));
    bool ok = false;
    QString error;
    const QImage page = renderImage(*app.sheet(), 36, &ok, &error);
    QVERIFY2(ok, qPrintable(error)); // the far picture lies beyond page 1 and is never opened
    // Row 2 starts one 13.5 point row below the top margin, and 200 x 100 pixels at 96 dpi are 150
    // x 75 points.
    QVERIFY(inked(page, QRectF(50.4, 54 + 13.5, 150, 75), 36));
    // The same sheet has just printed, so a failure now shows that a picture on the page is read
    // from its file at each rendering.
    QVERIFY(QFile::remove(near));
    renderImage(*app.sheet(), 36, &ok, &error);
    QVERIFY(!ok);
    QVERIFY(error.contains(QStringLiteral("near.bmp")));
}

void TestSheet::failedPdfKeepsTheOldFile()
{
    QTemporaryDir dir;
    const QString picture = testutils::writePicture(dir.path(), QStringLiteral("p.bmp"), {200, 100});
    const QString pdf = dir.filePath(QStringLiteral("board.pdf"));
    QFile old(pdf);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("the user's earlier print");
    old.close();
    Engine app;
    QVERIFY(app.newSheet());
    QVERIFY(app.select(Range::cell(2, 1)));
    QVERIFY(app.insertPicture(picture));
    QVERIFY(QFile::remove(picture)); // gone by the time the page is drawn
    QVERIFY(!app.print(1, 1, 1, QStringLiteral("PDFファイル on ") + pdf));
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("the user's earlier print"));
    old.close();
    // Hidden files are listed too, so a temporary file left behind by the failed print would show
    // up.
    const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(left, QStringList{QStringLiteral("board.pdf")});

    // The picture returns under the same path, so the same engine and sheet can print without
    // inserting it again.
    testutils::writePicture(dir.path(), QStringLiteral("p.bmp"), {200, 100});
    QVERIFY2(app.print(1, 1, 1, QStringLiteral("PDFファイル on ") + pdf), qPrintable(app.lastError()));
    QVERIFY(old.open(QIODevice::ReadOnly));
    QVERIFY(old.readAll().startsWith("%PDF"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList({QStringLiteral("board.pdf"), QStringLiteral("p.bmp")}));
}

void TestSheet::pdfOnAFullDiskFails_data()
{
    QTest::addColumn<bool>("device");
    QTest::newRow("200 KB file system") << false;
    QTest::newRow("device that takes nothing") << true;
}

void TestSheet::pdfOnAFullDiskFails()
{
    QFETCH(bool, device);
    // Where the full disk or device cannot be set up, notReady() holds the reason and the test is
    // skipped, not failed.
    const testutils::FullPdfTarget target(device);
    if (!target.notReady().isEmpty())
        QSKIP(qPrintable(target.notReady()));
    QTemporaryDir pictures;
    // Random pixels: the PDF of this page is far larger than the small disk.
    const QString noise =
        testutils::writeNoisePicture(pictures.path(), QStringLiteral("noise.bmp"), {800, 600});
    Engine app;
    QVERIFY(app.newSheet());
    QVERIFY(app.select(Range::cell(2, 1)));
    QVERIFY(app.insertPicture(noise));
    QVERIFY(!app.print(1, 1, 1, QStringLiteral("PDFファイル on ") + target.path()));
    // The message must give both the target and the system's own text for a full disk. strerror()
    // answers in the locale's encoding, hence fromLocal8Bit.
    QVERIFY2(app.lastError().contains(target.path()) &&
                 app.lastError().contains(QString::fromLocal8Bit(strerror(ENOSPC))),
             qPrintable(app.lastError()));
    if (device) {
        // A print that renamed a finished file over its target would have turned the device into
        // an ordinary file.
        QVERIFY(std::filesystem::is_character_file("/dev/full"));
        return;
    }
    QVERIFY(target.keptTheEarlierPrint());
    // A page that fits the disk replaces the old file.
    const QString small = testutils::writePicture(pictures.path(), QStringLiteral("small.bmp"), {40, 30});
    // A fresh engine, so that the large noise picture is not on this page.
    Engine fits;
    QVERIFY(fits.newSheet());
    QVERIFY(fits.insertPicture(small));
    QVERIFY2(fits.print(1, 1, 1, QStringLiteral("PDFファイル on ") + target.path()),
             qPrintable(fits.lastError()));
    QFile replaced(target.path());
    QVERIFY(replaced.open(QIODevice::ReadOnly));
    QVERIFY(replaced.readAll().startsWith("%PDF"));
}

void TestSheet::textMappings_data()
{
    QTest::addColumn<QByteArray>("mapping");
    QTest::addColumn<QByteArray>("mended");
    QTest::addColumn<QString>("written"); // characters drawn with the glyphs named by…
    QTest::addColumn<QString>("named");   // …the characters that the mapping gives
    // Kangxi radicals read as the ideographs they share their glyphs with: 月 日 人.
    QTest::newRow("array") << QByteArray("2 beginbfrange\n<0000> <0000> <0000>\n"
                                         "<0001> <0004> [<0061> <2F49> <2f47> <0009> ]\nendbfrange")
                           << QByteArray("2 beginbfrange\n<0000> <0000> <0000>\n"
                                         "<0001> <0004> [<0061> <6708> <65E5> <0020> ]\nendbfrange")
                           << QStringLiteral("月日 人") << QStringLiteral("⽉⽇\t⼈");
    // A range whose first and last codes are equal maps one character, so its target can be
    // replaced safely.
    QTest::newRow("single") << QByteArray("1 beginbfrange\n<0005> <0005> <2F08>\nendbfrange")
                            << QByteArray("1 beginbfrange\n<0005> <0005> <4EBA>\nendbfrange")
                            << QStringLiteral("人") << QStringLiteral("⼈");
    // The target here is only the start of a run: 0005 gives 2F08 and 0006 gives 2F09. Writing
    // 4EBA would also turn the second into 4EBB.
    QTest::newRow("run of several is left alone")
        << QByteArray("1 beginbfrange\n<0005> <0006> <2F08>\nendbfrange")
        << QByteArray("1 beginbfrange\n<0005> <0006> <2F08>\nendbfrange") << QStringLiteral("人")
        << QStringLiteral("⼈");
    // In each pair only the second value is text. The <2F49> that opens the second pair is a
    // character code and stays, though it looks like the radical.
    QTest::newRow("characters") << QByteArray("2 beginbfchar\n<0003> <2F49>\n<2F49> <0031>\nendbfchar")
                                << QByteArray("2 beginbfchar\n<0003> <6708>\n<2F49> <0031>\nendbfchar")
                                << QStringLiteral("月") << QStringLiteral("⽉");
    // The same digits outside a beginbfchar block belong to something else in the file and must
    // not change.
    QTest::newRow("ideographs and other streams stay")
        << QByteArray("<2F49> beginbfchar\n<0001> <6708>\nendbfchar <2F49>")
        << QByteArray("<2F49> beginbfchar\n<0001> <6708>\nendbfchar <2F49>") << QStringLiteral("月")
        << QStringLiteral("⽉");
    QTest::newRow("radical supplement") << QByteArray("1 beginbfrange\n<0005> <0005> <2ED1>\nendbfrange")
                                        << QByteArray("1 beginbfrange\n<0005> <0005> <9577>\nendbfrange")
                                        << QStringLiteral("長") << QStringLiteral("⻑");
    // Only what was drawn is renamed: a radical that was written reads as the radical.
    QTest::newRow("written radical stays")
        << QByteArray("1 beginbfrange\n<0005> <0005> <2ED1>\nendbfrange")
        << QByteArray("1 beginbfrange\n<0005> <0005> <2ED1>\nendbfrange") << QString() << QString();
    // U+2F800 needs two UTF-16 units, D87E DC00, so it would take eight digits where the mapping
    // has four.
    QTest::newRow("beyond the basic plane is left alone")
        << QByteArray("1 beginbfrange\n<0005> <0005> <4E3D>\nendbfrange")
        << QByteArray("1 beginbfrange\n<0005> <0005> <4E3D>\nendbfrange") << QStringLiteral("\U0002F800")
        << QStringLiteral("丽");
}

void TestSheet::textMappings()
{
    QFETCH(QByteArray, mapping);
    QFETCH(QByteArray, mended);
    QFETCH(QString, written);
    QFETCH(QString, named);
    std::map<char32_t, char32_t> renames;
    // UCS-4 gives one entry per character even beyond the basic plane, so the two strings pair up
    // by position.
    const QList<uint> from = named.toUcs4();
    const QList<uint> to = written.toUcs4();
    for (qsizetype i = 0; i < from.size() && i < to.size(); ++i)
        renames.emplace(from[i], to[i]);
    QByteArray pdf = mapping;
    sheet::mendTextMappings(pdf, renames);
    QCOMPARE(pdf, mended);
    // The length must not change: a PDF's cross-reference table stores byte offsets, which would
    // no longer point at their objects.
    QCOMPARE(pdf.size(), mapping.size());
}

QTEST_MAIN(TestSheet)
void TestSheet::largeCopiesPrintAsTheyLook()
{
    // BMP copies far larger than their printed size, as the board's copies of camera
    // photos are, each with its own colours: every one prints reduced to the page's
    // resolution, in its own place, and looks like its source.
    QTemporaryDir dir;
    struct Copy {
        QSize pixels;
        int column;
        double width; // points
        QColor colour;
    };
    // All are denser than the 300 dpi page: 2400 pixels over 180 points is 960 to the inch, so
    // this one shrinks 3.2 times. The odd sizes of the other two give ratios that are not whole
    // numbers.
    const std::vector<Copy> copies{{{2400, 1600}, 1, 180, QColor(200, 40, 40)},
                                   {{1201, 1801}, 6, 100, QColor(40, 160, 60)},
                                   {{3001, 999}, 1, 240, QColor(40, 60, 200)}};
    Engine app;
    QVERIFY(app.newSheet());
    std::vector<QImage> sources;
    for (size_t i = 0; i < copies.size(); ++i) {
        QImage source = testutils::patternImage(copies[i].pixels, copies[i].colour);
        {
            QPainter p(&source); // fine detail that a wrong row or column order would scramble
            p.setPen(QPen(Qt::black, 9));
            // Slanted lines, each shifted by a third of the height on its way down, look different
            // once rows or columns are swapped or mirrored.
            for (int x = 0; x < source.width(); x += source.width() / 7)
                p.drawLine(x, 0, x + source.height() / 3, source.height());
        }
        // The block above has ended the painter by now, so the image is complete before it is
        // saved.
        const QString path = dir.filePath(QStringLiteral("%1.bmp").arg(i));
        QVERIFY(imaging::saveBmp(source, path));
        sources.push_back(source);
        // The third picture goes to row 12, 148.5 points down, clear of the first, which is 120
        // points high. The second stands beside them from column 6, at 270 points.
        QVERIFY(app.select(Range::cell(i == 2 ? 12 : 1, copies[i].column)));
        QVERIFY2(app.insertPicture(path), qPrintable(app.lastError()));
        QVERIFY(app.selectInsertedPicture());
        QVERIFY(app.setLockAspectRatio(true));
        QVERIFY(app.setPictureWidth(copies[i].width));
    }
    const double dpi = 300;
    bool ok = false;
    QString error;
    const QImage page = renderImage(*app.sheet(), dpi, &ok, &error);
    QVERIFY2(ok, qPrintable(error));
    const sheet::PageSetup &setup = app.sheet()->pageSetup();
    for (size_t i = 0; i < copies.size(); ++i) {
        // Pictures are kept in the order of insertion, so index i matches copies[i] and
        // sources[i].
        const sheet::Picture &p = app.sheet()->pictures()[i];
        // Picture positions count from the sheet's corner, so the margins are added to get the
        // place on the page. The first picture's 180 x 120 points become 750 x 500 pixels, 746 x
        // 496 after trimming.
        const QRect onPage =
            QRectF((p.left + setup.leftMargin) * dpi / 72, (p.top + setup.topMargin) * dpi / 72,
                   p.width * dpi / 72, p.height * dpi / 72)
                .toAlignedRect()
                .adjusted(2, 2, -2, -2); // edges blend with the paper
        const QImage printed = page.copy(onPage);
        const QImage expected =
            sources[i].scaled(onPage.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const double difference = testutils::imageDifference(printed, expected);
        // The limit leaves room for two different ways of scaling down, while a wrong colour,
        // place or pixel order should go well beyond it.
        QVERIFY2(difference < 6,
                 qPrintable(QStringLiteral("picture %1 differs by %2").arg(i).arg(difference)));
    }
}

#include "tst_sheet.moc"
