// The printed page as poppler reads it back: where the pictures land at the sheet's
// column widths, the text a PDF gives back, and the preview against the PDF.
#include "iccprofile.h"
#include "pdfcheck.h"
#include "testutils.h"

#include "platform/desktop.h"
#include "platform/fonts.h"
#include "platform/printercatalogue.h"
#include "platform/settingskeys.h"
#include "platform/settingsstore.h"
#include "printing/printrun.h"
#include "printing/preview.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTest>

using printing::kPrintLayouts;

namespace {

// A page is 150 / 72 = 2.0833 pixels per point. The pixel tolerances and minimum pixel counts
// below are set for this resolution, so a change here means going through them again.
constexpr int kDpi = 150;
// 105 pixels at kDpi.
constexpr double kLeftMargin = 50.4;         // 0.7 inch
// 59.06 pixels at kDpi; fractions are kept until a box is compared.
constexpr double kTopMargin = 28.3464566929; // 1 cm

// Eight hues 45 degrees apart at full saturation, so that find() can tell the slots apart even
// with a tolerance of 40 per channel. n has to stay in 0..7: slot 8 would ask for hue 360, which
// QColor rejects.
QColor slotColour(int n)
{
    return QColor::fromHsv(n * 45, 255, 255);
}

/// Sheet points at the print's zoom to pixels of a page rendered at kDpi.
double pixels(double points, double zoom)
{
    // A 180-point picture at 130 % is 180 × 1.3 × 150 / 72 = 487.5 pixels wide. The margins are
    // paper measures, so callers convert them without the zoom and add them themselves.
    return points * zoom * kDpi / 72;
}

/// A photo-like JPEG (a sky, shapes, some noise) stored with an EXIF orientation, with a
/// Display P3 profile when `displayP3`; grey when `grey`.
QString writePhoto(const QString &path, QSize size, int orientation, bool displayP3, bool grey, int seed)
{
    // The pixels are drawn upright and as plain RGB numbers; orientation and profile are only
    // tagged on afterwards. Returns `path`, or an empty string when encoding or writing fails,
    // which callers have to check.
    QImage image(size, QImage::Format_RGB32);
    {
        // The inner block ends the painter before the image is converted and saved.
        QPainter p(&image);
        QLinearGradient sky(0, 0, 0, size.height());
        sky.setColorAt(0, QColor::fromHsv(seed * 40 % 360, 120, 240));
        sky.setColorAt(1, QColor::fromHsv((seed * 40 + 120) % 360, 160, 90));
        p.fillRect(image.rect(), sky);
        // Seeding from the argument gives each photo its own shapes, so two photos that change
        // places would show up in a comparison of pages.
        QRandomGenerator random{quint32(seed)};
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        for (int s = 0; s < 20; ++s) {
            p.setBrush(
                QColor::fromHsv(random.bounded(360), 60 + random.bounded(180), 60 + random.bounded(190)));
            // The radius grows with the photo: 20 to 419 pixels for one 2400 wide. The shapes thus
            // stay large enough to see after the photo is scaled down to a slot.
            const int r = 20 + random.bounded(size.width() / 6);
            p.drawEllipse(QPoint(random.bounded(size.width()), random.bounded(size.height())), r, r * 2 / 3);
        }
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!(grey ? image.convertToFormat(QImage::Format_Grayscale8) : image).save(&buffer, "JPEG", 92))
        return {};
    // The profile goes into the encoded bytes without converting the pixels, so the same numbers
    // now mean Display P3 colours. Code that ignores the profile prints different colours.
    if (displayP3)
        jpeg = testutils::withIccProfile(jpeg, testutils::displayP3Profile());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(testutils::withExifOrientation(jpeg, orientation)) <= 0)
        return {};
    return path;
}

} // namespace

// Each test fills the board of a fresh fixture, prints to pdf() and reads the file back through
// pdfcheck. Qt Test runs a `_data` slot first to make the rows, then calls the slot of the same
// name once per row, with init() and cleanup() around each call.
class TestPrintedPage : public QObject {
    Q_OBJECT

private:
    // Lives for one test row: made in init(), destroyed in cleanup(). Board, window, settings and
    // folder are all reached through it, so nothing carries over to the next row by way of the
    // fixture.
    std::unique_ptr<testutils::BoardFixture> fx;
    // One path for all the prints of a row. A second print goes to the same file, so whatever is
    // needed from the first has to be read before it.
    QString pdf() const { return fx->dir.filePath(QStringLiteral("page.pdf")); }
    /// The settings that the dialog's OK leaves for a layout on `paper`, printing to pdf().
    printing::PrintSettings settingsFor(const printing::PrintLayout &layout,
                                        int paper = sheet::kPaperA4) const;
    /// Slot n gets a 4:3 picture of slotColour(n), for each n in `slotNumbers`.
    void fillSlots(const QList<int> &slotNumbers);
    /// Prints `settings` with the file-name and computer-name options `on` or off and
    /// renders page 1 at kDpi.
    QImage printPage(printing::PrintSettings settings, bool namesOn);

private Q_SLOTS:
    void initTestCase()
    {
        // Sends QStandardPaths to its test locations, away from the settings and data of the user
        // who runs the tests.
        QStandardPaths::setTestModeEnabled(true);
        // Installed once for all tests, before the first page is laid out; the names and texts
        // printed here are mostly Japanese.
        platform::installJapaneseFonts();
    }
    void init() { fx = std::make_unique<testutils::BoardFixture>(); }
    void cleanup() { fx.reset(); }

