/*
 * Turns the board's slots into a small worksheet and prints its first page through an Automation
 * instance. RunPrint creates the instance and walks a fixed list of steps that open, size, fill,
 * print and close it. The steps share one Run object, whose go function decides whether a failed
 * operation ends the run or is merely counted. The result is gathered in a RunOutcome, which
 * endMessage turns into the text for the user.
 */
#include "printing/excelprint.h"

#include "board/boardmodel.h"
#include "platform/desktop.h"
#include "platform/platform.h"
#include "platform/settingskeys.h"
#include "platform/settingsstore.h"

#include <QFileInfo>

namespace ExcelPrint {

namespace {

/// The run in progress: the instance, the settings and the failure rules. `go` takes the
/// result of one operation and says whether the run goes on: outside an ignoring zone a
/// failure ends the run; inside one it is skipped.
class Run {
public:
    Run(PrintSettings &settings, const BoardModel &board, const platform::SettingsStore &store)
        : settings(settings), board(board), store(store)
    {
    }

    bool go(bool ok)
    {
        if (ok)
            return true;
        // Returning true makes the caller carry on as though the operation had worked, so a value
        // it should have filled needs its own check, as placePicture does with the height.
        if (ignoring) {
            ++outcome.skippedOperations;
            if (firstSkipped.isEmpty())
                firstSkipped = xl->lastError();
            return true;
        }
        outcome.reason = xl->lastError();
        return false;
    }

