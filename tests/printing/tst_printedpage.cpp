// The printed page as poppler reads it back: where the pictures land at the sheet's
// column widths, the text a PDF gives back, and the preview against the PDF.
#include "iccprofile.h"
#include "pdfcheck.h"
#include "testutils.h"

#include "platform/desktop.h"
#include "platform/fonts.h"
#include "platform/printercatalogue.h"
#include "platform/settingskeys.h"
#include "printing/excelprint.h"
#include "printing/preview.h"

#include <QBuffer>
#include <QFile>
#include <QStandardPaths>
#include <QTest>

using ExcelPrint::kLayouts;

namespace {

constexpr int kDpi = 150;
constexpr double kLeftMargin = 50.4;         // 0.7 inch
constexpr double kTopMargin = 28.3464566929; // 1 cm

QColor slotColour(int n)
{
    return QColor::fromHsv(n * 45, 255, 255);
}

/// Sheet points at the print's zoom to pixels of a page rendered at kDpi.
double pixels(double points, double zoom)
{
    return points * zoom * kDpi / 72;
}

} // namespace

class TestPrintedPage : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<testutils::BoardFixture> fx;
    QString pdf() const { return fx->dir.filePath(QStringLiteral("page.pdf")); }
    /// The settings that the dialog's OK leaves for a layout on `paper`, printing to pdf().
    ExcelPrint::PrintSettings settingsFor(const ExcelPrint::Layout &layout, int paper = 9) const;
    /// Slot n gets a 4:3 picture of slotColour(n), for each n in `slotNumbers`.
    void fillSlots(const QList<int> &slotNumbers);

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        platform::installJapaneseFonts();
    }
    void init() { fx = std::make_unique<testutils::BoardFixture>(); }
    void cleanup() { fx.reset(); }

    void picturesAtTheColumnWidths_data();
    void picturesAtTheColumnWidths();
    void textExtractsAsItReads();
    void previewMatchesThePdf_data();
    void previewMatchesThePdf();
    void photoColoursAsMeant_data();
    void photoColoursAsMeant();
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
        QImage red(400, 300, QImage::Format_RGB32);
        red.fill(Qt::red);
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(red.save(&buffer, "JPEG", 100));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(testutils::withIccProfile(
            jpeg, testutils::fileBytes(testutils::testData("colour/SwappedRedAndGreen.icc"))));
    } else {
        path = testutils::testData(photo);
    }
    fx->board().setSlotFilePath(0, path);
    fx->settings.write(platform::keys::kFileName, platform::keys::kCheck, QStringLiteral("0"));
    fx->settings.write(platform::keys::kCpName, platform::keys::kCheck, QStringLiteral("0"));
    ExcelPrint::PrintSettings settings = settingsFor(kLayouts.at(0));
    const ExcelPrint::RunOutcome outcome = ExcelPrint::RunPrint(settings, fx->board(), fx->form->services());
    QVERIFY2(outcome.completed && outcome.printed, qPrintable(outcome.reason));
    const QImage page = pdfcheck::page1(pdf(), kDpi);
    QVERIFY(!page.isNull());
    for (const QColor &c : printed) {
        const int found = pdfcheck::find(page, c, 3).pixels;
        QVERIFY2(found > 2000, qPrintable(QStringLiteral("%1,%2,%3 shows on %4 pixels")
                                              .arg(c.red())
                                              .arg(c.green())
                                              .arg(c.blue())
                                              .arg(found)));
    }
    QCOMPARE(pdfcheck::find(page, notPrinted, 3).pixels, 0);
}

ExcelPrint::PrintSettings TestPrintedPage::settingsFor(const ExcelPrint::Layout &layout, int paper) const
{
    ExcelPrint::PrintSettings settings;
    ExcelPrint::applyLayout(settings, layout);
    settings.PrintOrientation = settings.PrintOrientation == 1 ? 1 : 2;
    settings.PrintPaperSize = qint16(paper);
    settings.PrinterSpec = platform::kPdfPrinterName + QStringLiteral(" on ") + pdf();
    return settings;
}

void TestPrintedPage::fillSlots(const QList<int> &slotNumbers)
{
    for (int n : slotNumbers) {
        QImage image(800, 600, QImage::Format_RGB32);
        image.fill(slotColour(n));
        const QString path = fx->board().GetSaveFileName(n);
        QVERIFY(image.save(path, "BMP"));
        fx->board().setSlotFilePath(n, path);
    }
}

void TestPrintedPage::picturesAtTheColumnWidths_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<double>("gutter");  // column B, points
    QTest::addColumn<double>("textRow"); // points
    QTest::addColumn<QList<int>>("shown");
    QTest::newRow("8枚, 130 %, A4 portrait") << 3 << 21.75 << 20.0 << QList<int>{0, 1, 2, 4, 5, 6, 7};
    QTest::newRow("4枚, 200 %, A4 landscape") << 2 << 9.75 << 8.0 << QList<int>{0, 1, 2};
}

