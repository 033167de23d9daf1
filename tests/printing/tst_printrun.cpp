// The print run against the real sheet engine, recorded operation by operation.
#include "recordingautomation.h"
#include "testutils.h"

#include "board/boardmodel.h"
#include "platform/desktop.h"
#include "platform/settingsstore.h"
#include "platform/textfile.h"
#include "printing/excelprint.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTest>

using ExcelPrint::PrintSettings;
using ExcelPrint::RunPrint;

namespace {

/// Settings as a layout and an OK in the dialog leave them, printing to a PDF file.
PrintSettings settingsFor(int layoutType, const QString &pdf)
{
    PrintSettings s;
    ExcelPrint::applyLayout(s, *ExcelPrint::findLayout(layoutType));
    s.PrintOrientation = s.PrintOrientation == 1 ? 1 : 2;
    s.PrinterSpec = QStringLiteral("PDFファイル on ") + pdf;
    return s;
}

QStringList between(const QStringList &log, const QString &first, const QString &last)
{
    const qsizetype from = log.indexOf(first);
    qsizetype to = from;
    while (to >= 0 && to < log.size() && !log.at(to).startsWith(last))
        ++to;
    return from < 0 || to >= log.size() ? QStringList() : log.mid(from, to - from + 1);
}

} // namespace

class TestPrintRun : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<testutils::BoardFixture> fx;
    QString pdf() const { return fx->dir.filePath(QStringLiteral("out.pdf")); }
    QString picture(int n, QSize size)
    {
        return testutils::writePicture(fx->tempFolder(), QStringLiteral("%1.bmp").arg(n), size);
    }

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() { fx = std::make_unique<testutils::BoardFixture>(); }
    void cleanup() { fx.reset(); }

    void layoutTable_data();
    void layoutTable();
    void wholeSequenceOfTheEightPictureExample();
    void sheetGeometry_data();
    void sheetGeometry();
    void sameSheetsForLayoutsOneTwoAndEightNine();
    void emptyBoardPrintsOnlyTheComputerName_data();
    void emptyBoardPrintsOnlyTheComputerName();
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
};

void TestPrintRun::layoutTable_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("zoom");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<bool>("grid");
    QTest::newRow("1枚") << "Command1(0)" << 1 << 200 << 0 << false;
    QTest::newRow("2枚") << "Command2" << 2 << 145 << 1 << false;
    QTest::newRow("4枚") << "Command3" << 4 << 200 << 0 << true;
    QTest::newRow("8枚") << "Command4" << 8 << 130 << 1 << true;
    QTest::newRow("8枚小") << "Command5" << 9 << 90 << 1 << true;
}

void TestPrintRun::layoutTable()
{
    QFETCH(QString, button);
    QFETCH(int, type);
    QFETCH(int, zoom);
    QFETCH(int, orientation);
    QFETCH(bool, grid);
    const ExcelPrint::Layout *layout = ExcelPrint::findLayout(type);
    QVERIFY(layout);
    QCOMPARE(QString::fromLatin1(layout->button), button);
    // A previous print's values are all overwritten except the printer.
    PrintSettings s{7, 33, 2, 12, QStringLiteral("P on p"), 10};
    ExcelPrint::applyLayout(s, *layout);
    QCOMPARE(s.PrintLayoutType, type);
    QCOMPARE(s.PrintZoom, zoom);
    QCOMPARE(s.PrintOrientation, orientation);
    QCOMPARE(s.PrintPaperSize, 9);
    QCOMPARE(s.PrinterSpec, QStringLiteral("P on p"));
    QCOMPARE(layout->gridPictures, grid);
}

