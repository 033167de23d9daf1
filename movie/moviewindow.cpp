#include "moviewindow.h"

#include "board/boardmodel.h"
#include "movie/movieplayer.h"
#include "movie/screengrab.h"
#include "platform/twips.h"

#include <QCloseEvent>

namespace movie {

namespace {

// Client area at design, twips.
constexpr int kClientWidth = 5220;
constexpr int kClientHeight = 4185;
constexpr int kPlayerTop = -360;

} // namespace

MovieWindow::MovieWindow() : PlayerWindow(nullptr, Qt::Tool)
{
    using boardgeometry::px;
    setObjectName(QStringLiteral("movieWindow"));
    setWindowTitle(QStringLiteral("ムービー"));
    resize(px(kClientWidth), px(kClientHeight));
    m_player = new MoviePlayer(this);
    // The player's top band (360 twips) lies above the client area.
    static_assert(MoviePlayer::kHiddenTop * platform::kTwipsPerPixel == -kPlayerTop);
    m_player->move(0, -MoviePlayer::kHiddenTop);
    connect(m_player, &MoviePlayer::focusReceived, this, &MovieWindow::fitToPlayer);
    connect(m_player, &MoviePlayer::playerResized, this, &MovieWindow::fitToPlayer);
    showWithControlPanel();
}

MovieWindow::~MovieWindow()
{
    // The movie stops with its window.
    m_player->stop();
}

void MovieWindow::showWithControlPanel()
{
    m_player->setControlPanelShown(true);
    hide();
    show();
    raise();
}

void MovieWindow::fitToPlayer()
{
    // The window's frame is the window manager's and its thickness differs between
    // desktops; sizing the client area to the visible part of the player keeps the
    // whole picture in view (and in a grab) wherever the window is shown.
    resize(m_player->width(), m_player->height() + m_player->y());
}

void MovieWindow::makeTopmost()
{
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        return;
    const bool wasVisible = isVisible();
    const QPoint position = pos();
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // Changing the flags takes the window off the screen; put it back where it was.
    move(position);
    if (wasVisible)
        show();
}

QImage MovieWindow::grabClientArea()
{
    return movie::grabClientArea(*this);
}

void MovieWindow::closeQuietly()
{
    m_quietClose = true;
    close();
}

void MovieWindow::loadMovie(const QString &file)
{
    m_player->setFileName(file);
}

void MovieWindow::setControlPanelShown(bool shown)
{
    m_player->setControlPanelShown(shown);
}

void MovieWindow::playMovie()
{
    m_player->play();
}

void MovieWindow::pauseMovie()
{
    m_player->pause();
}

void MovieWindow::stopMovie()
{
    m_player->stop();
}

void MovieWindow::whenClosedByUser(std::function<void()> handler)
{
    connect(this, &MovieWindow::closedByUser, this, std::move(handler));
}

void MovieWindow::closeEvent(QCloseEvent *event)
{
    event->accept();
    if (!m_quietClose)
        Q_EMIT closedByUser();
}

void MovieWindow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        makeTopmost();
}

} // namespace movie

/// The entry point that the program resolves when it loads this library.
extern "C" Q_DECL_EXPORT movie::PlayerWindow *verdaloMakePlayerWindow()
{
    return new movie::MovieWindow;
}