    void picturesAtTheColumnWidths_data();
    void picturesAtTheColumnWidths();
    void textExtractsAsItReads();
    void namesStayInTheirCells_data();
    void namesStayInTheirCells();
    void namesExtractAsWritten_data();
    void namesExtractAsWritten();
    void previewMatchesThePdf_data();
    void previewMatchesThePdf();
    void photoColoursAsMeant_data();
    void photoColoursAsMeant();
    void headlessPrintIsTheWindows_data();
    void headlessPrintIsTheWindows();
};

void TestPrintedPage::photoColoursAsMeant_data()
{
    QTest::addColumn<QString>("photo");
    QTest::addColumn<QList<QColor>>("printed"); // each shows, within 3 per channel
    QTest::addColumn<QColor>("notPrinted");     // the photo's numbers taken as sRGB
    QTest::newRow("red, profile swapping red and green")
        << "swapped" << QList<QColor>{QColor(0, 255, 0)} << QColor(254, 0, 0);
    // ImageMagick's conversion of the patches with colord's sRGB.icc (tests/data/colour).
    const QImage reference(testutils::testData("colour/adobergb-patches-srgb.png"));
    QList<QColor> patches;
    // The patches are 64 pixels wide and are sampled at their centres, x = 32, 96, ... 352, clear
    // of the edges where neighbouring colours could mix.
    for (int patch = 0; patch < 6; ++patch)
        patches << reference.pixelColor(patch * 64 + 32, 32);
    QTest::newRow("Adobe RGB patches") << "colour/adobergb-patches.jpg" << patches << QColor(143, 255, 59);
}

void TestPrintedPage::photoColoursAsMeant()
{
    QFETCH(QString, photo);
    QFETCH(QList<QColor>, printed);
    QFETCH(QColor, notPrinted);
    QString path = fx->dir.filePath(QStringLiteral("photo.jpg"));
    if (photo == QLatin1String("swapped")) {
        // The block matters: the file is closed and its bytes flushed when it ends, before the
        // print reads the photo.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(testutils::redJpegWithSwappedProfile(QSize(400, 300)));
    } else {
        path = testutils::testData(photo);
    }
    fx->board().setSlotFilePath(0, path);
    // Both kinds of caption are switched off, so that the page's colours come from the photo and
    // no text lies among the pixels that are counted.
    fx->settings.write(platform::keys::kFileName, platform::keys::kCheck, QStringLiteral("0"));
    fx->settings.write(platform::keys::kCpName, platform::keys::kCheck, QStringLiteral("0"));
    printing::PrintSettings settings = settingsFor(kPrintLayouts.at(0));
    const printing::RunOutcome outcome = printing::runPrint(settings, fx->board(), fx->window->services());
    QVERIFY2(outcome.completed && outcome.printed, qPrintable(outcome.reason));
    const QImage page = pdfcheck::page1(pdf(), kDpi);
    QVERIFY(!page.isNull());
    for (const QColor &c : printed) {
        // 2000 pixels is about 45 × 45 at kDpi: far more than stray edge pixels could add up to,
        // yet little beside a whole printed patch.
        const int found = pdfcheck::find(page, c, 3).pixels;
        QVERIFY2(found > 2000, qPrintable(QStringLiteral("%1,%2,%3 shows on %4 pixels")
                                              .arg(c.red())
                                              .arg(c.green())
                                              .arg(c.blue())
                                              .arg(found)));
    }
    // The counterpart of the loop above: not one pixel may have the colour that comes out when the
    // profile is ignored. For the swapped profile that is red, where green is meant.
    QCOMPARE(pdfcheck::find(page, notPrinted, 3).pixels, 0);
}

printing::PrintSettings TestPrintedPage::settingsFor(const printing::PrintLayout &layout, int paper) const
{
    printing::PrintSettings settings;
    printing::applyLayout(settings, layout);
    // Has to follow applyLayout(), which fills in the layout's own orientation value; this line
    // turns that value into the one the print run takes.
    settings.orientation = printing::orientationOfPreset(settings.orientation);
    settings.paperSize = qint16(paper);
    // The printer is given as "name on port", and the port is the file to write.
    settings.printerSpec = platform::kPdfPrinterName + QStringLiteral(" on ") + pdf();
    return settings;
}

void TestPrintedPage::fillSlots(const QList<int> &slotNumbers)
{
    for (int n : slotNumbers) {
        // 800 × 600 is 4:3, the shape of a 180 × 135 point picture, so a flat colour fills its
        // place with no bars and its box can be measured directly.
        QImage image(800, 600, QImage::Format_RGB32);
        image.fill(slotColour(n));
        // The picture is saved where the board keeps its own copy for the slot. With no display
        // name given, the caption is that file's name, such as "0.bmp" for slot 0.
        const QString path = fx->board().tempCopyPath(n);
        QVERIFY(image.save(path, "BMP"));
        fx->board().setSlotFilePath(n, path);
    }
}