void TestPrintRun::wholeSequenceOfTheEightPictureExample()
{
    // Three pictures on slots 2, 3 and 4, layout 8, both options at their defaults.
    for (int n : {2, 3, 4})
        fx->board().setSlotFilePath(n, picture(n, {400, 300}));
    Recorder rec;
    PrintSettings s = settingsFor(8, pdf());
    const auto outcome = RunPrint(s, fx->board(), fx->settings, rec.factory());
    QVERIFY2(outcome.completed && outcome.printed, qPrintable(outcome.reason));

    QStringList expected = {"Workbooks.Add",
                            "Visible=false",
                            "Columns(A:A).ColumnWidth=29",
                            "Columns(B:B).ColumnWidth=3",
                            "Columns(C:C).ColumnWidth=29",
                            "Rows(1:1).RowHeight=20"};
    for (int row = 2; row <= 9; ++row)
        expected << QStringLiteral("Rows(%1:%1).RowHeight=%2").arg(row).arg(row % 2 ? 20 : 135);
    expected << "InchesToPoints(0.393700787401575)"
             << "PageSetup.TopMargin=28.3465"
             << "InchesToPoints(0.393700787401575)"
             << "PageSetup.BottomMargin=28.3465"
             << "Cells.HorizontalAlignment=1"
             << "Cells.VerticalAlignment=-4160"
             << "Cells.WrapText=true"
             << "Cells.Orientation=0"
             << "Cells.AddIndent=false"
             << "Cells.ShrinkToFit=true"
             << "Cells.MergeCells=false";
    for (const auto &[cell, n] : {std::pair{"A4", 2}, std::pair{"C4", 3}, std::pair{"A6", 4}})
        expected << QStringLiteral("Range(%1).Select").arg(QLatin1String(cell))
                 << QStringLiteral("Pictures.Insert(%1.bmp)").arg(n) << "Picture.Select"
                 << "Selection"
                 << "ShapeRange.LockAspectRatio=true"
                 << "Placement=2"
                 << "PrintObject=true"
                 << "ShapeRange.Width=180"
                 << "ShapeRange.Height?135.00";
    expected << "PageSetup.PrintTitleRows="
             << "PageSetup.PrintTitleColumns="
             << "PageSetup.PrintArea=$A$1:$C$9"
             << "Cells(1,1).Font.Size=10" << QStringLiteral("Cells(1,1).Value=") + platform::computerName()
             << "PageSetup.Orientation=1"
             << "PageSetup.PaperSize=9"
             << "PageSetup.Zoom=130" << QStringLiteral("PrintOut(1,1,1,PDFファイル on %1)").arg(pdf())
             << "DisplayAlerts=false"
             << "Quit"
             << "DisplayAlerts=true";
    QCOMPARE(rec.log, expected);
    QCOMPARE(s.NameFontSize, 10);
    QVERIFY(QFileInfo(pdf()).size() > 0);
    QCOMPARE(ExcelPrint::endMessage(outcome), QStringLiteral("印刷が終了しました。"));
}

void TestPrintRun::sheetGeometry_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QList<double>>("sizes"); // A, B, C widths; picture row; text row; name font
    QTest::newRow("1") << 1 << QList<double>{60, 1, 60, 280, 10, 8};
    QTest::newRow("2") << 2 << QList<double>{60, 1, 60, 280, 10, 8};
    QTest::newRow("4") << 4 << QList<double>{29, 1, 29, 135, 8, 8};
    QTest::newRow("8") << 8 << QList<double>{29, 3, 29, 135, 20, 10};
    QTest::newRow("9") << 9 << QList<double>{29, 3, 29, 135, 20, 10};
}

void TestPrintRun::sheetGeometry()
{
    QFETCH(int, type);
    QFETCH(QList<double>, sizes);
    Recorder rec;
    PrintSettings s = settingsFor(type, pdf());
    QVERIFY(RunPrint(s, fx->board(), fx->settings, rec.factory()).completed);
    QVERIFY(rec.lastSheet);
    const sheet::Worksheet &ws = *rec.lastSheet;
    QCOMPARE(ws.columnWidth(1), sizes[0]);
    QCOMPARE(ws.columnWidth(2), sizes[1]);
    QCOMPARE(ws.columnWidth(3), sizes[2]);
    for (int row = 1; row <= 9; ++row)
        QCOMPARE(ws.rowHeight(row), row % 2 == 0 ? sizes[3] : sizes[4]); // row 9 too
    QCOMPARE(double(s.NameFontSize), sizes[5]);
    QVERIFY(qAbs(ws.pageSetup().topMargin - 28.3464566929134) < 1e-9);
    QVERIFY(qAbs(ws.pageSetup().bottomMargin - 28.3464566929134) < 1e-9);
    // Every cell of the sheet, not only the grid, carries the format; nothing is merged.
    for (const auto &[row, column] : {std::pair{1, 1}, {5, 2}, {9, 3}, {100, 50}}) {
        const sheet::CellFormat f = ws.formatAt(row, column);
        QCOMPARE(f.mergeCells, false);
        QCOMPARE(f.wrapText, true);
        QCOMPARE(f.shrinkToFit, true);
        QCOMPARE(f.verticalAlignment, -4160);
    }
    QCOMPARE(ws.pageSetup().zoom, int(ExcelPrint::findLayout(type)->zoom));
}