    PrintSettings &settings;
    const BoardModel &board;
    const platform::SettingsStore &store;
    std::unique_ptr<Automation> xl;
    bool ignoring = false;
    QString firstSkipped;
    RunOutcome outcome;
};

QString columnLetter(int column)
{
    return QString(QChar(u'A' + column - 1));
}

bool SetupSheet(Run &run)
{
    Automation &xl = *run.xl;
    const SheetSizes sizes = sheetSizes(run.settings.PrintLayoutType);
    // placePicture and SetupPageAndPrint read this size later for the names they write, so this
    // step must run before them.
    run.settings.NameFontSize = sizes.nameFontSize;
    if (!run.go(xl.setColumnWidth(QStringLiteral("A:A"), sizes.wideColumn)) ||
        !run.go(xl.setColumnWidth(QStringLiteral("B:B"), sizes.gutterColumn)) ||
        !run.go(xl.setColumnWidth(QStringLiteral("C:C"), sizes.wideColumn)))
        return false;
    if (!run.go(xl.setRowHeight(QStringLiteral("1:1"), sizes.textRow)))
        return false;
    // Row 1 is kept for the computer name; below it, even rows hold pictures and odd rows the
    // names under them. With the FourLarge sizes, row 2 is 135 points high and row 3 is 8.
    for (int row = 2; row <= 9; ++row) {
        const int height = row % 2 == 0 ? sizes.pictureRow : sizes.textRow;
        if (!run.go(xl.setRowHeight(QStringLiteral("%1:%1").arg(row), height)))
            return false;
    }
    double margin = 0;
    if (!run.go(xl.inchesToPoints(kMarginInches, margin)) ||
        !run.go(xl.setPageSetup(sheet::PageProperty::TopMargin, margin)) ||
        !run.go(xl.inchesToPoints(kMarginInches, margin)) ||
        !run.go(xl.setPageSetup(sheet::PageProperty::BottomMargin, margin)))
        return false;
    // FormatAllCells
    using P = sheet::CellProperty;
    return run.go(xl.setCellsFormat(P::HorizontalAlignment, 1)) &&
           run.go(xl.setCellsFormat(P::VerticalAlignment, -4160)) &&
           run.go(xl.setCellsFormat(P::WrapText, true)) && run.go(xl.setCellsFormat(P::Orientation, 0)) &&
           run.go(xl.setCellsFormat(P::AddIndent, false)) &&
           run.go(xl.setCellsFormat(P::ShrinkToFit, true)) && run.go(xl.setCellsFormat(P::MergeCells, false));
}

/// Places slot `slot`'s picture at the top of `column`, sheet row `row`, with its file
/// name in the row below when `withName`. `startIgnoring` opens the ignoring zone after
/// the cell is selected and before the insertion.
bool placePicture(Run &run, int slot, int column, int row, const PictureSizes &sizes, bool withName,
                  bool startIgnoring)
{
    Automation &xl = *run.xl;
    const QString file = run.board.slotFilePath(slot);
    if (!run.go(xl.selectRange(columnLetter(column) + QString::number(row))))
        return false;
    if (startIgnoring)
        run.ignoring = true;
    // The result is held back from go at first, because inside the ignoring zone go would turn a
    // failed insertion into success before the file check.
    const bool inserted = xl.insertPicture(file);
    // A file that is there but cannot be read as a picture ends the run in every slot:
    // skipped, it would print an empty box as if the print had succeeded. Only a slot
    // file that is gone is skipped inside the ignoring zone.
    if (!inserted && QFileInfo::exists(file)) {
        run.outcome.reason = xl.lastError();
        return false;
    }
    // The ratio is locked before the width is set, so that the height read next follows from the
    // picture's proportions.
    if (!run.go(inserted) || !run.go(xl.selectInsertedPicture()) || !run.go(xl.takeSelection()) ||
        !run.go(xl.setLockAspectRatio(true)) || !run.go(xl.setPlacement(2)) ||
        !run.go(xl.setPrintObject(true)) || !run.go(xl.setShapeWidth(sizes.width)))
        return false;
    double height = 0;
    const bool read = xl.shapeHeight(height);
    if (!run.go(read))
        return false;
    // A skipped failure leaves the height at 0, so it is compared only if it was read. In the
    // grid, a 4:3 photo 180 points wide is 135 high and stays, while a 3:4 one is 240 high and is
    // reduced to 135.
    if (read && height > sizes.heightTest && !run.go(xl.setShapeHeight(sizes.heightSet)))
        return false;
    if (withName) {
        // The photo's own name where the slot's picture came from a file, else the slot file's.
        const QString name = QFileInfo::exists(file) ? run.board.pictureName(slot) : QString();
        if (!run.go(xl.setCellFontSize(row + 1, column, run.settings.NameFontSize)) ||
            !run.go(xl.setCellValue(row + 1, column, name)))
            return false;
    }
    return true;
}

// Fills columns A and C in pairs: r = 3 gives k = 5, so slot 4 goes to A6 and slot 5 to C6.
// FourLarge tries all eight slots too; the print-out stops at page 1.
bool PlaceGridPictures(Run &run)
{
    const bool withName = optionOn(run.store, platform::keys::kFileName, platform::keys::kFileNameDefault);
    for (int r = 1; r <= 4; ++r) {
        const int k = 2 * r - 1;
        if (!run.board.slotFilePath(k - 1).isEmpty() &&
            !placePicture(run, k - 1, 1, k + 1, kGridPictureSizes, withName, false))
            return false;
        // The first right-hand picture opens the ignoring zone, which then also covers the
        // left-hand ones after it. A failure in slot 0 ends the run, while a missing file in slot
        // 2 is skipped if slot 1 had a path.
        if (!run.board.slotFilePath(k).isEmpty() &&
            !placePicture(run, k, 3, k + 1, kGridPictureSizes, withName, true))
            return false;
    }
    // Closed here so that a failure while writing texts, setting up the page or closing ends the
    // run again.
    run.ignoring = false;
    return true;
}

// Uses the even slots 0, 2, 4 and 6, in cells A2, A4, A6 and A8. The ignoring zone stays closed
// here, so one refused operation ends the run.
bool PlaceLeftPictures(Run &run)
{
    const bool withName = optionOn(run.store, platform::keys::kFileName, platform::keys::kFileNameDefault);
    for (int r = 1; r <= 4; ++r) {
        const int k = 2 * r - 1;
        if (!run.board.slotFilePath(k - 1).isEmpty() &&
            !placePicture(run, k - 1, 1, k + 1, kLeftPictureSizes, withName, false))
            return false;
    }
    return true;
}

bool PlaceSlotTexts(Run &run)
{
    for (int r = 1; r <= 4; ++r) {
        const int k = 2 * r - 1;
        for (const auto &[slot, column] : {std::pair{k - 1, u'A'}, std::pair{k, u'C'}}) {
            // A picture takes precedence over text, and a slot with neither is left blank. Slot 5
            // has k = 5, so its text goes to C6, the cell its picture would have used.
            if (!run.board.slotFilePath(slot).isEmpty() || !run.board.hasSlotText(slot))
                continue;
            if (!run.go(
                    run.xl->setRangeValue(QChar(column) + QString::number(k + 1), run.board.slot(slot).text)))
                return false;
        }
    }
    return true;
}

bool SetupPageAndPrint(Run &run)
{
    Automation &xl = *run.xl;
    using P = sheet::PageProperty;
    if (!run.go(xl.setPageSetup(P::PrintTitleRows, QString())) ||
        !run.go(xl.setPageSetup(P::PrintTitleColumns, QString())) ||
        !run.go(xl.setPageSetup(P::PrintArea, kPrintArea)))
        return false;
    if (optionOn(run.store, platform::keys::kCpName, platform::keys::kCpNameDefault)) {
        const QString name = platform::computerName();
        if (!run.go(xl.setCellFontSize(1, 1, run.settings.NameFontSize)) ||
            !run.go(xl.setCellValue(1, 1, name)))
            return false;
    }
    if (!run.go(xl.setPageSetup(P::Orientation, run.settings.PrintOrientation)) ||
        !run.go(xl.setPageSetup(P::PaperSize, run.settings.PrintPaperSize)) ||
        !run.go(xl.setPageSetup(P::Zoom, run.settings.PrintZoom)))
        return false;
    // A failed print-out does not stop the run, which still closes the instance; the
    // outcome keeps the reason so that the user learns that nothing was printed.
    run.outcome.printed = xl.printOut(1, 1, 1, run.settings.PrinterSpec);
    run.outcome.waiting = run.outcome.printed ? xl.printWaiting() : QString();
    // The step is named here because it still returns true, and RunPrint fills in failedStep just
    // for steps that return false.
    if (!run.outcome.printed) {
        run.outcome.failedStep = QStringLiteral("SetupPageAndPrint");
        run.outcome.reason = xl.lastError();
    }
    return true;
}

bool QuitSpreadsheet(Run &run)
{
    Automation &xl = *run.xl;
    // Alerts are switched off first so that closing the unsaved workbook raises no prompt.
    return run.go(xl.setDisplayAlerts(false)) && run.go(xl.quit()) && run.go(xl.setDisplayAlerts(true));
}

} // namespace

// The pointer leads into the constant table and must not be deleted. An unlisted number such as 3
// gives nullptr.
const Layout *findLayout(int layoutType)
{
    for (const Layout &layout : kLayouts)
        if (layout.layoutType == layoutType)
            return &layout;
    return nullptr;
}

void applyLayout(PrintSettings &settings, const Layout &layout)
{
    settings.PrintLayoutType = layout.layoutType;
    settings.PrintZoom = layout.zoom;
    settings.PrintOrientation = layout.orientation;
    settings.PrintPaperSize = layout.paperSize;
}

// The picture rows have room for the heights that placePicture sets: 280 points for 270 in the
// left column layouts, 135 for 135 in the grid. Both eight-picture layouts, and numbers without a
// case, take the default.
SheetSizes sheetSizes(int layoutType)
{
    switch (layoutType) {
    case OneLarge:
    case TwoLarge: return {60, 1, 280, 10, 8};
    case FourLarge: return {29, 1, 135, 8, 8};
    default: return {29, 3, 135, 20, 10};
    }
}

bool optionOn(const platform::SettingsStore &store, const QString &section, const QString &defaultValue)
{
    return platform::checkValue(store.read(section, platform::keys::kCheck, defaultValue)) != 0;
}

RunOutcome RunPrint(PrintSettings &settings, const BoardModel &board, const platform::SettingsStore &store,
                    const AutomationFactory &start)
{
    Run run(settings, board, store);
    // StartSpreadsheet: the instance, its new workbook and active sheet, kept invisible.
    QString why;
    run.xl = start(&why);
    if (!run.xl) {
        run.outcome.failedStep = QStringLiteral("StartSpreadsheet");
        run.outcome.reason = why.isEmpty() ? QStringLiteral("表計算の処理を始められません。") : why;
        return run.outcome;
    }
    // Decided by layout number, not by Layout::gridPictures, so a new grid layout must be added
    // here as well as to kLayouts.
    const bool grid = settings.PrintLayoutType == FourLarge || settings.PrintLayoutType == AllEight ||
                      settings.PrintLayoutType == AllEightSmall;
    // The order matters: the sheet must be filled before SetupPageAndPrint prints it, and
    // QuitSpreadsheet comes last because the others need the open instance.
    const std::pair<const char *, bool (*)(Run &)> steps[] = {
        {"StartSpreadsheet",
         [](Run &r) { return r.go(r.xl->workbooksAdd()) && r.go(r.xl->setVisible(false)); }},
        {"SetupSheet", SetupSheet},
        {grid ? "PlaceGridPictures" : "PlaceLeftPictures", grid ? PlaceGridPictures : PlaceLeftPictures},
        {"PlaceSlotTexts", PlaceSlotTexts},
        {"SetupPageAndPrint", SetupPageAndPrint},
        {"QuitSpreadsheet", QuitSpreadsheet},
    };
    for (const auto &[name, step] : steps) {
        if (!step(run)) {
            run.outcome.failedStep = QString::fromLatin1(name);
            run.outcome.printed = false;
            return run.outcome; // the instance ends with `run`
        }
    }
    run.outcome.completed = true;
    return run.outcome;
}

RunOutcome RunPrint(PrintSettings &settings, const BoardModel &board, const platform::Services &services)
{
    return RunPrint(settings, board, services.settings, sheetEngine(services.printers, services.printJobs));
}

QString endMessage(const RunOutcome &outcome)
{
    // A refused print-out still leaves completed set, so printed has to be tested as well.
    if (outcome.completed && outcome.printed)
        return outcome.waiting.isEmpty() ? kEndMessage : outcome.waiting;
    return QStringLiteral("印刷できませんでした。\n%1")
        .arg(outcome.reason.isEmpty() ? QStringLiteral("原因はわかりません。") : outcome.reason);
}

} // namespace ExcelPrint