// Takes the settings by value, so a caller can print the same ones twice with different captions.
// The switches are stored in the fixture's settings and stay as set after the call. Returns a null
// image when nothing was printed, with the reason in the log.
QImage TestPrintedPage::printPage(printing::PrintSettings settings, bool namesOn)
{
    const QString check = namesOn ? QStringLiteral("1") : QStringLiteral("0");
    fx->settings.write(platform::keys::kFileName, platform::keys::kCheck, check);
    fx->settings.write(platform::keys::kCpName, platform::keys::kCheck, check);
    const printing::RunOutcome outcome = printing::runPrint(settings, fx->board(), fx->window->services());
    if (!outcome.printed) {
        qWarning() << outcome.reason;
        return {};
    }
    return pdfcheck::page1(pdf(), kDpi);
}

void TestPrintedPage::picturesAtTheColumnWidths_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<double>("gutter");  // column B, points
    QTest::addColumn<double>("textRow"); // points
    QTest::addColumn<QList<int>>("shown");
    // The gutters follow the rule for wide columns, (units × 8 + 5) pixels at 0.75 point: 3 units
    // make 29 pixels or 21.75 points, 1 unit makes 13 pixels or 9.75 points. Slot 3 is left out of
    // `shown` because it holds a text.
    QTest::newRow("8枚, 130 %, A4 portrait") << 3 << 21.75 << 20.0 << QList<int>{0, 1, 2, 4, 5, 6, 7};
    QTest::newRow("4枚, 200 %, A4 landscape") << 2 << 9.75 << 8.0 << QList<int>{0, 1, 2};
}

void TestPrintedPage::picturesAtTheColumnWidths()
{
    QFETCH(int, index);
    QFETCH(double, gutter);
    QFETCH(double, textRow);
    QFETCH(QList<int>, shown);
    const printing::PrintLayout &layout = kPrintLayouts.at(size_t(index));
    // Every slot a picture but slot 3, which holds a text: the right column's text
    // that a too wide left picture would run over.
    fillSlots({0, 1, 2, 4, 5, 6, 7});
    fx->board().setSlotText(3, QStringLiteral("右のわくの文章"));
    fx->settings.write(platform::keys::kFileName, platform::keys::kCheck, QStringLiteral("1"));
    fx->settings.write(platform::keys::kCpName, platform::keys::kCheck, QStringLiteral("0"));
    printing::PrintSettings settings = settingsFor(layout);
    const printing::RunOutcome outcome = printing::runPrint(settings, fx->board(), fx->window->services());
    QVERIFY2(outcome.completed && outcome.printed, qPrintable(outcome.reason));

    const QImage page = pdfcheck::page1(pdf(), kDpi);
    QVERIFY(!page.isNull());
    const double zoom = layout.zoom / 100.0;
    const double wide = 177.75; // 29 units: 29 × 8 + 5 pixels
    const double left = kLeftMargin * kDpi / 72;
    // For the 130 % row: 105 + (177.75 + 21.75) × 1.3 × 150 / 72 = 645.3 pixels. The print area
    // then ends at 1126.7, inside the right margin, which begins near 1135 on an A4 page 1240
    // pixels wide.
    const double columnC = left + pixels(wide + gutter, zoom);
    const double printAreaRight = left + pixels(wide + gutter + wide, zoom);
    const double printableRight = page.width() - left;
    QVERIFY2(printAreaRight <= printableRight, "the print area is wider than the page");
    // Two pixels absorb the rounding of edges to whole pixels and the blending along them.
    const auto near = [](double a, double b) { return std::abs(a - b) <= 2; };

    std::map<int, QRect> boxes;
    for (int n : shown) {
        // The wide tolerance of 40 lets a picture's softened edge pixels count, so the box reaches
        // its real border.
        const pdfcheck::Found found = pdfcheck::find(page, slotColour(n), 40);
        QVERIFY2(found.pixels > 100, qPrintable(QStringLiteral("slot %1 is not printed").arg(n)));
        const QRect box = found.box;
        boxes[n] = box;
        // QRect::right() is left + width - 1, so the edge just past the picture is right() + 1,
        // here and in the checks below.
        const QString where = QStringLiteral("slot %1 at %2..%3").arg(n).arg(box.left()).arg(box.right() + 1);
        // Even slots are in the left column and odd ones in the right; n / 2 gives the row. Slot 5
        // is right, row 2.
        if (n % 2 == 0) {
            // The left picture shows whole: 180 points, overhanging column A into the gutter.
            QVERIFY2(near(box.left(), left) && near(box.width(), pixels(180, zoom)), qPrintable(where));
            QVERIFY2(box.right() + 1 < columnC - 1, qPrintable(where));
        } else {
            // The right picture prints from its column's edge to the print area's edge,
            // which cuts the 2.25 points that overhang the 177.75-point column.
            QVERIFY2(near(box.left(), columnC) && near(box.right() + 1, printAreaRight), qPrintable(where));
        }
        const int row = n / 2; // board row 0..3: sheet row 2 + 2 × row
        // Text rows and picture rows alternate, starting with a text row. For slot 6 in the 130 %
        // layout: 59.06 + (20 + 3 × 155) × 1.3 × 150 / 72 = 1372.6 pixels.
        const double top = kTopMargin * kDpi / 72 + pixels(textRow + row * (135 + textRow), zoom);
        QVERIFY2(near(box.top(), top), qPrintable(QStringLiteral("slot %1 top %2").arg(n).arg(box.top())));
        // Lower rows may be cut by the page. At 130 % the last row would end near 1738 pixels,
        // past 1695, where a bottom margin as deep as the top one begins on A4. Their tops are
        // still compared.
        if (row == 0)
            QVERIFY(near(box.height(), pixels(135, zoom)));
    }
    // No picture covers another.
    for (const auto &[a, boxA] : boxes)
        for (const auto &[b, boxB] : boxes)
            QVERIFY2(a == b || !boxA.intersects(boxB),
                     qPrintable(QStringLiteral("%1 over %2").arg(a).arg(b)));
    // Slot 3's text starts at column C's edge in C4, uncovered.
    const double row4 = kTopMargin * kDpi / 72 + pixels(textRow + 135 + textRow, zoom);
    // A patch of 30 × 14 points at the text's first characters is enough: a left picture that is
    // too wide would reach this edge first.
    const QRect textStart = QRectF(columnC, row4, pixels(30, zoom), pixels(14, zoom)).toRect();
    int ink = 0;
    for (int y = textStart.top(); y <= textStart.bottom(); ++y)
        for (int x = textStart.left(); x <= textStart.right(); ++x)
            if (qGray(page.pixel(x, y)) < 100)
                ++ink;
    QVERIFY2(ink > 20, "the text of slot 3 does not show");
    QVERIFY(!boxes.at(2).intersects(textStart));
}