void TestPrintRun::sameSheetsForLayoutsOneTwoAndEightNine()
{
    for (int n = 0; n < 8; ++n)
        fx->board().setSlotFilePath(n, picture(n, {300 + 40 * n, 300}));
    fx->board().setSlotText(1, QStringLiteral("右の文"));
    auto sheetPart = [&](int type) {
        Recorder rec;
        PrintSettings s = settingsFor(type, pdf());
        RunPrint(s, fx->board(), fx->settings, rec.factory());
        return between(rec.log, QStringLiteral("Workbooks.Add"), QStringLiteral("Cells(1,1).Value"));
    };
    const QStringList one = sheetPart(1);
    QVERIFY(!one.isEmpty());
    QCOMPARE(sheetPart(2), one);
    const QStringList eight = sheetPart(8);
    QVERIFY(!eight.isEmpty());
    QCOMPARE(sheetPart(9), eight);
    QVERIFY(one != eight);
}

void TestPrintRun::emptyBoardPrintsOnlyTheComputerName_data()
{
    QTest::addColumn<QString>("stored"); // "CpName"/"Check"; "-" = never stored
    QTest::addColumn<bool>("named");
    QTest::newRow("never stored") << "-" << true;
    QTest::newRow("1") << "1" << true;
    QTest::newRow("-2") << "-2" << true;
    QTest::newRow("0") << "0" << false;
    QTest::newRow("not a number") << "yes" << false;
}

void TestPrintRun::emptyBoardPrintsOnlyTheComputerName()
{
    QFETCH(QString, stored);
    QFETCH(bool, named);
    if (stored != QLatin1String("-"))
        fx->settings.write(QStringLiteral("CpName"), QStringLiteral("Check"), stored);
    Recorder rec;
    PrintSettings s = settingsFor(4, pdf());
    const auto outcome = RunPrint(s, fx->board(), fx->settings, rec.factory());
    QVERIFY(outcome.printed);
    QVERIFY(rec.lastSheet);
    const auto &cells = rec.lastSheet->cells();
    if (named) {
        QCOMPARE(cells.size(), size_t(1));
        QCOMPARE(rec.lastSheet->cellAt(1, 1)->value, platform::computerName());
        QCOMPARE(rec.lastSheet->cellAt(1, 1)->fontSize, 8.0);
    } else {
        QVERIFY(cells.empty());
    }
    QVERIFY(rec.lastSheet->pictures().empty());
}

void TestPrintRun::pictureSizes_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QSize>("pixels");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    // 360 wide at 96 dpi is 480 pixels: heights after the width step are 268 and 300.
    QTest::newRow("left 268 becomes 270") << 1 << QSize(540, 402) << 360.0 * 270 / 268 << 270.0;
    QTest::newRow("left 300 becomes 270") << 2 << QSize(480, 400) << 324.0 << 270.0;
    QTest::newRow("left 265 stays") << 1 << QSize(432, 318) << 360.0 << 265.0;
    QTest::newRow("grid landscape keeps 180") << 8 << QSize(400, 300) << 180.0 << 135.0;
    QTest::newRow("grid portrait to 135") << 4 << QSize(300, 400) << 101.25 << 135.0;
    QTest::newRow("grid small enlarged") << 9 << QSize(40, 20) << 180.0 << 90.0;
}

void TestPrintRun::pictureSizes()
{
    QFETCH(int, type);
    QFETCH(QSize, pixels);
    QFETCH(double, width);
    QFETCH(double, height);
    fx->board().setSlotFilePath(0, picture(0, pixels));
    Recorder rec;
    PrintSettings s = settingsFor(type, pdf());
    QVERIFY(RunPrint(s, fx->board(), fx->settings, rec.factory()).printed);
    QCOMPARE(rec.lastSheet->pictures().size(), size_t(1));
    const sheet::Picture &p = rec.lastSheet->pictures().front();
    QVERIFY2(qAbs(p.width - width) < 0.01, qPrintable(QString::number(p.width)));
    QVERIFY2(qAbs(p.height - height) < 0.01, qPrintable(QString::number(p.height)));
    QCOMPARE(p.left, 0.0);
    QCOMPARE(p.top, rec.lastSheet->rowHeight(1));
    QCOMPARE(p.placement, 2);
    QVERIFY(p.lockAspectRatio && p.printObject);
}