void TestPrintedPage::picturesAtTheColumnWidths()
{
    QFETCH(int, index);
    QFETCH(double, gutter);
    QFETCH(double, textRow);
    QFETCH(QList<int>, shown);
    const ExcelPrint::Layout &layout = kLayouts.at(size_t(index));
    // Every slot a picture but slot 3, which holds a text: the right column's text
    // that a too wide left picture would run over.
    fillSlots({0, 1, 2, 4, 5, 6, 7});
    fx->board().setSlotText(3, QStringLiteral("右のわくの文章"));
    fx->settings.write(platform::keys::kFileName, platform::keys::kCheck, QStringLiteral("1"));
    fx->settings.write(platform::keys::kCpName, platform::keys::kCheck, QStringLiteral("0"));
    ExcelPrint::PrintSettings settings = settingsFor(layout);
    const ExcelPrint::RunOutcome outcome = ExcelPrint::RunPrint(settings, fx->board(), fx->form->services());
    QVERIFY2(outcome.completed && outcome.printed, qPrintable(outcome.reason));

    const QImage page = pdfcheck::page1(pdf(), kDpi);
    QVERIFY(!page.isNull());
    const double zoom = layout.zoom / 100.0;
    const double wide = 177.75; // 29 units: 29 × 8 + 5 pixels
    const double left = kLeftMargin * kDpi / 72;
    const double columnC = left + pixels(wide + gutter, zoom);
    const double printAreaRight = left + pixels(wide + gutter + wide, zoom);
    const double printableRight = page.width() - left;
    QVERIFY2(printAreaRight <= printableRight, "the print area is wider than the page");
    const auto near = [](double a, double b) { return std::abs(a - b) <= 2; };

    std::map<int, QRect> boxes;
    for (int n : shown) {
        const pdfcheck::Found found = pdfcheck::find(page, slotColour(n), 40);
        QVERIFY2(found.pixels > 100, qPrintable(QStringLiteral("slot %1 is not printed").arg(n)));
        const QRect box = found.box;
        boxes[n] = box;
        const QString where = QStringLiteral("slot %1 at %2..%3").arg(n).arg(box.left()).arg(box.right() + 1);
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
        const double top = kTopMargin * kDpi / 72 + pixels(textRow + row * (135 + textRow), zoom);
        QVERIFY2(near(box.top(), top), qPrintable(QStringLiteral("slot %1 top %2").arg(n).arg(box.top())));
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
    ExcelPrint::PrintSettings settings = settingsFor(kLayouts[3]);
    const ExcelPrint::RunOutcome outcome = ExcelPrint::RunPrint(settings, fx->board(), fx->form->services());
    QVERIFY2(outcome.printed, qPrintable(outcome.reason));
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
    QTest::newRow("1枚 on B4") << 0 << 12;
    QTest::newRow("2枚 on A4") << 1 << 9;
    QTest::newRow("2枚 on B4") << 1 << 12;
    QTest::newRow("4枚") << 2 << 9;
    QTest::newRow("8枚") << 3 << 9;
    QTest::newRow("8枚小") << 4 << 9;
}

void TestPrintedPage::previewMatchesThePdf()
{
    QFETCH(int, index);
    QFETCH(int, paper);
    const ExcelPrint::Layout &layout = kLayouts.at(size_t(index));
    fillSlots({0, 1, 2, 3, 4, 5, 6, 7});
    ExcelPrint::PrintSettings settings = settingsFor(layout, paper);
    const ExcelPrint::PagePreview preview =
        ExcelPrint::PreviewPage(settings, fx->board(), fx->settings, kDpi);
    QVERIFY2(preview.outcome.completed && preview.outcome.printed, qPrintable(preview.outcome.reason));
    QVERIFY(!QFileInfo::exists(pdf())); // the preview prints nothing
    const ExcelPrint::RunOutcome outcome = ExcelPrint::RunPrint(settings, fx->board(), fx->form->services());
    QVERIFY2(outcome.printed, qPrintable(outcome.reason));
    const QImage printed = pdfcheck::page1(pdf(), kDpi);
    QVERIFY(!printed.isNull());
    QVERIFY2(std::abs(preview.page.width() - printed.width()) <= 1 &&
                 std::abs(preview.page.height() - printed.height()) <= 1,
             qPrintable(QStringLiteral("preview %1 x %2, PDF %3 x %4")
                            .arg(preview.page.width())
                            .arg(preview.page.height())
                            .arg(printed.width())
                            .arg(printed.height())));
    QCOMPARE(qRound(preview.page.dotsPerMeterX() * 0.0254), kDpi);
    int shown = 0;
    for (int n = 0; n < 8; ++n) {
        const QRect a = pdfcheck::find(preview.page, slotColour(n), 40).box;
        const QRect b = pdfcheck::find(printed, slotColour(n), 40).box;
        QCOMPARE(a.isEmpty(), b.isEmpty());
        if (a.isEmpty())
            continue;
        ++shown;
        const QString mismatch = testutils::boxMismatch(a, b, 2);
        QVERIFY2(mismatch.isEmpty(), qPrintable(QStringLiteral("slot %1: %2").arg(n).arg(mismatch)));
    }
    QVERIFY(shown > 0);
}

QTEST_MAIN(TestPrintedPage)
#include "tst_printedpage.moc"
