/*
 * Builds the movie controller and routes button clicks and menu actions to it, to its player
 * window or to the board. A button and a menu item for the same command share one lambda, so both
 * behave alike. The lambdas hold the controller pointer or a board reference, not the wiring, so
 * the wiring may go after the call, but the board must outlive the connections.
 */
#include "movie.h"

#include "board/boardmodel.h"
#include "board/windowclosing.h"
#include "movie/clipboardpaste.h"
#include "movie/moviewindow.h"
#include "movie/moviemode.h"
#include "movie/ruledlines.h"

#include <QAbstractButton>
#include <QAction>
#include <QGuiApplication>

namespace movie {

MovieController &attach(const Wiring &wiring)
{
    // The constructor parents the controller to the wiring's owner and starts outside movie mode.
    auto *movies = new MovieController(wiring);
    BoardModel &board = wiring.board;
    board.placement().setMovieOpener(movies);

    // The controller is the context object, so its destruction ends these connections. The branch
    // is chosen at compile time because actions have no clicked signal.
    const auto wire = [movies](auto &sender, auto slot) {
        if constexpr (std::is_base_of_v<QAction, std::remove_reference_t<decltype(sender)>>)
            QObject::connect(&sender, &QAction::triggered, movies, slot);
        else
            QObject::connect(&sender, &QAbstractButton::clicked, movies, slot);
    };
    const auto open = [movies] { movies->chooseMovie(); };
    const auto close = [movies] { movies->closeMovie(); };
    const auto capture = [movies] { movies->captureFrame(); };
    // The window is looked up at each click, since it comes and goes; without one, the click does
    // nothing.
    const auto play = [movies] {
        if (PlayerWindow *window = movies->playerWindow())
            window->playMovie();
    };
    const auto stop = [movies] {
        if (PlayerWindow *window = movies->playerWindow())
            window->stopMovie();
    };
    wire(wiring.openMovieButton, open);
    wire(wiring.closeMovieButton, close);
    wire(wiring.captureButton, capture);
    wire(wiring.playButton, play);
    wire(wiring.stopButton, stop);
    wire(wiring.previousButton, [&board] { board.moveActivePrevious(); });
    wire(wiring.nextButton, [&board] { board.moveActiveNext(); });
    wire(wiring.eraseButton, [&board] { board.clearActiveSlot(); });
    wire(wiring.openMovie, open);
    wire(wiring.closeMovie, close);
    wire(wiring.playMovie, play);
    wire(wiring.stopMovie, stop);
    wire(wiring.captureFrame, capture);
    // The player is a separate top-level window, so it would not close with the main window by
    // itself.
    QObject::connect(&wiring.closing, &WindowClosing::closing, movies, &MovieController::closeMovie);

    const auto paste = [&board] { pasteClipboard(board, *QGuiApplication::clipboard()); };
    wire(wiring.pasteButton, paste);
    wire(wiring.pasteInSlot, paste);
    wire(wiring.paste, paste);

    // The active slot is read when the action fires, not at wiring time.
    wire(wiring.showRuledLines, [&board] { showRuledLines(board, board.activeSlot()); });
    wire(wiring.ruleRows, [&board] { drawRuledLines(board, RuledLines::Rows); });
    wire(wiring.ruleColumn, [&board] { drawRuledLines(board, RuledLines::Column); });
    return *movies;
}

} // namespace movie
