#include "moviemode.h"

#include "movie/movie.h"
#include "movie/screengrab.h"
#include "platform/busycursor.h"
#include "platform/dialogs.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QAbstractButton>

namespace movie {

MovieController::MovieController(const Wiring &wiring)
    : QObject(&wiring.owner), m_board(wiring.board), m_dialogs(wiring.dialogs),
      m_capture(wiring.captureButton),
      m_close(wiring.closeMovieButton), m_movieActions{&wiring.closeMovie, &wiring.playMovie,
                                                       &wiring.stopMovie, &wiring.captureFrame}
{
    leaveMovieMode();
}

MovieController::~MovieController() = default;

void MovieController::enterMovieMode()
{
    m_capture.setEnabled(true);
    m_close.show();
    m_close.raise();
    for (QAction *action : std::as_const(m_movieActions))
        action->setEnabled(true);
}

void MovieController::leaveMovieMode()
{
    m_capture.setEnabled(false);
    m_close.hide();
    for (QAction *action : std::as_const(m_movieActions))
        action->setEnabled(false);
}

bool MovieController::inMovieMode() const
{
    return m_capture.isEnabled() && !m_close.isHidden();
}

bool MovieController::ensurePlayer()
{
    if (m_player)
        return true;
    QString why;
    m_player.reset(makePlayerWindow(&why));
    if (!m_player) {
        m_dialogs.message(QStringLiteral("動画を再生する部品を読み込めません。\n%1").arg(why));
        return false;
    }
    m_player->whenClosedByUser([this] { onClosedByUser(); });
    return true;
}

void MovieController::openMovie(const QString &file)
{
    if (!ensurePlayer())
        return;
    m_player->loadMovie(file);
    m_player->setWindowTitle(file);
    m_player->show();
    m_player->raise();
    enterMovieMode();
}

void MovieController::chooseMovie()
{
    m_board.selectFirstSlot();
    askForMovieFile();
}

void MovieController::askForMovieFile()
{
    // The file dialog has no read-only check box to hide.
    const QString file =
        m_dialogs.openFileName(QStringLiteral("開く"), m_board.movieStartFolder(), kMovieFilter);
    if (file.isEmpty())
        return;
    openMovie(file);
}

void MovieController::closePlayer()
{
    if (!m_player)
        return;
    std::unique_ptr<PlayerWindow> window = std::move(m_player);
    window->closeQuietly();
}

void MovieController::closeMovie()
{
    closePlayer();
    leaveMovieMode();
}

void MovieController::onClosedByUser()
{
    // Closed with its own close box: the window is inside its close handling, so it
    // goes once that has finished; the board leaves movie mode as with the button.
    if (m_player)
        m_player.release()->deleteLater();
    leaveMovieMode();
}

void MovieController::captureFrame()
{
    // Without a player window there is nothing to capture (the button is disabled then).
    if (!m_player)
        return;
    PlayerWindow &window = *m_player;
    window.setControlPanelShown(false);
    window.fitToPlayer();
    if (window.isVisible())
        grabFrameIntoActiveSlot();
    // The window may have been closed while the capture waited.
    if (m_player) {
        m_player->setControlPanelShown(true);
        m_player->fitToPlayer();
    }
}

void MovieController::grabFrameIntoActiveSlot()
{
    const platform::BusyCursor busy;
    // Each step checks for itself that the window is still there: events run during
    // the wait, and a step that cannot run is skipped.
    if (m_player) {
        m_player->raise();
        m_player->activateWindow();
    }
    if (m_player)
        m_player->makeTopmost();
    if (m_player)
        m_player->pauseMovie();
    waitSeconds(0);
    grabPlayerInto(m_board.activeSlot());
    m_board.moveActiveNext();
}

void MovieController::grabPlayerInto(int slot)
{
    if (!m_player)
        return;
    const QImage picture = m_player->grabClientArea();
    if (!picture.isNull()) {
        m_board.pictures().setSlotPicture(slot, picture);
        // Fitted like a placed picture, so the frame keeps its proportions in the slot.
        m_board.pictures().fitSlotPicture(slot);
        m_board.pictures().saveActiveTempCopy();
    }
    m_player->setControlPanelShown(true);
    m_player->hide();
    m_player->show();
}

} // namespace movie