void TestPrintedPage::textExtractsAsItReads()
{
    fillSlots({0, 1});
    fx->board().setSlotText(3, QStringLiteral("運動会 2024年10月 第3位 Team-B"));
    fx->settings.write(platform::keys::kFileName, platform::keys::kCheck, QStringLiteral("1"));
    fx->settings.write(platform::keys::kCpName, platform::keys::kCheck, QStringLiteral("1"));
    printing::PrintSettings settings = settingsFor(kPrintLayouts[3]);
    const printing::RunOutcome outcome = printing::runPrint(settings, fx->board(), fx->window->services());
    QVERIFY2(outcome.printed, qPrintable(outcome.reason));
    // Kanji, digits, Latin letters and spaces stand in one string on purpose: contains() succeeds
    // only if they come back in one run and in reading order, even where the font changes within
    // the text.
    const QString text = pdfcheck::text(pdf());
    for (const QString &expected :
         {QStringLiteral("0.bmp"), QStringLiteral("1.bmp"), platform::computerName(),
          QStringLiteral("運動会 2024年10月 第3位 Team-B")})
        QVERIFY2(text.contains(expected),
                 qPrintable(QStringLiteral("「%1」 not in 「%2」").arg(expected, text)));
}

void TestPrintedPage::previewMatchesThePdf_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("paper");
    QTest::newRow("1枚 on B4") << 0 << sheet::kPaperB4;
    QTest::newRow("2枚 on A4") << 1 << sheet::kPaperA4;
    QTest::newRow("2枚 on B4") << 1 << sheet::kPaperB4;
    QTest::newRow("4枚") << 2 << sheet::kPaperA4;
    QTest::newRow("8枚") << 3 << sheet::kPaperA4;
    QTest::newRow("8枚小") << 4 << sheet::kPaperA4;
}

void TestPrintedPage::previewMatchesThePdf()
{
    QFETCH(int, index);
    QFETCH(int, paper);
    const printing::PrintLayout &layout = kPrintLayouts.at(size_t(index));
    fillSlots({0, 1, 2, 3, 4, 5, 6, 7});
    printing::PrintSettings settings = settingsFor(layout, paper);
    // The preview has to come before the print, because the check that follows relies on no PDF
    // being there yet.
    const printing::PagePreview preview = printing::previewPage(settings, fx->board(), fx->settings, kDpi);
    QVERIFY2(preview.outcome.completed && preview.outcome.printed, qPrintable(preview.outcome.reason));
    QVERIFY(!QFileInfo::exists(pdf())); // the preview prints nothing
    const printing::RunOutcome outcome = printing::runPrint(settings, fx->board(), fx->window->services());
    QVERIFY2(outcome.printed, qPrintable(outcome.reason));
    const QImage printed = pdfcheck::page1(pdf(), kDpi);
    QVERIFY(!printed.isNull());
    // The preview and the PDF renderer may round a paper size to whole pixels differently, hence
    // one pixel of leeway each way.
    QVERIFY2(std::abs(preview.page.width() - printed.width()) <= 1 &&
                 std::abs(preview.page.height() - printed.height()) <= 1,
             qPrintable(QStringLiteral("preview %1 x %2, PDF %3 x %4")
                            .arg(preview.page.width())
                            .arg(preview.page.height())
                            .arg(printed.width())
                            .arg(printed.height())));
    // QImage stores whole dots per metre: 150 dpi becomes 5906, which is 150.01 dpi when turned
    // back, so the value is rounded before the comparison.
    QCOMPARE(qRound(preview.page.dotsPerMeterX() * 0.0254), kDpi);
    int shown = 0;
    for (int n = 0; n < 8; ++n) {
        const QRect a = pdfcheck::find(preview.page, slotColour(n), 40).box;
        const QRect b = pdfcheck::find(printed, slotColour(n), 40).box;
        // A slot that is not on the first page has an empty box. Both pages have to agree on that
        // before the slot is skipped.
        QCOMPARE(a.isEmpty(), b.isEmpty());
        if (a.isEmpty())
            continue;
        ++shown;
        const QString mismatch = testutils::boxMismatch(a, b, 2);
        QVERIFY2(mismatch.isEmpty(), qPrintable(QStringLiteral("slot %1: %2").arg(n).arg(mismatch)));
    }
    // Without this, two pages that show no picture at all would pass the loop.
    QVERIFY(shown > 0);
}

