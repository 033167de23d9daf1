#include "displaymovie.h"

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

DisplayMovie::DisplayMovie() : PlayerWindow(nullptr, Qt::Tool)
{
    using boardgeometry::px;
    setObjectName(QStringLiteral("DisplayMovie"));
    setWindowTitle(QStringLiteral("ムービー"));
    resize(px(kClientWidth), px(kClientHeight));
    m_player = new MoviePlayerControl(this);
    // The player's top band (360 twips) lies above the client area.
    static_assert(MoviePlayerControl::kHiddenTop * platform::kTwipsPerPixel == -kPlayerTop);
    m_player->move(0, -MoviePlayerControl::kHiddenTop);
    connect(m_player, &MoviePlayerControl::focusReceived, this, &DisplayMovie::frmResize2);
    connect(m_player, &MoviePlayerControl::playerResized, this, &DisplayMovie::frmResize2);
    Form_Load();
}

DisplayMovie::~DisplayMovie()
{
    // The movie stops with its window.
    m_player->stop();
}

void DisplayMovie::Form_Load()
{
    m_player->setControlPanelShown(true);
    hide();
    show();
    raise();
}

void DisplayMovie::frmResize2()
{
    // The window's frame is the window manager's and its thickness differs between
    // desktops; sizing the client area to the visible part of the player keeps the
    // whole picture in view (and in a grab) wherever the window is shown.
    resize(m_player->width(), m_player->height() + m_player->y());
}

void DisplayMovie::makeTopmost()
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

QImage DisplayMovie::grabClientArea()
{
    return GrabClientArea(*this);
}

void DisplayMovie::closeQuietly()
{
    m_quietClose = true;
    close();
}

void DisplayMovie::loadMovie(const QString &file)
{
    m_player->setFileName(file);
}

void DisplayMovie::setControlPanelShown(bool shown)
{
    m_player->setControlPanelShown(shown);
}

void DisplayMovie::playMovie()
{
    m_player->play();
}

void DisplayMovie::pauseMovie()
{
    m_player->pause();
}

void DisplayMovie::stopMovie()
{
    m_player->stop();
}

void DisplayMovie::whenClosedByUser(std::function<void()> handler)
{
    connect(this, &DisplayMovie::closedByUser, this, std::move(handler));
}

void DisplayMovie::closeEvent(QCloseEvent *event)
{
    event->accept();
    if (!m_quietClose)
        Q_EMIT closedByUser();
}

void DisplayMovie::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        makeTopmost();
}

} // namespace movie

/// The entry point that the program resolves when it loads this library.
extern "C" Q_DECL_EXPORT movie::PlayerWindow *verdaloMakePlayerWindow()
{
    return new movie::DisplayMovie;
}