void TestPrintRun::textsAndPictures()
{
    BoardModel &b = fx->board();
    b.setSlotFilePath(0, picture(0, {400, 300}));
    b.setSlotText(0, QStringLiteral("絵のある枠の文")); // never printed: the slot holds a picture
    b.setSlotText(1, QStringLiteral("右上の文\r\n二行目"));
    b.setSlotText(3, QStringLiteral("Text1")); // the text box's default text
    b.setSlotText(4, QStringLiteral("左の文"));
    b.setSlotText(7, QStringLiteral("<a.wmf>は非表示、印刷はできます。"));
    for (int type : {1, 2, 8}) {
        Recorder rec;
        PrintSettings s = settingsFor(type, pdf());
        QVERIFY(RunPrint(s, b, fx->settings, rec.factory()).printed);
        const QStringList values = rec.log.filter(QStringLiteral(".Value="));
        QCOMPARE(values, (QStringList{"Range(C2).Value=右上の文\r\n二行目", "Range(A6).Value=左の文",
                                      QStringLiteral("Cells(1,1).Value=") + platform::computerName()}));
        QCOMPARE(rec.lastSheet->cellAt(2, 3)->fontSize, sheet::kStandardFontSize);
    }
}

void TestPrintRun::fileNames()
{
    fx->settings.write(QStringLiteral("FileName"), QStringLiteral("Check"), QStringLiteral("1"));
    fx->settings.write(QStringLiteral("CpName"), QStringLiteral("Check"), QStringLiteral("0"));
    for (int n : {0, 1, 6})
        fx->board().setSlotFilePath(n, picture(n, {400, 300}));
    for (const auto &[type, expected] :
         {std::pair{1, QStringList{"Cells(3,1).Font.Size=8", "Cells(3,1).Value=0.bmp",
                                   "Cells(9,1).Font.Size=8", "Cells(9,1).Value=6.bmp"}},
          std::pair{8, QStringList{"Cells(3,1).Font.Size=10", "Cells(3,1).Value=0.bmp",
                                   "Cells(3,3).Font.Size=10", "Cells(3,3).Value=1.bmp",
                                   "Cells(9,1).Font.Size=10", "Cells(9,1).Value=6.bmp"}}}) {
        Recorder rec;
        PrintSettings s = settingsFor(type, pdf());
        QVERIFY(RunPrint(s, fx->board(), fx->settings, rec.factory()).printed);
        QCOMPARE(rec.log.filter(QStringLiteral("Cells(")), expected);
    }
    // With the option off, rows 3, 5, 7 and 9 stay empty.
    fx->settings.write(QStringLiteral("FileName"), QStringLiteral("Check"), QStringLiteral("0"));
    Recorder rec;
    PrintSettings s = settingsFor(8, pdf());
    QVERIFY(RunPrint(s, fx->board(), fx->settings, rec.factory()).printed);
    QVERIFY(rec.lastSheet->cells().empty());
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
    fx->settings.write(QStringLiteral("FileName"), QStringLiteral("Check"), QStringLiteral("1"));
    fx->settings.write(QStringLiteral("CpName"), QStringLiteral("Check"), QStringLiteral("0"));
    const QString photos = fx->dir.filePath(QStringLiteral("photos"));
    QVERIFY(QDir().mkpath(photos));
    BoardModel &b = fx->board();
    QString file = testutils::writePicture(photos, QStringLiteral("IMG_1234.JPG"), {640, 480});
    b.placeFile(file, 0);
    QCOMPARE(b.slotFilePath(0), b.tempCopyPath(0));
    if (then == QLatin1String("copy to 3")) {
        b.copySlotPicture(0, 3);
    } else if (then == QLatin1String("drag to 5")) {
        b.setDragSourcePath(b.slotFilePath(0));
        fx->form->dropFiles(5, {b.dragSourcePath()});
    } else if (then == QLatin1String("drop DSC_0001.jpg")) {
        QString other = testutils::writePicture(photos, QStringLiteral("DSC_0001.jpg"), {640, 480});
        b.placeFile(other, 0);
    } else if (then == QLatin1String("capture")) {
        b.setActiveSlot(0);
        b.setSlotPicture(0, testutils::patternImage({320, 240}));
        b.saveActiveTempCopy();
    } else if (then == QLatin1String("restore")) {
        b.restoreAllSlots();
    } else if (then == QLatin1String("clear, copy to 3")) {
        b.clearSlot(0);
        b.copySlotPicture(0, 3);
    }
    QVERIFY(QFileInfo::exists(b.slotFilePath(slot)));
    Recorder rec;
    PrintSettings s = settingsFor(8, pdf());
    QVERIFY(RunPrint(s, b, fx->settings, rec.factory()).printed);
    const sheet::Cell *name = rec.lastSheet->cellAt(slot / 2 * 2 + 3, slot % 2 ? 3 : 1);
    QVERIFY(name);
    QCOMPARE(name->value, printed);
    // The slot paths, which the settings keep, are the temporary copies as before.
    QCOMPARE(b.slotFilePath(slot), b.tempCopyPath(then.contains(QLatin1String("copy")) ? 0 : slot));
}

