// The print run as the user gets it: the PDF that it writes (its paper, its one page, the
// pictures and texts that poppler finds on it), the job that it hands the print system,
// and the message that ends a run that failed.
#include "doubles/fixedprintercatalogue.h"
#include "pdfcheck.h"
#include "testutils.h"

#include "board/boardmodel.h"
#include "platform/desktop.h"
#include "platform/printercatalogue.h"
#include "platform/printjobs.h"
#include "platform/settingsstore.h"
#include "platform/textfile.h"
#include "printing/printrun.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTest>

using printing::PrintSettings;

namespace {

constexpr int kDpi = 100;
constexpr double kLeftMargin = 50.4;     // the sheet's own left and right margins, 0.7 inch
constexpr double kTopMargin = 72 / 2.54; // 1 cm, top and bottom

/// Settings as a layout and an OK in the dialog leave them, printing to a PDF file.
PrintSettings settingsFor(int layoutNumber, const QString &pdf, int paper = sheet::kPaperA4)
{
    PrintSettings s;
    printing::applyLayout(s, *printing::findLayout(layoutNumber));
    s.orientation = printing::orientationOfPreset(s.orientation);
    s.paperSize = qint16(paper);
    s.printerSpec = platform::kPdfPrinterName + QStringLiteral(" on ") + pdf;
    return s;
}

QColor slotColour(int n)
{
    return QColor::fromHsv(n * 45, 255, 255);
}

QString solidPicture(const QString &folder, int n, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(slotColour(n));
    const QString path = QStringLiteral("%1/%2.bmp").arg(folder).arg(n);
    return image.save(path, "BMP") ? path : QString();
}

/// A picture's box on the page, in points of paper.
QRectF boxInPoints(const QImage &page, int n)
{
    const pdfcheck::Found found = pdfcheck::find(page, slotColour(n), 40);
    if (found.pixels < 20)
        return {};
    const QRect b = found.box;
    return QRectF(b.left() * 72.0 / kDpi, b.top() * 72.0 / kDpi, b.width() * 72.0 / kDpi,
                  b.height() * 72.0 / kDpi);
}

/// Takes the jobs that a run hands the print system, keeping a copy of each document.
class JobTaker final : public platform::PrintJobSubmitter {
public:
    explicit JobTaker(QString folder) : m_folder(std::move(folder)) {}

    platform::PrintJob submitPdf(const QString &queue, const QString &title, const QString &pdfFile,
                                 const platform::JobSheet &sheet, int copies) override
    {
        const QString copy = QDir(m_folder).filePath(QStringLiteral("job%1.pdf").arg(jobs.size() + 1));
        QFile::copy(pdfFile, copy);
        jobs.append({queue, title, copy, sheet, copies});
        return {int(jobs.size()), {}, waiting};
    }

    struct Job {
        QString queue;
        QString title;
        QString document;
        platform::JobSheet sheet;
        int copies = 0;
    };
    QList<Job> jobs;
    QString waiting; ///< what the print system says about the jobs it holds

private:
    QString m_folder;
};

} // namespace

class TestPrintRun : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<testutils::BoardFixture> fx;
    QString pdf() const { return fx->dir.filePath(QStringLiteral("out.pdf")); }
    QString picture(int n, QSize size = {400, 300}) { return solidPicture(fx->tempFolder(), n, size); }
    printing::RunOutcome print(PrintSettings &s)
    {
        return printing::runPrint(s, fx->board(), fx->settings, printing::PrintOutput{});
    }
    void namesOptions(bool fileNames, bool computerName)
    {
        fx->settings.write(QStringLiteral("FileName"), QStringLiteral("Check"),
                           fileNames ? QStringLiteral("1") : QStringLiteral("0"));
        fx->settings.write(QStringLiteral("CpName"), QStringLiteral("Check"),
                           computerName ? QStringLiteral("1") : QStringLiteral("0"));
    }

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() { fx = std::make_unique<testutils::BoardFixture>(); }
    void cleanup() { fx.reset(); }

    void printLayouts_data();
    void printLayouts();
    void eachLayoutPlacesItsSlots_data();
    void eachLayoutPlacesItsSlots();
    void paperOfThePdf_data();
    void paperOfThePdf();
    void sameSheetsForLayoutsOneTwoAndEightNine();
    void computerName_data();
    void computerName();
    void pictureSizes_data();
    void pictureSizes();
    void textsAndPictures();
    void fileNames();
    void photosOwnNames_data();
    void photosOwnNames();
    void missingSlotFile_data();
    void missingSlotFile();
    void unreadableSlotFile_data();
    void unreadableSlotFile();
    void failures_data();
    void failures();
    void printsOnTheChosenQueue_data();
    void printsOnTheChosenQueue();
};