void TestPrintedPage::namesStayInTheirCells_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("paper");
    // Every layout is paired with both papers. The row's title shows layoutNumber, while the value
    // handed on is the index into kPrintLayouts; the two are not interchangeable.
    for (size_t i = 0; i < kPrintLayouts.size(); ++i)
        for (const auto &[paper, name] : {std::pair{sheet::kPaperA4, "A4"}, std::pair{sheet::kPaperB4, "B4"}})
            QTest::addRow("layout %d on %s", int(kPrintLayouts[i].layoutNumber), name) << int(i) << paper;
}

void TestPrintedPage::namesStayInTheirCells()
{
    QFETCH(int, index);
    QFETCH(int, paper);
    const printing::PrintLayout &layout = kPrintLayouts.at(size_t(index));
    // A name that wraps, names with descenders, the kanji that share glyphs with radicals.
    const QStringList names{QStringLiteral("とても長い名前の写真ファイルで二行目まで続きます長男青空.jpg"),
                            QStringLiteral("亀と麦.jpg"),
                            QStringLiteral("Typography_gjpqy.jpg"),
                            QStringLiteral("黄色い歯.jpg"),
                            QStringLiteral("斉藤竜 (Qj).jpg"),
                            QStringLiteral("運動会.jpg"),
                            QStringLiteral("IMG_20240101_123456789.jpeg"),
                            QStringLiteral("ÉÅgy.jpg")};
    // Comes first, as it creates the files at tempCopyPath(n). The loop after it sets the same
    // files again with a display name, so the pictures stay plain colours and only the captions
    // change.
    fillSlots({0, 1, 2, 3, 4, 5, 6, 7});
    for (int n = 0; n < 8; ++n)
        fx->board().setSlotFilePath(n, fx->board().tempCopyPath(n), names[n]);
    const printing::PrintSettings settings = settingsFor(layout, paper);
    const QImage named = printPage(settings, true);
    // Text and words are read here because the second printPage() writes to the same pdf().
    // Whitespace is dropped since a name that wraps comes back with a line break in it.
    const QString text = pdfcheck::text(pdf()).remove(QRegularExpression(QStringLiteral("\\s")));
    const std::vector<pdfcheck::Word> words = pdfcheck::words(pdf());
    // The same page without captions. Subtracting it from `named` leaves just the ink of the
    // names, and it shows the pictures with no text near them.
    const QImage bare = printPage(settings, false);
    QVERIFY(!named.isNull() && !bare.isNull());
    // The pixel loop below reads both images at the same x and y, so equal sizes are a
    // precondition for it.
    QCOMPARE(named.size(), bare.size());

    // The cells that hold names, in pixels of the page, cut to the printable area.
    const printing::SheetSizes sizes = printing::sheetSizes(layout.layoutNumber);
    const double zoom = layout.zoom / 100.0;
    // Column units to points: 8 pixels a unit plus 5, at 0.75 point a pixel. 29 units give 177.75
    // points.
    const double wide = (sizes.wideColumn * 8 + 5) * 0.75;
    const double gutter = (sizes.gutterColumn * 8 + 5) * 0.75;
    const QRectF printable(kLeftMargin * kDpi / 72, kTopMargin * kDpi / 72,
                           named.width() - 2 * kLeftMargin * kDpi / 72,
                           named.height() - 2 * kTopMargin * kDpi / 72);
    struct NameCell {
        QString text;
        QRectF rect; ///< the part that the page shows
        bool whole;  ///< the page shows its whole height (a narrow page may cut its width)
    };
    std::vector<NameCell> cells;
    // `left`, `top` and `height` are sheet points from the print area's corner, before the zoom. A
    // cell wholly off the page is dropped; one that is cut keeps its visible part. `whole` looks
    // at the height alone, with 0.01 pixel allowed for floating-point error.
    const auto addCell = [&](const QString &cellText, double left, double top, double height) {
        const QRectF rect(printable.left() + pixels(left, zoom), printable.top() + pixels(top, zoom),
                          pixels(wide, zoom), pixels(height, zoom));
        const QRectF shown = rect.intersected(printable);
        if (!shown.isEmpty())
            cells.push_back({cellText, shown, shown.height() >= rect.height() - 0.01});
    };
    // The computer's name sits in the first text row, above the first pictures, in the left
    // column.
    addCell(platform::computerName(), 0, 0, sizes.textRow);
    for (int r = 0; r < 4; ++r) {
        // A name lies below its picture. With a text row of 20 points and a picture row of 135,
        // the names start at 155, 310, 465 and 620.
        const double top = sizes.textRow + sizes.pictureRow + r * (sizes.pictureRow + sizes.textRow);
        addCell(names[2 * r], 0, top, sizes.textRow);
        // The right column has names only in layouts that place pictures in a grid; in the others,
        // ink found there fails the test.
        if (layout.gridPictures)
            addCell(names[2 * r + 1], wide + gutter, top, sizes.textRow);
    }
    std::vector<QRect> pictures;
    for (int n = 0; n < 8; ++n) {
        const pdfcheck::Found found = pdfcheck::find(bare, slotColour(n), 40);
        if (found.pixels > 0)
            pictures.push_back(found.box);
    }
    QVERIFY(!pictures.empty());

    // The text's ink: what the names add to the page. Every bit of it lies inside a name
    // cell, clear of its edges (a cut line would run into them), and off every picture.
    std::vector<QRect> inkBoxes(cells.size());
    std::vector<int> inkCounts(cells.size(), 0);
    for (int y = 0; y < named.height(); ++y) {
        // Both pages are read as 32-bit pixels, which page1() has to deliver for this cast to
        // hold.
        const auto *a = reinterpret_cast<const QRgb *>(named.constScanLine(y));
        const auto *b = reinterpret_cast<const QRgb *>(bare.constScanLine(y));
        for (int x = 0; x < named.width(); ++x) {
            // A pixel is ink when one channel differs by 48 or more. Fainter differences, such as
            // the palest edge of a glyph, are ignored.
            if (std::max({std::abs(qRed(a[x]) - qRed(b[x])), std::abs(qGreen(a[x]) - qGreen(b[x])),
                          std::abs(qBlue(a[x]) - qBlue(b[x]))}) < 48)
                continue;
            const QRectF dot(x, y, 1, 1);
            // cells.size() stands for "in no cell" and is what the check after the loop looks for.
            size_t in = cells.size();
            // The pixel has to fit into the cell shrunk by half a pixel at the left, top and right
            // and by a full pixel at the bottom. Ink that touches a border, as a line cut there
            // would, belongs to no cell and fails.
            for (size_t c = 0; c < cells.size(); ++c)
                if (cells[c].rect.adjusted(0.5, 0.5, -0.5, -1).contains(dot))
                    in = c;
            QVERIFY2(in < cells.size(),
                     qPrintable(QStringLiteral("ink at %1, %2 outside the name cells").arg(x).arg(y)));
            for (const QRect &picture : pictures)
                QVERIFY2(!picture.contains(x, y),
                         qPrintable(QStringLiteral("ink at %1, %2 on a picture").arg(x).arg(y)));
            // The boxes start out null, and uniting a null QRect with a pixel gives that pixel, so
            // the first hit needs no special case.
            inkBoxes[in] |= QRect(x, y, 1, 1);
            ++inkCounts[in];
        }
    }
    // The lines of text, each the font's whole line box, lie inside the cells: no line
    // is cut at a cell's edge.
    QVERIFY(!words.empty());
    for (const pdfcheck::Word &word : words) {
        // Word boxes are points on the finished page, with the zoom already in them, so only the
        // resolution is applied.
        const QRectF box(word.box.topLeft() * kDpi / 72, word.box.size() * kDpi / 72);
        // The cell is chosen by the word's centre. A line that hangs over an edge is thus still
        // matched to its cell and reported by the containment check, which is skipped for cells
        // the page cuts in height.
        const auto cell = std::find_if(cells.cbegin(), cells.cend(),
                                       [&box](const NameCell &c) { return c.rect.contains(box.center()); });
        const QString where = QStringLiteral("「%1」 at %2, %3 .. %4, %5")
                                  .arg(word.text)
                                  .arg(box.left())
                                  .arg(box.top())
                                  .arg(box.right())
                                  .arg(box.bottom());
        QVERIFY2(cell != cells.cend(), qPrintable(where + QStringLiteral(" is in no name cell")));
        if (cell->whole)
            QVERIFY2(cell->rect.adjusted(-0.05, -0.05, 0.05, 0.05).contains(box),
                     qPrintable(where + QStringLiteral(" runs out of its cell")));
    }
    // Every name whose cell the page shows whole (or cut only by a narrow page's edge) is
    // printed whole in what the page shows, at a size that can be read: its lines at least
    // 4 points high on paper.
    int whole = 0;
    for (size_t c = 0; c < cells.size(); ++c) {
        if (!cells[c].whole)
            continue;
        ++whole;
        const QString where = QStringLiteral("「%1」").arg(cells[c].text);
        QVERIFY2(inkCounts[c] > 20, qPrintable(where + QStringLiteral(" is not printed")));
        QVERIFY2(inkBoxes[c].height() >= 4.0 * kDpi / 72 * 0.75,
                 qPrintable(where + QStringLiteral(" is %1 pixels high").arg(inkBoxes[c].height())));
        // The spaces come out of the expected name as well, because `text` has lost all its
        // whitespace; "斉藤竜 (Qj).jpg" would not be found otherwise.
        QVERIFY2(text.contains(QString(cells[c].text).remove(QLatin1Char(' '))),
                 qPrintable(where + QStringLiteral(" not in 「%1」").arg(text)));
    }
    // Guards against a layout where no cell is whole and the loop has checked nothing.
    QVERIFY(whole >= 1);
}

