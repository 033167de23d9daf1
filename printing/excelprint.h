#pragma once

#include "printing/automation.h"

#include <QString>

#include <array>

class BoardModel;
namespace platform {
class SettingsStore;
struct Services;
} // namespace platform

/// The print settings, the five layouts and the print run that builds the worksheet
/// from the board and prints its page 1.
namespace ExcelPrint {

/// One set for the whole program run; every layout sets the layout number and the
/// three presets afresh, the dialog's OK the final values and the printer.
struct PrintSettings {
    qint16 PrintLayoutType = 0;
    qint16 PrintZoom = 0;
    qint16 PrintOrientation = 0; ///< preset 0 or 1 (what the dialog shows); 1 portrait, 2 landscape after OK
    qint16 PrintPaperSize = 0;   ///< 9 A4, 12 B4
    QString PrinterSpec;         ///< "<device> on <port>"; empty until the first OK
    qint16 NameFontSize = 0;
};

/// The layout numbers, one per print button ("1枚", "2枚", "4枚", "8枚", "8枚小").
enum LayoutNumber : qint16 {
    OneLarge = 1,      ///< slot 0 large
    TwoLarge = 2,      ///< slots 0 and 2 large, left column
    FourLarge = 4,     ///< slots 0 to 3
    AllEight = 8,      ///< all eight slots
    AllEightSmall = 9, ///< all eight, smaller
};

struct Layout {
    const char *button; ///< the main window's print button
    qint16 layoutType;
    qint16 zoom;
    qint16 orientation;
    qint16 paperSize;
    bool gridPictures; ///< PlaceGridPictures (all eight) or PlaceLeftPictures (left column)
};

inline constexpr std::array<Layout, 5> kLayouts{{
    {"Command1(0)", OneLarge, 200, 0, 9, false},
    {"Command2", TwoLarge, 145, 1, 9, false},
    {"Command3", FourLarge, 200, 0, 9, true},
    {"Command4", AllEight, 130, 1, 9, true},
    {"Command5", AllEightSmall, 90, 1, 9, true},
}};

/// The layout of a layout number, or nullptr.
const Layout *findLayout(int layoutType);
/// Sets the layout number and the three presets (zoom, orientation, paper) of `layout`:
/// what every print button does first, before the print dialog opens.
void applyLayout(PrintSettings &settings, const Layout &layout);

/// Column widths (character units), row heights (points) and the name font size.
struct SheetSizes {
    int wideColumn;
    int gutterColumn;
    int pictureRow;
    int textRow;
    qint16 nameFontSize;
};
SheetSizes sheetSizes(int layoutType);

/// Picture width, the height above which the height is set, and that height (points).
struct PictureSizes {
    double width;
    double heightTest;
    double heightSet;
};
inline constexpr PictureSizes kGridPictureSizes{180, 135, 135};
inline constexpr PictureSizes kLeftPictureSizes{360, 265, 270};

/// Top and bottom margins: 1 cm given in inches.
inline constexpr double kMarginInches = 0.393700787401575;
inline const QString kPrintArea = QStringLiteral("$A$1:$C$9");

/// How a print run ended.
struct RunOutcome {
    bool completed = false;    ///< every step ran, the closing one included
    bool printed = false;      ///< the print-out succeeded
    QString failedStep;        ///< the step where the run ended or the print-out failed
    QString reason;            ///< why, in the program's language
    int skippedOperations = 0; ///< failures ignored inside the ignoring zones
    QString waiting;           ///< for a printed job that the print system holds: why it waits
};

/// A print run: starts an instance, builds the sheet from the board, sets up the page,
/// prints page 1 and closes the instance. Reads the file-name and computer-name options
/// from the settings store. Shows nothing, so it serves the dialog and headless printing.
/// The instance never outlives the run, whatever the outcome.
RunOutcome RunPrint(PrintSettings &settings, const BoardModel &board, const platform::SettingsStore &store,
                    const AutomationFactory &start);

/// The same run on the embedded engine, printing through the program's services (the
/// settings store, the printer catalogue and the print-job submitter).
RunOutcome RunPrint(PrintSettings &settings, const BoardModel &board, const platform::Services &services);

/// The message that ends a print-button click: the usual end message after a finished
/// print, why the job waits after one that the print system holds, otherwise why
/// printing failed.
QString endMessage(const RunOutcome &outcome);
inline const QString kEndMessage = QStringLiteral("印刷が終了しました。");

/// Whether a stored option ("FileName"/"CpName", key "Check") is a non-zero number.
bool optionOn(const platform::SettingsStore &store, const QString &section, const QString &defaultValue);

} // namespace ExcelPrint