// The layouts and their sheets: the one table that the print run and the dialog follow.
void TestPrintRun::printLayouts_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("zoom");
    QTest::addColumn<bool>("portrait"); // what the dialog shows first
    QTest::addColumn<bool>("grid");
    QTest::addColumn<QList<int>>("sizes"); // wide and gutter columns, picture and text rows, name font
    QTest::newRow("1枚") << 1 << 200 << false << false << QList<int>{60, 1, 280, 10, 8};
    QTest::newRow("2枚") << 2 << 145 << true << false << QList<int>{60, 1, 280, 10, 8};
    QTest::newRow("4枚") << 4 << 200 << false << true << QList<int>{29, 1, 135, 8, 8};
    QTest::newRow("8枚") << 8 << 130 << true << true << QList<int>{29, 3, 135, 20, 10};
    QTest::newRow("8枚小") << 9 << 90 << true << true << QList<int>{29, 3, 135, 20, 10};
}

void TestPrintRun::printLayouts()
{
    QFETCH(int, number);
    QFETCH(int, zoom);
    QFETCH(bool, portrait);
    QFETCH(bool, grid);
    QFETCH(QList<int>, sizes);
    const printing::PrintLayout *layout = printing::findLayout(number);
    QVERIFY(layout);
    QCOMPARE(layout->gridPictures, grid);
    // A previous print's values are all overwritten except the printer.
    PrintSettings s{7, 33, 2, qint16(sheet::kPaperB4), QStringLiteral("P on p"), 10};
    printing::applyLayout(s, *layout);
    QCOMPARE(s.layoutNumber, number);
    QCOMPARE(s.zoom, zoom);
    QCOMPARE(printing::orientationOfPreset(s.orientation), portrait ? sheet::kPortrait : sheet::kLandscape);
    QCOMPARE(s.paperSize, sheet::kPaperA4);
    QCOMPARE(s.printerSpec, QStringLiteral("P on p"));
    const printing::SheetSizes sheetSizes = printing::sheetSizes(number);
    QCOMPARE((QList<int>{sheetSizes.wideColumn, sheetSizes.gutterColumn, sheetSizes.pictureRow,
                         sheetSizes.textRow, sheetSizes.nameFontSize}),
             sizes);
}

void TestPrintRun::eachLayoutPlacesItsSlots_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QList<int>>("shown"); // the slots whose pictures page 1 shows
    QTest::newRow("1枚") << 1 << QList<int>{0};
    QTest::newRow("2枚") << 2 << QList<int>{0, 2};
    QTest::newRow("4枚") << 4 << QList<int>{0, 1, 2, 3};
    QTest::newRow("8枚") << 8 << QList<int>{0, 1, 2, 3, 4, 5, 6, 7};
    QTest::newRow("8枚小") << 9 << QList<int>{0, 1, 2, 3, 4, 5, 6, 7};
}