void TestPrintRun::missingSlotFile_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("missing");
    QTest::addColumn<bool>("printed");
    QTest::addColumn<int>("pictures");
    QTest::newRow("grid, left slot before any right one") << 8 << 0 << false << 0;
    QTest::newRow("grid, after the first right one") << 8 << 2 << true << 2;
    QTest::newRow("grid, a right slot itself") << 4 << 1 << true << 2;
    QTest::newRow("left pictures") << 2 << 2 << false << 1;
}

void TestPrintRun::missingSlotFile()
{
    QFETCH(int, type);
    QFETCH(int, missing);
    QFETCH(bool, printed);
    QFETCH(int, pictures);
    fx->settings.write(QStringLiteral("FileName"), QStringLiteral("Check"), QStringLiteral("1"));
    for (int n : {0, 1, 2})
        fx->board().setSlotFilePath(n, picture(n, {400, 300}));
    QFile::remove(fx->board().slotFilePath(missing));
    Recorder rec;
    PrintSettings s = settingsFor(type, pdf());
    const auto outcome = RunPrint(s, fx->board(), fx->settings, rec.factory());
    QCOMPARE(outcome.printed, printed);
    QCOMPARE(outcome.completed, printed);
    QCOMPARE(rec.log.filter(QStringLiteral("PrintOut(")).size(), printed ? 1 : 0);
    QCOMPARE(rec.log.contains(QStringLiteral("Quit")), printed);
    if (printed) {
        QCOMPARE(rec.lastSheet->pictures().size(), size_t(pictures));
        // The skipped picture's name cell is written, empty.
        const int column = missing % 2 ? 3 : 1;
        const int row = missing / 2 * 2 + 3;
        QVERIFY(rec.lastSheet->cellAt(row, column));
        QCOMPARE(rec.lastSheet->cellAt(row, column)->value, QString());
        QCOMPARE(ExcelPrint::endMessage(outcome), ExcelPrint::kEndMessage);
        QVERIFY(outcome.skippedOperations > 0);
    } else {
        QVERIFY(QFileInfo(pdf()).size() == 0);
        QVERIFY(ExcelPrint::endMessage(outcome).startsWith(QStringLiteral("印刷できませんでした。")));
        QVERIFY2(ExcelPrint::endMessage(outcome).contains(QStringLiteral("%1.bmp").arg(missing)),
                 qPrintable(outcome.reason));
        QVERIFY(rec.log.filter(QStringLiteral("Pictures.Insert")).last().endsWith(QStringLiteral(" !")));
    }
}

