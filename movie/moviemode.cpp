#include "moviemode.h"

#include "board/mainwindow.h"
#include "movie/screengrab.h"
#include "platform/busycursor.h"
#include "platform/dialogs.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QToolButton>

namespace movie {

MovieController::MovieController(MainWindow &form) : QObject(&form), m_form(form), m_board(form.board())
{
    setObjectName(QStringLiteral("MovieController"));
    m_capture = form.control<QToolButton>(QStringLiteral("CmdMovie(2)"));
    m_close = form.control<QToolButton>(QStringLiteral("BtCloseMov"));
    for (const char *name : {"mn_close", "mn_play", "mn_stop", "mn_capture"})
        m_movieActions.append(form.control<QAction>(QLatin1String(name)));
    leaveMovieMode();
}

MovieController::~MovieController() = default;

void MovieController::enterMovieMode()
{
    m_capture->setEnabled(true);
    m_close->show();
    m_close->raise();
    for (QAction *action : std::as_const(m_movieActions))
        action->setEnabled(true);
}

void MovieController::leaveMovieMode()
{
    m_capture->setEnabled(false);
    m_close->hide();
    for (QAction *action : std::as_const(m_movieActions))
        action->setEnabled(false);
}

bool MovieController::inMovieMode() const
{
    return m_capture->isEnabled() && !m_close->isHidden();
}

bool MovieController::ensurePlayer()
{
    if (m_player)
        return true;
    QString why;
    m_player.reset(makePlayerWindow(&why));
    if (!m_player) {
        m_form.services().dialogs.message(
            QStringLiteral("動画を再生する部品を読み込めません。\n%1").arg(why));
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
    const QString file = m_form.services().dialogs.openFileName(QStringLiteral("開く"),
                                                                m_board.movieStartFolder(), kMovieFilter);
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