// Every slot holds a 4:3 picture: each layout shows the slots it prints, each at the top
// left of its cell at the layout's sizes and zoom, cut where page 1 or the grid ends.
void TestPrintRun::eachLayoutPlacesItsSlots()
{
    QFETCH(int, number);
    QFETCH(QList<int>, shown);
    for (int n = 0; n < 8; ++n)
        fx->board().setSlotFilePath(n, picture(n));
    namesOptions(false, false);
    PrintSettings s = settingsFor(number, pdf());
    const auto outcome = print(s);
    QVERIFY2(outcome.completed && outcome.printed, qPrintable(outcome.reason));
    QCOMPARE(printing::endMessage(outcome), printing::kEndMessage);
    const QImage page = pdfcheck::page1(pdf(), kDpi);
    QVERIFY(!page.isNull());

    const printing::PrintLayout &layout = *printing::findLayout(number);
    const printing::SheetSizes sizes = printing::sheetSizes(number);
    const double zoom = layout.zoom / 100.0;
    const double wide = sheet::Worksheet::columnPoints(sizes.wideColumn);
    const double gutter = sheet::Worksheet::columnPoints(sizes.gutterColumn);
    const printing::PictureSizes pictures =
        layout.gridPictures ? printing::kGridPictureSizes : printing::kLeftPictureSizes;
    // A 4:3 picture at the layout's width is higher than the height test in both steps.
    const QSizeF pictureSize(pictures.heightSet * 4 / 3, pictures.heightSet);
    const QSizeF paper = page.size() * 72.0 / kDpi;
    // What page 1 shows of the sheet, in sheet points: the printable part of the paper
    // at the zoom, within the grid.
    const QRectF grid(0, 0, 2 * wide + gutter, 5 * sizes.textRow + 4 * sizes.pictureRow);
    const QRectF visible = grid.intersected(
        QRectF(0, 0, (paper.width() - 2 * kLeftMargin) / zoom, (paper.height() - 2 * kTopMargin) / zoom));
    QList<int> found;
    for (int n = 0; n < 8; ++n) {
        const QRectF box = boxInPoints(page, n);
        if (box.isEmpty())
            continue;
        found << n;
        const int row = n / 2;
        const QRectF inSheet(
            QPointF(n % 2 ? wide + gutter : 0, sizes.textRow + row * (sizes.pictureRow + sizes.textRow)),
            pictureSize);
        const QRectF shownPart = inSheet.intersected(visible);
        const QRectF expected(kLeftMargin + shownPart.left() * zoom, kTopMargin + shownPart.top() * zoom,
                              shownPart.width() * zoom, shownPart.height() * zoom);
        const QString mismatch = testutils::boxMismatch(box.toRect(), expected.toRect(), 2);
        QVERIFY2(mismatch.isEmpty(), qPrintable(QStringLiteral("slot %1: %2").arg(n).arg(mismatch)));
    }
    QCOMPARE(found, shown);
}

void TestPrintRun::paperOfThePdf_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("paper");
    QTest::addColumn<QSize>("points");
    QTest::newRow("1枚, landscape A4") << 1 << sheet::kPaperA4 << QSize(842, 595);
    QTest::newRow("2枚, portrait A4") << 2 << sheet::kPaperA4 << QSize(595, 842);
    QTest::newRow("4枚, landscape A4") << 4 << sheet::kPaperA4 << QSize(842, 595);
    QTest::newRow("8枚, portrait A4") << 8 << sheet::kPaperA4 << QSize(595, 842);
    QTest::newRow("8枚小, portrait A4") << 9 << sheet::kPaperA4 << QSize(595, 842);
    QTest::newRow("1枚, landscape B4") << 1 << sheet::kPaperB4 << QSize(1032, 729);
    QTest::newRow("8枚, portrait B4") << 8 << sheet::kPaperB4 << QSize(729, 1032);
}

// Exactly one page, on the paper and in the orientation of the settings.
void TestPrintRun::paperOfThePdf()
{
    QFETCH(int, number);
    QFETCH(int, paper);
    QFETCH(QSize, points);
    for (int n = 0; n < 8; ++n)
        fx->board().setSlotFilePath(n, picture(n));
    PrintSettings s = settingsFor(number, pdf(), paper);
    const auto outcome = print(s);
    QVERIFY2(outcome.printed, qPrintable(outcome.reason));
    const pdfcheck::Info info = pdfcheck::info(pdf());
    QCOMPARE(info.pages, 1);
    QVERIFY2(std::abs(info.size.width() - points.width()) < 1 &&
                 std::abs(info.size.height() - points.height()) < 1,
             qPrintable(QStringLiteral("%1 x %2").arg(info.size.width()).arg(info.size.height())));
}