void TestPrintRun::unreadableSlotFile_data()
{
    QTest::addColumn<int>("type");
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
    QFETCH(int, type);
    QFETCH(int, unreadable);
    QFETCH(QByteArray, bytes);
    for (int n : {0, 1, 2})
        fx->board().setSlotFilePath(n, picture(n, {400, 300}));
    const QString file = fx->dir.filePath(QStringLiteral("unreadable-%1.heic").arg(unreadable));
    if (bytes.startsWith("phone/"))
        QVERIFY(QFile::copy(testutils::testData(QString::fromLatin1(bytes)), file));
    else
        QVERIFY(platform::textfile::writeBytes(file, bytes));
    fx->board().setSlotFilePath(unreadable, file);
    Recorder rec;
    PrintSettings s = settingsFor(type, pdf());
    const auto outcome = RunPrint(s, fx->board(), fx->settings, rec.factory());
    QVERIFY(!outcome.printed);
    QVERIFY(!outcome.completed);
    QCOMPARE(outcome.failedStep,
             type == 2 ? QStringLiteral("PlaceLeftPictures") : QStringLiteral("PlaceGridPictures"));
    QVERIFY(rec.log.filter(QStringLiteral("PrintOut(")).isEmpty());
    QVERIFY(QFileInfo(pdf()).size() == 0);
    const QString message = ExcelPrint::endMessage(outcome);
    QVERIFY(message.startsWith(QStringLiteral("印刷できませんでした。")));
    QVERIFY2(message.contains(QFileInfo(file).fileName()), qPrintable(message));
}

void TestPrintRun::failures_data()
{
    QTest::addColumn<QString>("failing");     // operation that fails (prefix), or zoom/printer setting
    QTest::addColumn<QString>("printerSpec"); // "" keeps the PDF file
    QTest::addColumn<int>("zoom");
    QTest::addColumn<QString>("step");
    QTest::addColumn<bool>("quitRuns");
    QTest::newRow("start") << "Workbooks.Add"
                           << "" << 0 << "StartSpreadsheet" << false;
    QTest::newRow("column width") << "Columns(B:B)"
                                  << "" << 0 << "SetupSheet" << false;
    QTest::newRow("cell format") << "Cells.ShrinkToFit"
                                 << "" << 0 << "SetupSheet" << false;
    QTest::newRow("text") << "Range(C4).Value"
                          << "" << 0 << "PlaceSlotTexts" << false;
    QTest::newRow("zoom refused") << ""
                                  << "" << 401 << "SetupPageAndPrint" << false;
    QTest::newRow("zoom 9 refused") << ""
                                    << "" << 9 << "SetupPageAndPrint" << false;
    QTest::newRow("no printer chosen") << ""
                                       << "-" << 0 << "SetupPageAndPrint" << true;
    QTest::newRow("unknown printer") << ""
                                     << "NoSuchQueue on NoSuchQueue" << 0 << "SetupPageAndPrint" << true;
    QTest::newRow("quit") << "Quit"
                          << "" << 0 << "QuitSpreadsheet" << true;
}

void TestPrintRun::failures()
{
    QFETCH(QString, failing);
    QFETCH(QString, printerSpec);
    QFETCH(int, zoom);
    QFETCH(QString, step);
    QFETCH(bool, quitRuns);
    fx->board().setSlotText(3, QStringLiteral("文"));
    Recorder rec;
    if (!failing.isEmpty())
        rec.failWhen = [failing](const QString &op) { return op.startsWith(failing); };
    PrintSettings s = settingsFor(8, pdf());
    if (zoom)
        s.PrintZoom = qint16(zoom);
    if (printerSpec == QLatin1String("-"))
        s.PrinterSpec.clear();
    else if (!printerSpec.isEmpty())
        s.PrinterSpec = printerSpec;
    const auto outcome = RunPrint(s, fx->board(), fx->settings, rec.factory());
    QCOMPARE(outcome.failedStep, step);
    QVERIFY(!outcome.printed);
    // A failed print-out still closes the instance: the run completes, unprinted.
    QCOMPARE(outcome.completed, quitRuns && failing != QLatin1String("Quit"));
    QCOMPARE(rec.log.contains(QStringLiteral("Quit")) || rec.log.contains(QStringLiteral("Quit !")),
             quitRuns);
    // The end message says that printing failed, and why.
    const QString message = ExcelPrint::endMessage(outcome);
    QVERIFY(message.startsWith(QStringLiteral("印刷できませんでした。\n")));
    QVERIFY(message.size() > QStringLiteral("印刷できませんでした。\n").size());
    QCOMPARE(rec.started, 1);
    // Nothing is left running: a failed run ends its instance too.
    QCOMPARE(rec.alive, 0);
    rec.failWhen = {};
    PrintSettings again = settingsFor(8, pdf());
    QVERIFY(RunPrint(again, fx->board(), fx->settings, rec.factory()).printed);
}

QTEST_MAIN(TestPrintRun)
#include "tst_printrun.moc"
