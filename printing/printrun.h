#pragma once

#include "printing/sheet/sheet.h"

#include <QString>

#include <array>
#include <functional>

class BoardModel;
namespace platform {
class PrinterCatalogue;
class PrintJobSubmitter;
class SettingsStore;
struct Services;
} // namespace platform

/// The print settings, the five print layouts and the print run that builds the sheet
/// from the board and prints its page 1.
namespace printing {

/// One set for the whole program run; every layout sets the layout number and the
/// three presets afresh, the dialog's OK the final values and the printer.
struct PrintSettings {
    qint16 layoutNumber = 0;
    qint16 zoom = 0;
    /// Preset 0 (the dialog shows landscape) or 1 (portrait); after OK sheet::kPortrait
    /// or sheet::kLandscape.
    qint16 orientation = 0;
    qint16 paperSize = 0; ///< sheet::kPaperA4 or sheet::kPaperB4
    QString printerSpec;  ///< "<device> on <port>"; empty until the first OK
    qint16 nameFontSize = 0;
};

/// The layout numbers, one per print button ("1枚", "2枚", "4枚", "8枚", "8枚小").
enum LayoutNumber : qint16 {
    OneLarge = 1,      ///< slot 0 large
    TwoLarge = 2,      ///< slots 0 and 2 large, left column
    FourLarge = 4,     ///< slots 0 to 3
    AllEight = 8,      ///< all eight slots
    AllEightSmall = 9, ///< all eight, smaller
};

/// The orientation presets of the layouts, as the print dialog shows them.
inline constexpr qint16 kPresetLandscape = 0;
inline constexpr qint16 kPresetPortrait = 1;
/// The orientation that the dialog's OK makes of a preset.
constexpr qint16 orientationOfPreset(qint16 preset)
{
    return preset == kPresetPortrait ? sheet::kPortrait : sheet::kLandscape;
}

/// One print button's layout: its layout number, the presets it gives the print dialog
/// and which picture step it places the pictures with.
struct PrintLayout {
    qint16 layoutNumber;
    qint16 zoom;
    qint16 orientation;
    qint16 paperSize;
    bool gridPictures; ///< all eight slots' pictures in two columns, or the left column's large
};

inline constexpr std::array<PrintLayout, 5> kPrintLayouts{{
    {OneLarge, 200, kPresetLandscape, sheet::kPaperA4, false},
    {TwoLarge, 145, kPresetPortrait, sheet::kPaperA4, false},
    {FourLarge, 200, kPresetLandscape, sheet::kPaperA4, true},
    {AllEight, 130, kPresetPortrait, sheet::kPaperA4, true},
    {AllEightSmall, 90, kPresetPortrait, sheet::kPaperA4, true},
}};

/// The layout of a layout number, or nullptr.
const PrintLayout *findLayout(int layoutNumber);
/// Sets the layout number and the three presets (zoom, orientation, paper) of `layout`:
/// what every print button does first, before the print dialog opens.
void applyLayout(PrintSettings &settings, const PrintLayout &layout);

/// Column widths (character units), row heights (points) and the name font size.
struct SheetSizes {
    int wideColumn;
    int gutterColumn;
    int pictureRow;
    int textRow;
    qint16 nameFontSize;
};
SheetSizes sheetSizes(int layoutNumber);

/// Picture width, the height above which the height is set, and that height (points).
struct PictureSizes {
    double width;
    double heightTest;
    double heightSet;
};
inline constexpr PictureSizes kGridPictureSizes{180, 135, 135};
inline constexpr PictureSizes kLeftPictureSizes{360, 265, 270};

/// Top and bottom margins: 1 cm in points.
inline constexpr double kMarginPoints = 72 / 2.54;
/// The sheet's whole grid: the computer name's row, four rows of slots with their name rows.
inline const QString kPrintArea = QStringLiteral("$A$1:$C$9");

/// How a print run ended.
struct RunOutcome {
    bool completed = false;    ///< every step ran, the closing one included
    bool printed = false;      ///< the page was printed (or drawn)
    QString failedStep;        ///< the step where the run ended or printing failed
    QString reason;            ///< why, in the program's language
    int skippedOperations = 0; ///< failures ignored where the run goes on past them
    QString waiting;           ///< for a printed job that the print system holds: why it waits
};

/// What a print run prints through: the print system's queues and its job submitter
/// (without them, PDF files only) and what reads the pictures (`imaging::loadPictures`
/// when empty).
struct PrintOutput {
    const platform::PrinterCatalogue *printers = nullptr;
    platform::PrintJobSubmitter *jobs = nullptr;
    sheet::PictureLoader loader;
};

/// How page 1 leaves a run once the sheet is set up: printed on the settings' printer,
/// or drawn instead (the preview). False with `why` set when that failed.
using PageOutput = std::function<bool(sheet::Engine &engine, const PrintSettings &settings, QString &why)>;

/// A print run: builds the sheet from the board, sets up the page, prints page 1 and
/// closes the sheet. Reads the file-name and computer-name options from the settings
/// store. Shows nothing, so it serves the dialog and headless printing.
RunOutcome runPrint(PrintSettings &settings, const BoardModel &board, const platform::SettingsStore &store,
                    const PrintOutput &output);

/// The same run printing through the program's services (the settings store, the
/// printer catalogue and the print-job submitter).
RunOutcome runPrint(PrintSettings &settings, const BoardModel &board, const platform::Services &services);

/// The steps of a print run on `engine`, with `page` in place of printing page 1.
RunOutcome runSteps(PrintSettings &settings, const BoardModel &board, const platform::SettingsStore &store,
                    sheet::Engine &engine, const PageOutput &page);

/// The message that ends a print-button click: the usual end message after a finished
/// print, why the job waits after one that the print system holds, otherwise why
/// printing failed.
QString endMessage(const RunOutcome &outcome);
inline const QString kEndMessage = QStringLiteral("印刷が終了しました。");

/// Whether a stored option ("FileName"/"CpName", key "Check") is a non-zero number.
bool optionOn(const platform::SettingsStore &store, const QString &section, const QString &defaultValue);

} // namespace printing