// Layouts 1 and 2 build one sheet, and so do 8 and 9: at the same zoom, orientation and
// paper they print the same page; 1 and 8 do not.
void TestPrintRun::sameSheetsForLayoutsOneTwoAndEightNine()
{
    for (int n = 0; n < 8; ++n)
        fx->board().setSlotFilePath(n, picture(n, {300 + 40 * n, 300}));
    fx->board().setSlotText(1, QStringLiteral("右の文"));
    namesOptions(true, true);
    const auto pageOf = [&](int number) {
        PrintSettings s = settingsFor(number, pdf(), sheet::kPaperB4);
        s.zoom = 60;
        s.orientation = sheet::kPortrait;
        if (!print(s).printed)
            return QImage();
        return pdfcheck::page1(pdf(), kDpi);
    };
    const QImage one = pageOf(1);
    const QImage eight = pageOf(8);
    QVERIFY(!one.isNull() && !eight.isNull());
    QCOMPARE(testutils::rootMeanSquareDifference(pageOf(2), one), 0.0);
    QCOMPARE(testutils::rootMeanSquareDifference(pageOf(9), eight), 0.0);
    QVERIFY(testutils::rootMeanSquareDifference(one, eight) > 1);
}

void TestPrintRun::computerName_data()
{
    QTest::addColumn<QString>("stored"); // "CpName"/"Check"; "-" = never stored
    QTest::addColumn<bool>("named");
    QTest::newRow("never stored") << "-" << true;
    QTest::newRow("1") << "1" << true;
    QTest::newRow("-2") << "-2" << true;
    QTest::newRow("0") << "0" << false;
    QTest::newRow("not a number") << "yes" << false;
}

// An empty board prints only the computer name, when the option is on.
void TestPrintRun::computerName()
{
    QFETCH(QString, stored);
    QFETCH(bool, named);
    if (stored != QLatin1String("-"))
        fx->settings.write(QStringLiteral("CpName"), QStringLiteral("Check"), stored);
    PrintSettings s = settingsFor(4, pdf());
    const auto outcome = print(s);
    QVERIFY2(outcome.printed, qPrintable(outcome.reason));
    QCOMPARE(pdfcheck::text(pdf()).trimmed(), named ? platform::computerName() : QString());
    const std::vector<pdfcheck::Word> words = pdfcheck::words(pdf());
    if (named) {
        // In A1: at the top left of the printable part of the page.
        QVERIFY(!words.empty());
        QVERIFY2(
            std::abs(words.front().box.left() - kLeftMargin) < 3 &&
                std::abs(words.front().box.top() - kTopMargin) < 3,
            qPrintable(QStringLiteral("%1, %2").arg(words.front().box.left()).arg(words.front().box.top())));
    }
}

void TestPrintRun::pictureSizes_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("paper"); // large enough for the whole picture
    QTest::addColumn<QSize>("pixels");
    QTest::addColumn<QSizeF>("points"); // in the sheet, before the zoom
    // 360 wide at 96 dpi is 480 pixels: heights after the width step are 268 and 300.
    QTest::newRow("left 268 becomes 270")
        << 1 << sheet::kPaperB4 << QSize(540, 402) << QSizeF(360.0 * 270 / 268, 270);
    QTest::newRow("left 300 becomes 270") << 2 << sheet::kPaperB4 << QSize(480, 400) << QSizeF(324, 270);
    QTest::newRow("left 265 stays") << 1 << sheet::kPaperB4 << QSize(432, 318) << QSizeF(360, 265);
    QTest::newRow("grid landscape keeps 180") << 8 << sheet::kPaperA4 << QSize(400, 300) << QSizeF(180, 135);
    QTest::newRow("grid portrait to 135") << 4 << sheet::kPaperA4 << QSize(300, 400) << QSizeF(101.25, 135);
    QTest::newRow("grid small enlarged") << 9 << sheet::kPaperA4 << QSize(40, 20) << QSizeF(180, 90);
}

void TestPrintRun::pictureSizes()
{
    QFETCH(int, number);
    QFETCH(int, paper);
    QFETCH(QSize, pixels);
    QFETCH(QSizeF, points);
    fx->board().setSlotFilePath(0, picture(0, pixels));
    PrintSettings s = settingsFor(number, pdf(), paper);
    QVERIFY(print(s).printed);
    const QRectF box = boxInPoints(pdfcheck::page1(pdf(), kDpi), 0);
    const double zoom = s.zoom / 100.0;
    const double tolerance = 2 * 72.0 / kDpi;
    const QString where = QStringLiteral("%1, %2, %3 x %4")
                              .arg(box.left())
                              .arg(box.top())
                              .arg(box.width() / zoom)
                              .arg(box.height() / zoom);
    QVERIFY2(std::abs(box.width() - points.width() * zoom) < tolerance &&
                 std::abs(box.height() - points.height() * zoom) < tolerance,
             qPrintable(where));
    // At the top left of cell A2.
    QVERIFY2(std::abs(box.left() - kLeftMargin) < tolerance &&
                 std::abs(box.top() - (kTopMargin + printing::sheetSizes(number).textRow * zoom)) < tolerance,
             qPrintable(where));
}