void TestPrintedPage::namesExtractAsWritten_data()
{
    QTest::addColumn<QString>("name");
    // Kanji that the gothic draws with the glyphs of CJK radicals (U+2E80..U+2EFF).
    QTest::newRow("長") << QStringLiteral("長男.jpg");
    QTest::newRow("青") << QStringLiteral("青空.jpg");
    QTest::newRow("亀 麦") << QStringLiteral("亀と麦.jpg");
    QTest::newRow("黄 歯") << QStringLiteral("黄色い歯.jpg");
    QTest::newRow("斉 竜") << QStringLiteral("斉藤竜.jpg");
    QTest::newRow("Kangxi radicals' kanji") << QStringLiteral("月日人山川.jpg");
    // The radicals themselves, written as such, read as the radicals.
    QTest::newRow("radical supplement") << QStringLiteral("⻑⻘⻲.jpg");
    QTest::newRow("Kangxi radicals") << QStringLiteral("⽉⽇⼈.jpg");
    // CJK compatibility ideographs (U+F900..U+FAFF) and their unified forms.
    QTest::newRow("compatibility ideographs") << QStringLiteral("\uF91F\uF929\uFA19\uFA11.jpg");
    // Unicode normalisation would turn the first three characters of the row above into the first
    // three here. Both rows pass only if the PDF keeps the form that was written.
    QTest::newRow("unified forms") << QStringLiteral("\u862D\u6717\u795E\u5D0E.jpg");
    QTest::newRow("space and digits") << QStringLiteral("写真 0 1.jpg");
}

