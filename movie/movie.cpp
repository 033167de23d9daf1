#include "movie.h"

#include "board/mainwindow.h"
#include "movie/clipboardpaste.h"
#include "movie/moviewindow.h"
#include "movie/moviemode.h"
#include "movie/ruledlines.h"

#include <QAction>
#include <QGuiApplication>
#include <QToolButton>

namespace movie {

namespace {

template <class Sender, class Signal, class Slot>
void wire(MainWindow &form, const QString &name, Signal signal, Slot slot)
{
    QObject::connect(form.control<Sender>(name), signal, &form, slot);
}

void wireButton(MainWindow &form, const QString &name, std::function<void()> slot)
{
    wire<QToolButton>(form, name, &QToolButton::clicked, [slot] { slot(); });
}

void wireAction(MainWindow &form, const QString &name, std::function<void()> slot)
{
    wire<QAction>(form, name, &QAction::triggered, [slot] { slot(); });
}

} // namespace

void attach(MainWindow &form)
{
    auto *movies = new MovieController(form);
    BoardModel &board = form.board();
    board.setMovieOpener(movies);

    const auto open = [movies] { movies->chooseMovie(); };
    const auto close = [movies] { movies->closeMovie(); };
    const auto capture = [movies] { movies->captureFrame(); };
    const auto play = [movies] {
        if (PlayerWindow *window = movies->playerWindow())
            window->playMovie();
    };
    const auto stop = [movies] {
        if (PlayerWindow *window = movies->playerWindow())
            window->stopMovie();
    };
    wireButton(form, QStringLiteral("ButOpenMovie"), open);
    wireButton(form, QStringLiteral("BtCloseMov"), close);
    wireButton(form, QStringLiteral("CmdMovie(2)"), capture);
    wireButton(form, QStringLiteral("CmdMovie(7)"), play);
    wireButton(form, QStringLiteral("CmdMovie(1)"), stop);
    wireButton(form, QStringLiteral("CmdMovie(3)"), [&board] { board.moveActivePrevious(); });
    wireButton(form, QStringLiteral("CmdMovie(4)"), [&board] { board.moveActiveNext(); });
    wireButton(form, QStringLiteral("CmdMovie(5)"), [&board] { board.clearActiveSlot(); });
    wireAction(form, QStringLiteral("mn_open"), open);
    wireAction(form, QStringLiteral("mn_close"), close);
    wireAction(form, QStringLiteral("mn_play"), play);
    wireAction(form, QStringLiteral("mn_stop"), stop);
    wireAction(form, QStringLiteral("mn_capture"), capture);
    QObject::connect(&form.closingNotice(), &WindowClosing::closing, movies, &MovieController::closeMovie);

    const auto paste = [&board] { pasteClipboard(board, *QGuiApplication::clipboard()); };
    wireButton(form, QStringLiteral("Command9"), paste);
    wireAction(form, QStringLiteral("popPaste"), paste);
    wireAction(form, QStringLiteral("mn_paste"), paste);

    wireAction(form, QStringLiteral("popKeisen"),
               [&board] { showRuledLines(board, board.activeSlot()); });
    const auto rows = [&board] { drawRuledLines(board, RuledLines::Rows); };
    const auto column = [&board] { drawRuledLines(board, RuledLines::Column); };
    wireAction(form, QStringLiteral("mn_keisenL"), rows);
    wireAction(form, QStringLiteral("mn_keisenR"), column);
    wireButton(form, QStringLiteral("Command8(0)"), rows);
    wireButton(form, QStringLiteral("Command8(1)"), column);
}

} // namespace movie