void TestPrintRun::textsAndPictures()
{
    BoardModel &b = fx->board();
    b.setSlotFilePath(0, picture(0));
    b.setSlotText(0, QStringLiteral("絵のある枠の文")); // never printed: the slot holds a picture
    b.setSlotText(1, QStringLiteral("右上の文\r\n二行目"));
    b.setSlotText(3, QStringLiteral("Text1")); // the text box's default text
    b.setSlotText(4, QStringLiteral("左の文"));
    b.setSlotText(7, QStringLiteral("<a.wmf>は非表示、印刷はできます。"));
    namesOptions(false, true);
    for (int number : {1, 2, 8}) {
        PrintSettings s = settingsFor(number, pdf(), sheet::kPaperB4);
        s.zoom = 60; // the whole grid on the page
        s.orientation = sheet::kPortrait;
        QVERIFY(print(s).printed);
        const std::vector<pdfcheck::Word> words = pdfcheck::words(pdf());
        QStringList texts;
        for (const pdfcheck::Word &w : words)
            texts << w.text;
        QCOMPARE(texts.join(QLatin1Char(' ')),
                 platform::computerName() + QStringLiteral(" 右上の文 二行目 左の文"));
        // The right slot's text in C2, the left one's in A6, in the cells' top left corners.
        const double zoom = s.zoom / 100.0;
        const printing::SheetSizes sizes = printing::sheetSizes(number);
        const double columnC = sheet::Worksheet::columnPoints(sizes.wideColumn) +
                               sheet::Worksheet::columnPoints(sizes.gutterColumn);
        const auto at = [&](const QString &text) {
            for (const pdfcheck::Word &w : words)
                if (w.text == text)
                    return w.box.topLeft();
            return QPointF(-1, -1);
        };
        const QPointF right = at(QStringLiteral("右上の文"));
        const QPointF left = at(QStringLiteral("左の文"));
        QVERIFY2(std::abs(right.x() - (kLeftMargin + columnC * zoom)) < 3 &&
                     std::abs(right.y() - (kTopMargin + sizes.textRow * zoom)) < 3,
                 qPrintable(QStringLiteral("%1, %2").arg(right.x()).arg(right.y())));
        QVERIFY2(std::abs(left.x() - kLeftMargin) < 3 &&
                     std::abs(left.y() - (kTopMargin + (3 * sizes.textRow + 2 * sizes.pictureRow) * zoom)) <
                         3,
                 qPrintable(QStringLiteral("%1, %2").arg(left.x()).arg(left.y())));
    }
}

void TestPrintRun::fileNames()
{
    namesOptions(true, false);
    for (int n : {0, 1, 6})
        fx->board().setSlotFilePath(n, picture(n));
    for (const auto &[number, expected] :
         {std::pair{1, QStringLiteral("0.bmp 6.bmp")}, std::pair{8, QStringLiteral("0.bmp 1.bmp 6.bmp")}}) {
        PrintSettings s = settingsFor(number, pdf(), sheet::kPaperB4);
        s.zoom = 60; // the whole grid on the page
        s.orientation = sheet::kPortrait;
        QVERIFY(print(s).printed);
        QStringList names = pdfcheck::text(pdf()).simplified().split(QLatin1Char(' '));
        names.sort();
        QCOMPARE(names.join(QLatin1Char(' ')), expected);
    }
    // With the option off, rows 3, 5, 7 and 9 stay empty.
    namesOptions(false, false);
    PrintSettings s = settingsFor(8, pdf());
    QVERIFY(print(s).printed);
    QCOMPARE(pdfcheck::text(pdf()).trimmed(), QString());
}