void TestPrintedPage::namesExtractAsWritten()
{
    QFETCH(QString, name);
    fillSlots({0});
    fx->board().setSlotFilePath(0, fx->board().tempCopyPath(0), name);
    fx->settings.write(platform::keys::kFileName, platform::keys::kCheck, QStringLiteral("1"));
    // With the computer's name off and one slot filled, the file name is the only text on the
    // page, so the whole extracted text can be compared with it.
    fx->settings.write(platform::keys::kCpName, platform::keys::kCheck, QStringLiteral("0"));
    printing::PrintSettings settings = settingsFor(kPrintLayouts[3]);
    const printing::RunOutcome outcome = printing::runPrint(settings, fx->board(), fx->window->services());
    QVERIFY2(outcome.printed, qPrintable(outcome.reason));
    // trimmed() removes whitespace at the ends only; a space lost or added inside the name still
    // fails.
    QCOMPARE(pdfcheck::text(pdf()).trimmed(), name);
}

void TestPrintedPage::headlessPrintIsTheWindows_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QList<int>>("orientations"); // EXIF orientations, one photo each
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("preview");
    // The photos are read at half their size, an eighth, whole, a quarter.
    QTest::newRow("8枚 to PDF") << 3 << QList<int>{1, 6, 1, 8, 3, 6, 2, 1} << QSize(2400, 1600) << false;
    QTest::newRow("8枚小 to PDF") << 4 << QList<int>{6, 1} << QSize(6000, 4000) << false;
    QTest::newRow("1枚 to PDF") << 0 << QList<int>{6} << QSize(3200, 2400) << false;
    QTest::newRow("4枚 preview") << 2 << QList<int>{1, 6, 5, 1} << QSize(3200, 2400) << true;
}

