#include "printing/printrun.h"

#include "board/boardmodel.h"
#include "platform/desktop.h"
#include "platform/platform.h"
#include "platform/settingskeys.h"
#include "platform/settingsstore.h"

#include <QFileInfo>

namespace printing {

namespace {

/// The first page, the only one that a print holds, and its one copy.
constexpr int kFirstPage = 1;
constexpr int kOneCopy = 1;

/// The run in progress: the engine, the settings and the failure rules. `go` takes the
/// result of one operation and says whether the run goes on: outside an ignoring zone a
/// failure ends the run; inside one it is skipped.
class Run {
public:
    Run(PrintSettings &settings, const BoardModel &board, const platform::SettingsStore &store,
        sheet::Engine &engine)
        : settings(settings), board(board), store(store), engine(engine)
    {
    }

    bool go(bool ok)
    {
        if (ok)
            return true;
        if (ignoring) {
            ++outcome.skippedOperations;
            return true;
        }
        outcome.reason = engine.lastError();
        return false;
    }

    PrintSettings &settings;
    const BoardModel &board;
    const platform::SettingsStore &store;
    sheet::Engine &engine;
    const PageOutput *page = nullptr;
    bool ignoring = false;
    RunOutcome outcome;
};

bool setUpSheet(Run &run)
{
    sheet::Engine &engine = run.engine;
    const SheetSizes sizes = sheetSizes(run.settings.layoutNumber);
    run.settings.nameFontSize = sizes.nameFontSize;
    if (!run.go(engine.setColumnWidth(QStringLiteral("A:A"), sizes.wideColumn)) ||
        !run.go(engine.setColumnWidth(QStringLiteral("B:B"), sizes.gutterColumn)) ||
        !run.go(engine.setColumnWidth(QStringLiteral("C:C"), sizes.wideColumn)))
        return false;
    if (!run.go(engine.setRowHeight(QStringLiteral("1:1"), sizes.textRow)))
        return false;
    for (int row = 2; row <= 9; ++row) {
        const int height = row % 2 == 0 ? sizes.pictureRow : sizes.textRow;
        if (!run.go(engine.setRowHeight(QStringLiteral("%1:%1").arg(row), height)))
            return false;
    }
    if (!run.go(engine.setPageSetup(sheet::PageProperty::TopMargin, kMarginPoints)) ||
        !run.go(engine.setPageSetup(sheet::PageProperty::BottomMargin, kMarginPoints)))
        return false;
    // Every cell of the sheet: texts at the top, wrapped, shrunk to fit, nothing merged.
    sheet::CellFormat format;
    format.vertical = sheet::VerticalAlignment::Top;
    format.wrapText = true;
    format.shrinkToFit = true;
    return run.go(engine.setFormat(sheet::Range::all(), format));
}

/// Places slot `slot`'s picture at the top of `column`, sheet row `row`, with its file
/// name in the row below when `withName`. `startIgnoring` opens the ignoring zone after
/// the cell is selected and before the insertion.
bool placePicture(Run &run, int slot, int column, int row, const PictureSizes &sizes, bool withName,
                  bool startIgnoring)
{
    sheet::Engine &engine = run.engine;
    const QString file = run.board.slotFilePath(slot);
    if (!run.go(engine.select(sheet::Range::cell(row, column))))
        return false;
    if (startIgnoring)
        run.ignoring = true;
    const bool inserted = engine.insertPicture(file);
    // A file that is there but cannot be read as a picture ends the run in every slot:
    // skipped, it would print an empty box as if the print had succeeded. Only a slot
    // file that is gone is skipped inside the ignoring zone.
    if (!inserted && QFileInfo::exists(file)) {
        run.outcome.reason = engine.lastError();
        return false;
    }
    if (!run.go(inserted) || !run.go(engine.selectInsertedPicture()) ||
        !run.go(engine.setLockAspectRatio(true)) ||
        !run.go(engine.setPlacement(sheet::Placement::MovesWithCells)) ||
        !run.go(engine.setPicturePrinted(true)) || !run.go(engine.setPictureWidth(sizes.width)))
        return false;
    const std::optional<double> height = engine.pictureHeight();
    if (!run.go(height.has_value()))
        return false;
    if (height && *height > sizes.heightTest && !run.go(engine.setPictureHeight(sizes.heightSet)))
        return false;
    if (withName) {
        // The photo's own name where the slot's picture came from a file, else the slot file's.
        const QString name = QFileInfo::exists(file) ? run.board.pictureName(slot) : QString();
        const sheet::Range cell = sheet::Range::cell(row + 1, column);
        if (!run.go(engine.setFontSize(cell, run.settings.nameFontSize)) ||
            !run.go(engine.setValue(cell, name)))
            return false;
    }
    return true;
}

bool placeGridPictures(Run &run)
{
    const bool withName = optionOn(run.store, platform::keys::kFileName, platform::keys::kFileNameDefault);
    for (int r = 1; r <= 4; ++r) {
        const int k = 2 * r - 1;
        if (!run.board.slotFilePath(k - 1).isEmpty() &&
            !placePicture(run, k - 1, 1, k + 1, kGridPictureSizes, withName, false))
            return false;
        if (!run.board.slotFilePath(k).isEmpty() &&
            !placePicture(run, k, 3, k + 1, kGridPictureSizes, withName, true))
            return false;
    }
    run.ignoring = false;
    return true;
}

bool placeLeftPictures(Run &run)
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

bool placeSlotTexts(Run &run)
{
    for (int r = 1; r <= 4; ++r) {
        const int k = 2 * r - 1;
        for (const auto &[slot, column] : {std::pair{k - 1, 1}, std::pair{k, 3}}) {
            if (!run.board.slotFilePath(slot).isEmpty() || !run.board.hasSlotText(slot))
                continue;
            if (!run.go(run.engine.setValue(sheet::Range::cell(k + 1, column), run.board.slot(slot).text)))
                return false;
        }
    }
    return true;
}

bool setUpPageAndPrint(Run &run)
{
    sheet::Engine &engine = run.engine;
    using P = sheet::PageProperty;
    if (!run.go(engine.setPageSetup(P::PrintTitleRows, QString())) ||
        !run.go(engine.setPageSetup(P::PrintTitleColumns, QString())) ||
        !run.go(engine.setPageSetup(P::PrintArea, kPrintArea)))
        return false;
    if (optionOn(run.store, platform::keys::kCpName, platform::keys::kCpNameDefault)) {
        const sheet::Range a1 = sheet::Range::cell(1, 1);
        if (!run.go(engine.setFontSize(a1, run.settings.nameFontSize)) ||
            !run.go(engine.setValue(a1, platform::computerName())))
            return false;
    }
    if (!run.go(engine.setPageSetup(P::Orientation, run.settings.orientation)) ||
        !run.go(engine.setPageSetup(P::PaperSize, run.settings.paperSize)) ||
        !run.go(engine.setPageSetup(P::Zoom, run.settings.zoom)))
        return false;
    // A failed print does not stop the run, which still closes the sheet; the outcome
    // keeps the reason so that the user learns that nothing was printed.
    QString why;
    run.outcome.printed = (*run.page)(engine, run.settings, why);
    run.outcome.waiting = run.outcome.printed ? engine.printWaiting() : QString();
    if (!run.outcome.printed) {
        run.outcome.failedStep = QStringLiteral("setUpPageAndPrint");
        run.outcome.reason = why;
    }
    return true;
}

bool closeSheet(Run &run)
{
    return run.go(run.engine.close());
}

} // namespace

const PrintLayout *findLayout(int layoutNumber)
{
    for (const PrintLayout &layout : kPrintLayouts)
        if (layout.layoutNumber == layoutNumber)
            return &layout;
    return nullptr;
}

void applyLayout(PrintSettings &settings, const PrintLayout &layout)
{
    settings.layoutNumber = layout.layoutNumber;
    settings.zoom = layout.zoom;
    settings.orientation = layout.orientation;
    settings.paperSize = layout.paperSize;
}

SheetSizes sheetSizes(int layoutNumber)
{
    switch (layoutNumber) {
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

RunOutcome runSteps(PrintSettings &settings, const BoardModel &board, const platform::SettingsStore &store,
                    sheet::Engine &engine, const PageOutput &page)
{
    Run run(settings, board, store, engine);
    run.page = &page;
    const bool grid = settings.layoutNumber == FourLarge || settings.layoutNumber == AllEight ||
                      settings.layoutNumber == AllEightSmall;
    const std::pair<const char *, bool (*)(Run &)> steps[] = {
        {"startSheet", [](Run &r) { return r.go(r.engine.newSheet()); }},
        {"setUpSheet", setUpSheet},
        {grid ? "placeGridPictures" : "placeLeftPictures", grid ? placeGridPictures : placeLeftPictures},
        {"placeSlotTexts", placeSlotTexts},
        {"setUpPageAndPrint", setUpPageAndPrint},
        {"closeSheet", closeSheet},
    };
    for (const auto &[name, step] : steps) {
        if (!step(run)) {
            run.outcome.failedStep = QString::fromLatin1(name);
            run.outcome.printed = false;
            return run.outcome;
        }
    }
    run.outcome.completed = true;
    return run.outcome;
}

RunOutcome runPrint(PrintSettings &settings, const BoardModel &board, const platform::SettingsStore &store,
                    const PrintOutput &output)
{
    std::optional<sheet::Engine> engine;
    if (output.printers && output.jobs)
        engine.emplace(*output.printers, *output.jobs);
    else
        engine.emplace();
    engine->setPictureLoader(output.loader);
    return runSteps(settings, board, store, *engine,
                    [](sheet::Engine &e, const PrintSettings &s, QString &why) {
                        const bool printed = e.print(kFirstPage, kFirstPage, kOneCopy, s.printerSpec);
                        why = printed ? QString() : e.lastError();
                        return printed;
                    });
}

RunOutcome runPrint(PrintSettings &settings, const BoardModel &board, const platform::Services &services)
{
    return runPrint(settings, board, services.settings,
                    PrintOutput{&services.printers, &services.printJobs, {}});
}

QString endMessage(const RunOutcome &outcome)
{
    if (outcome.completed && outcome.printed)
        return outcome.waiting.isEmpty() ? kEndMessage : outcome.waiting;
    return QStringLiteral("印刷できませんでした。\n%1")
        .arg(outcome.reason.isEmpty() ? QStringLiteral("原因はわかりません。") : outcome.reason);
}

} // namespace printing