void TestPrintRun::photosOwnNames_data()
{
    QTest::addColumn<QString>("then"); // what happens after IMG_1234.JPG is dropped on slot 0
    QTest::addColumn<int>("slot");
    QTest::addColumn<QString>("printed");
    QTest::newRow("dropped") << "" << 0 << "IMG_1234.JPG";
    QTest::newRow("moved with the slot menu") << "copy to 3" << 3 << "IMG_1234.JPG";
    QTest::newRow("dragged to another slot") << "drag to 5" << 5 << "IMG_1234.JPG";
    QTest::newRow("replaced by another photo") << "drop DSC_0001.jpg" << 0 << "DSC_0001.jpg";
    QTest::newRow("replaced by a captured frame") << "capture" << 0 << "0.bmp";
    QTest::newRow("restored after a restart") << "restore" << 0 << "0.bmp";
    // The cleared slot's copy still holds the photo's pixels, but no longer for that slot.
    QTest::newRow("moved from a cleared slot") << "clear, copy to 3" << 3 << "0.bmp";
}

void TestPrintRun::photosOwnNames()
{
    QFETCH(QString, then);
    QFETCH(int, slot);
    QFETCH(QString, printed);
    namesOptions(true, false);
    const QString photos = fx->dir.filePath(QStringLiteral("photos"));
    QVERIFY(QDir().mkpath(photos));
    BoardModel &b = fx->board();
    QString file = testutils::writePicture(photos, QStringLiteral("IMG_1234.JPG"), {640, 480});
    testutils::placeFile(b, file, 0);
    QCOMPARE(b.slotFilePath(0), b.tempCopyPath(0));
    if (then == QLatin1String("copy to 3")) {
        b.pictures().copySlotPicture(0, 3);
    } else if (then == QLatin1String("drag to 5")) {
        b.setDragSourcePath(b.slotFilePath(0));
        fx->window->dropFiles(5, {b.dragSourcePath()});
    } else if (then == QLatin1String("drop DSC_0001.jpg")) {
        QString other = testutils::writePicture(photos, QStringLiteral("DSC_0001.jpg"), {640, 480});
        testutils::placeFile(b, other, 0);
    } else if (then == QLatin1String("capture")) {
        b.setActiveSlot(0);
        b.pictures().setSlotPicture(0, testutils::patternImage({320, 240}));
        b.pictures().saveActiveTempCopy();
    } else if (then == QLatin1String("restore")) {
        b.pictures().restoreAllSlots();
    } else if (then == QLatin1String("clear, copy to 3")) {
        b.clearSlot(0);
        b.pictures().copySlotPicture(0, 3);
    }
    QVERIFY(QFileInfo::exists(b.slotFilePath(slot)));
    PrintSettings s = settingsFor(8, pdf());
    QVERIFY(print(s).printed);
    // The name stands in the slot's name cell, in its column.
    const double columnC =
        kLeftMargin + 1.3 * (sheet::Worksheet::columnPoints(29) + sheet::Worksheet::columnPoints(3));
    bool found = false;
    for (const pdfcheck::Word &w : pdfcheck::words(pdf())) {
        QVERIFY2(printed.startsWith(QLatin1String("IMG")) || !w.text.contains(QLatin1String("IMG_1234")),
                 qPrintable(w.text));
        if (w.text == printed && (w.box.left() >= columnC - 3) == (slot % 2 == 1))
            found = true;
    }
    QVERIFY2(found, qPrintable(pdfcheck::text(pdf())));
    // The slot paths, which the settings keep, are the temporary copies as before.
    QCOMPARE(b.slotFilePath(slot), b.tempCopyPath(then.contains(QLatin1String("copy")) ? 0 : slot));
}

void TestPrintRun::missingSlotFile_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("missing");
    QTest::addColumn<bool>("printed");
    QTest::addColumn<QList<int>>("shown");
    QTest::newRow("grid, left slot before any right one") << 8 << 0 << false << QList<int>{};
    QTest::newRow("grid, after the first right one") << 8 << 2 << true << QList<int>{0, 1};
    QTest::newRow("grid, a right slot itself") << 4 << 1 << true << QList<int>{0, 2};
    QTest::newRow("left pictures") << 2 << 2 << false << QList<int>{};
}

