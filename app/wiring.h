/*
 * Gathers a MainWindow's commands, board and services into the Wiring value a subsystem is
 * attached with; pages::attach, for one, takes the result directly. The functions keep no state
 * and connect nothing themselves.
 */
#pragma once

// Builds each subsystem's wiring from the main window's typed commands, for main() and
// the tests: what a subsystem handles is named here once, and the compiler checks it.

#include "board/mainwindow.h"
#include "movie/movie.h"
#include "pages/pages.h"
#include "printing/printing.h"
#include "settings/settings.h"

namespace app {

inline printing::Wiring printingWiring(MainWindow &window)
{
    // The entries are dereferenced unchecked below, so the window must have created its commands
    // before this runs.
    const MainWindow::Commands &c = window.commands();
    // Values bind by position: swapping two of the same type still compiles but mixes up the
    // commands. The lambda holds a reference, so the window must outlive the callback.
    return {*c.printOneLarge,
            *c.printTwoLarge,
            *c.printFourLarge,
            *c.printAllEight,
            *c.printAllEightSmall,
            window.board(),
            window.services(),
            window,
            [&window](const QString &printerName) { window.setPrinterCaption(printerName); }};
}

inline pages::Wiring pagesWiring(MainWindow &window)
{
    const MainWindow::Commands &c = window.commands();
    // Takes just the dialogs from the services, whereas printing and settings receive the whole
    // set.
    return {*c.openPage, *c.savePage, *c.saveMemo, *c.restoreMemo, window.board(), window.services().dialogs,
            window};
}

inline movie::Wiring movieWiring(MainWindow &window)
{
    const MainWindow::Commands &c = window.commands();
    // Playing, for example, has two entries, playButton and playMovie, each with its own position.
    return {*c.openMovieButton,
            *c.closeMovieButton,
            *c.captureButton,
            *c.playButton,
            *c.stopButton,
            *c.openMovie,
            *c.closeMovie,
            *c.playMovie,
            *c.stopMovie,
            *c.captureFrame,
            *c.previousButton,
            *c.nextButton,
            *c.eraseButton,
            *c.pasteButton,
            *c.pasteInSlot,
            *c.paste,
            *c.showRuledLines,
            *c.ruleRows,
            *c.ruleColumn,
            window.board(),
            window.services().dialogs,
            window.closingNotice(),
            window};
}

inline settings::Wiring settingsWiring(MainWindow &window)
{
    const MainWindow::Commands &c = window.commands();
    // Order runs across the rows: board is sixth, and window precedes the closing notice, the
    // reverse of movieWiring.
    return {*c.showSettings,   *c.folderButton, *c.showTempFolder,
            *c.showHelp,       *c.showVersion,  window.board(),
            window.services(), window,          window.closingNotice()};
}

} // namespace app