// The same photos printed by the window's print run from their copies and by the
// program without a window, which reads them straight: the same page, with names.
void TestPrintedPage::headlessPrintIsTheWindows()
{
    QFETCH(int, index);
    QFETCH(QList<int>, orientations);
    QFETCH(QSize, size);
    QFETCH(bool, preview);
    const printing::PrintLayout &layout = kPrintLayouts.at(size_t(index));
    QStringList photos;
    QVERIFY(QDir().mkpath(fx->dir.filePath(QStringLiteral("photos"))));
    for (int i = 0; i < orientations.size(); ++i) {
        // Photos 2, 3, 6 and 7 carry the Display P3 profile, and photo 7 is grey as well. The
        // seeds run from 1, so no two photos look alike.
        photos << writePhoto(fx->dir.filePath(QStringLiteral("photos/写真%1.jpg").arg(i)), size,
                             orientations[i], i % 4 >= 2, i == 7, i + 1);
        QVERIFY(!photos.back().isEmpty());
    }
    fx->settings.write(platform::keys::kFileName, platform::keys::kCheck, QStringLiteral("1"));
    fx->settings.write(platform::keys::kCpName, platform::keys::kCheck, QStringLiteral("0"));
    // Dropping the photos makes the board take its own copies, which the loop below confirms: each
    // slot must point at its copy, not at the dropped file. Otherwise both prints would read the
    // same files and the comparison would lose its point.
    fx->window->dropFiles(0, photos);
    QVERIFY2(fx->dialogs.shown.isEmpty(), qPrintable(fx->dialogs.messages().join(QLatin1Char('\n'))));
    for (int n = 0; n < photos.size(); ++n)
        QCOMPARE(fx->board().slotFilePath(n), fx->board().tempCopyPath(n));
    printing::PrintSettings settings = settingsFor(layout);
    QImage window;
    if (preview) {
        // The preview has its own resolution, and the program's preview image must come out at the
        // same size to be compared pixel by pixel.
        window = printing::previewPage(settings, fx->board(), fx->settings, printing::kPreviewDpi).page;
    } else {
        const printing::RunOutcome outcome =
            printing::runPrint(settings, fx->board(), fx->window->services());
        QVERIFY2(outcome.printed, qPrintable(outcome.reason));
        window = pdfcheck::page1(pdf(), kDpi);
    }
    QVERIFY(!window.isNull());

    // A user without a display, the same options set.
    const QString home = fx->dir.filePath(QStringLiteral("user"));
    for (const char *folder : {"config", "data", "cache", "runtime", "tmp", "copies"})
        QVERIFY(QDir(home).mkpath(QLatin1String(folder)));
    // Qt warns on the error stream about a runtime folder that others can enter, and the run below
    // has to leave that stream empty.
    QFile::setPermissions(home + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    {
        // The block ends the store before the program starts and reads the same file. The caption
        // switches repeat those set for the window, and the folder for copies is one that can be
        // inspected afterwards.
        platform::IniSettingsStore store(home + QStringLiteral("/config/VezOrar/VezOrar.ini"));
        store.write(QStringLiteral("Folder"), QStringLiteral("tempDrive"), home + QStringLiteral("/copies"));
        store.write(platform::keys::kFileName, platform::keys::kCheck, QStringLiteral("1"));
        store.write(platform::keys::kCpName, platform::keys::kCheck, QStringLiteral("0"));
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM goes too, so that the program has to manage without a display by itself
    // instead of inheriting the platform plugin of the test run.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    env.insert("HOME", home);
    for (const auto &[variable, folder] :
         {std::pair{"XDG_CONFIG_HOME", "config"}, std::pair{"XDG_DATA_HOME", "data"},
          std::pair{"XDG_CACHE_HOME", "cache"}, std::pair{"XDG_RUNTIME_DIR", "runtime"},
          std::pair{"TMPDIR", "tmp"}})
        env.insert(QLatin1String(variable), home + QLatin1Char('/') + QLatin1String(folder));
    // Points CUPS at a socket that the test never creates, so the result does not depend on the
    // printers of the machine.
    env.insert("CUPS_SERVER", home + QStringLiteral("/no-print-server.sock"));
    const QString output =
        fx->dir.filePath(preview ? QStringLiteral("headless.png") : QStringLiteral("headless.pdf"));
    // The program takes the layout's number, not its index, and gets the original photos rather
    // than the board's copies.
    const testutils::ProgramRun run = testutils::runVerdalo(
        QStringList{QStringLiteral("--print"), QString::number(layout.layoutNumber),
                    preview ? QStringLiteral("--preview") : QStringLiteral("--pdf"), output} +
            photos,
        env, home);
    // Any output on the error stream fails the test, even when the exit code is 0.
    QVERIFY2(run.exitCode == 0 && run.err.isEmpty(), qPrintable(run.err));
    const QImage headless =
        preview ? QImage(output).convertToFormat(QImage::Format_RGB32) : pdfcheck::page1(output, kDpi);
    QCOMPARE(headless.size(), window.size());

    // A blank sheet to measure against: two empty pages would differ by nothing and pass the
    // comparison below, so the window's page first has to differ clearly from white.
    QImage paper(window.size(), QImage::Format_RGB32);
    paper.fill(Qt::white);
    QVERIFY(testutils::rootMeanSquareDifference(window, paper) > 20); // the photos are on the page
    // An average over the page rather than an exact match, since scaling a full photo and scaling
    // a copy need not give identical pixels. The value is logged even when the test passes.
    const double difference = testutils::rootMeanSquareDifference(window, headless);
    qInfo("root mean square difference %.2f", difference);
    QVERIFY2(difference < 3, qPrintable(QString::number(difference)));
    // Nothing was written to a temporary folder: no copies, none left behind.
    const QDir::Filters all = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    QVERIFY(QDir(home + QStringLiteral("/copies")).entryList(all).isEmpty());
    QVERIFY(QDir(home + QStringLiteral("/tmp")).entryList(all).isEmpty());
}

QTEST_MAIN(TestPrintedPage)
#include "tst_printedpage.moc"