void TestPrintRun::missingSlotFile()
{
    QFETCH(int, number);
    QFETCH(int, missing);
    QFETCH(bool, printed);
    QFETCH(QList<int>, shown);
    namesOptions(true, false);
    for (int n : {0, 1, 2})
        fx->board().setSlotFilePath(n, picture(n));
    QFile::remove(fx->board().slotFilePath(missing));
    PrintSettings s = settingsFor(number, pdf());
    const auto outcome = print(s);
    QCOMPARE(outcome.printed, printed);
    QCOMPARE(outcome.completed, printed);
    const QString message = printing::endMessage(outcome);
    if (printed) {
        QCOMPARE(message, printing::kEndMessage);
        QVERIFY(outcome.skippedOperations > 0);
        const QImage page = pdfcheck::page1(pdf(), kDpi);
        QList<int> found;
        for (int n = 0; n < 8; ++n)
            if (!boxInPoints(page, n).isEmpty())
                found << n;
        QCOMPARE(found, shown);
        // The skipped picture's name cell is written, empty.
        const QString text = pdfcheck::text(pdf());
        QVERIFY2(!text.contains(QStringLiteral("%1.bmp").arg(missing)), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("0.bmp")), qPrintable(text));
    } else {
        QVERIFY(QFileInfo(pdf()).size() == 0);
        QVERIFY(message.startsWith(QStringLiteral("印刷できませんでした。\n")));
        QVERIFY2(message.contains(QStringLiteral("%1.bmp").arg(missing)), qPrintable(message));
    }
}

void TestPrintRun::unreadableSlotFile_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("unreadable");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("grid, left slot before any right one") << 8 << 0 << QByteArray("not a picture");
    QTest::newRow("grid, a right slot") << 8 << 1 << QByteArray("not a picture");
    QTest::newRow("grid, a left slot after the first right one") << 4 << 2 << QByteArray();
    QTest::newRow("left pictures") << 2 << 2 << QByteArray("not a picture");
    QTest::newRow("phone photo cut short, right slot") << 9 << 1 << QByteArray("phone/truncated.heic");
}

// A slot file that is there but cannot be read as a picture ends the run with a reason
// that names it, in every slot: skipped, it would print an empty box as if all went well.
void TestPrintRun::unreadableSlotFile()
{
    QFETCH(int, number);
    QFETCH(int, unreadable);
    QFETCH(QByteArray, bytes);
    for (int n : {0, 1, 2})
        fx->board().setSlotFilePath(n, picture(n));
    const QString file = fx->dir.filePath(QStringLiteral("unreadable-%1.heic").arg(unreadable));
    if (bytes.startsWith("phone/"))
        QVERIFY(QFile::copy(testutils::testData(QString::fromLatin1(bytes)), file));
    else
        QVERIFY(platform::textfile::writeBytes(file, bytes));
    fx->board().setSlotFilePath(unreadable, file);
    PrintSettings s = settingsFor(number, pdf());
    const auto outcome = print(s);
    QVERIFY(!outcome.printed);
    QVERIFY(!outcome.completed);
    QCOMPARE(outcome.failedStep,
             number == 2 ? QStringLiteral("placeLeftPictures") : QStringLiteral("placeGridPictures"));
    QVERIFY(QFileInfo(pdf()).size() == 0);
    const QString message = printing::endMessage(outcome);
    QVERIFY(message.startsWith(QStringLiteral("印刷できませんでした。\n")));
    QVERIFY2(message.contains(QFileInfo(file).fileName()), qPrintable(message));
}

void TestPrintRun::failures_data()
{
    QTest::addColumn<QString>("printerSpec"); // "" keeps the PDF file, "-" is none
    QTest::addColumn<int>("zoom");            // 0 keeps the layout's
    QTest::addColumn<QString>("step");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<QString>("reason");
    QTest::newRow("zoom 401 refused")
        << "" << 401 << "setUpPageAndPrint" << false << "倍率 401 は 10 から 400 の範囲にありません。";
    QTest::newRow("zoom 9 refused") << "" << 9 << "setUpPageAndPrint" << false
                                    << "倍率 9 は 10 から 400 の範囲にありません。";
    QTest::newRow("no printer chosen")
        << "-" << 0 << "setUpPageAndPrint" << true << "プリンタが選ばれていません。";
    QTest::newRow("unknown printer")
        << "NoSuchQueue on NoSuchQueue" << 0 << "setUpPageAndPrint" << true
        << "プリンタ「NoSuchQueue」が見つかりません。プリンタが外されたか、名前が変わりました。";
    QTest::newRow("folder gone") << "PDFファイル on /nonexistent-folder/out.pdf" << 0 << "setUpPageAndPrint"
                                 << true << "フォルダ「/nonexistent-folder」がありません。";
}

// The message that a failed run ends with says that nothing was printed, and why.
void TestPrintRun::failures()
{
    QFETCH(QString, printerSpec);
    QFETCH(int, zoom);
    QFETCH(QString, step);
    QFETCH(bool, closes);
    QFETCH(QString, reason);
    fx->board().setSlotText(3, QStringLiteral("文"));
    PrintSettings s = settingsFor(8, pdf());
    if (zoom)
        s.zoom = qint16(zoom);
    if (printerSpec == QLatin1String("-"))
        s.printerSpec.clear();
    else if (!printerSpec.isEmpty())
        s.printerSpec = printerSpec;
    const auto outcome = print(s);
    QCOMPARE(outcome.failedStep, step);
    QVERIFY(!outcome.printed);
    // A failed print still closes the sheet: the run completes, unprinted.
    QCOMPARE(outcome.completed, closes);
    QCOMPARE(printing::endMessage(outcome), QStringLiteral("印刷できませんでした。\n") + reason);
    QVERIFY(!QFileInfo::exists(pdf()));
    // The next run, with the settings right, prints.
    PrintSettings again = settingsFor(8, pdf());
    QVERIFY(print(again).printed);
    QCOMPARE(pdfcheck::info(pdf()).pages, 1);
}

void TestPrintRun::printsOnTheChosenQueue_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("paper");
    QTest::addColumn<QString>("waiting");
    QTest::newRow("4枚 on A4") << 4 << sheet::kPaperA4 << "";
    QTest::newRow("8枚 on B4, the printer stopped")
        << 8 << sheet::kPaperB4 << "プリンタ「Office」は止まっています。";
}

// The page goes to the queue that the settings name, once, on their paper and in their
// orientation; a job that the print system holds ends with why it waits.
void TestPrintRun::printsOnTheChosenQueue()
{
    QFETCH(int, number);
    QFETCH(int, paper);
    QFETCH(QString, waiting);
    for (int n = 0; n < 8; ++n)
        fx->board().setSlotFilePath(n, picture(n));
    platform::FixedPrinterCatalogue queues;
    queues.entries = {{QStringLiteral("Home"), QStringLiteral("ipp://home/")},
                      {QStringLiteral("Office"), QStringLiteral("ipp://office/")}};
    JobTaker taker(fx->dir.path());
    taker.waiting = waiting;
    PrintSettings s = settingsFor(number, pdf(), paper);
    s.printerSpec = QStringLiteral("Office on ipp://office/");
    const auto outcome =
        printing::runPrint(s, fx->board(), fx->settings, printing::PrintOutput{&queues, &taker, {}});
    QVERIFY2(outcome.printed && outcome.completed, qPrintable(outcome.reason));
    QCOMPARE(printing::endMessage(outcome), waiting.isEmpty() ? printing::kEndMessage : waiting);
    QVERIFY(!QFileInfo::exists(pdf()));
    QCOMPARE(taker.jobs.size(), 1);
    const JobTaker::Job &job = taker.jobs.front();
    QCOMPARE(job.queue, QStringLiteral("Office"));
    QCOMPARE(job.copies, 1);
    QCOMPARE(job.title, QStringLiteral("ヴェルダロ"));
    const bool b4 = paper == sheet::kPaperB4;
    QCOMPARE(job.sheet.paper, b4 ? QStringLiteral("B4") : QStringLiteral("A4"));
    QCOMPARE(job.sheet.landscape, number == 4);
    const pdfcheck::Info info = pdfcheck::info(job.document);
    QCOMPARE(info.pages, 1);
    const QSize portrait = b4 ? QSize(729, 1032) : QSize(595, 842);
    QCOMPARE(info.size.toSize(), number == 4 ? portrait.transposed() : portrait);
    QVERIFY(!boxInPoints(pdfcheck::page1(job.document, kDpi), 0).isEmpty());
}

QTEST_MAIN(TestPrintRun)
#include "tst_printrun.moc"
