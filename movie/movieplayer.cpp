#include "movieplayer.h"

#include "board/boardmodel.h"

#include <QFileInfo>
#include <QPainter>
#include <QScreen>
#include <QSlider>
#include <QStyle>
#include <QToolButton>

#include <limits>

namespace movie {

namespace {

// Size of the player at design, before a movie has told it its own size.
constexpr int kDesignWidth = 3585;
constexpr int kDesignHeight = 3405;
constexpr int kPanelHeight = 28;

} // namespace

VideoView::VideoView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("videoView"));
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void VideoView::setFrame(const QImage &frame)
{
    m_frame = frame;
    m_message.clear();
    update();
}

void VideoView::setMessage(const QString &message)
{
    m_message = message;
    m_frame = QImage();
    update();
}

void VideoView::clear()
{
    m_frame = QImage();
    m_message.clear();
    update();
}

void VideoView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (!m_frame.isNull()) {
        // Normally the view has the frame's own size; otherwise keep the proportions.
        QSize target = m_frame.size().scaled(size(), Qt::KeepAspectRatio);
        QRect area(QPoint(0, 0), target);
        area.moveCenter(rect().center());
        if (target == size())
            area = rect();
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(area, m_frame);
    } else if (!m_message.isEmpty()) {
        p.setPen(Qt::white);
        p.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, m_message);
    }
}

MoviePlayer::MoviePlayer(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("moviePlayer"));
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);

    m_view = new VideoView(this);
    m_process = new PlayerProcess(this);
    connect(m_process, &PlayerProcess::frameArrived, this, &MoviePlayer::onFrame);
    connect(m_process, &PlayerProcess::failed, this, &MoviePlayer::onFailed);
    connect(m_process, &PlayerProcess::stopped, this, &MoviePlayer::onStopped);
    connect(m_process, &PlayerProcess::durationChanged, this, &MoviePlayer::onDuration);
    connect(m_process, &PlayerProcess::positionChanged, this, &MoviePlayer::onPosition);

    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("controlPanel"));
    m_panel->setAutoFillBackground(true);
    m_panel->setPalette(style()->standardPalette());
    const auto button = [this](const QString &name, QStyle::StandardPixmap icon, const QString &tip) {
        auto *b = new QToolButton(m_panel);
        b->setObjectName(name);
        b->setIcon(style()->standardIcon(icon));
        b->setToolTip(tip);
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    m_play = button(QStringLiteral("play"), QStyle::SP_MediaPlay, QStringLiteral("再生"));
    m_pause = button(QStringLiteral("pause"), QStyle::SP_MediaPause, QStringLiteral("一時停止"));
    m_stop = button(QStringLiteral("stop"), QStyle::SP_MediaStop, QStringLiteral("停止"));
    m_position = new QSlider(Qt::Horizontal, m_panel);
    m_position->setObjectName(QStringLiteral("position"));
    m_position->setToolTip(QStringLiteral("再生位置"));
    m_position->setFocusPolicy(Qt::NoFocus);
    m_position->setEnabled(false);

    connect(m_play, &QToolButton::clicked, this, &MoviePlayer::play);
    connect(m_pause, &QToolButton::clicked, this, &MoviePlayer::pause);
    connect(m_stop, &QToolButton::clicked, this, &MoviePlayer::stop);
    connect(m_position, &QSlider::sliderPressed, this, [this] { m_sliderHeld = true; });
    connect(m_position, &QSlider::sliderReleased, this, [this] {
        m_sliderHeld = false;
        m_process->setPosition(m_position->value());
    });
    connect(m_position, &QSlider::actionTriggered, this, [this](int) {
        if (!m_sliderHeld)
            m_process->setPosition(m_position->sliderPosition());
    });

    using boardgeometry::px;
    m_pictureSize = QSize(px(kDesignWidth), px(kDesignHeight) - kHiddenTop - kPanelHeight);
    relayout();
}

void MoviePlayer::setFileName(const QString &path)
{
    m_fileName = path;
    m_failed = false;
    m_stopped = false;
    m_view->clear();
    m_position->setValue(0);
    m_position->setEnabled(false);
    if (!QFileInfo(path).isFile()) {
        // Nothing to hand to the player: say so instead of leaving a black window.
        m_process->end();
        m_failed = true;
        m_view->setMessage(failureText(QStringLiteral("ファイルが見つかりません。")));
        return;
    }
    // The movie starts as soon as it is loaded.
    m_process->load(QFileInfo(path).absoluteFilePath(), largestPicture());
}

void MoviePlayer::setControlPanelShown(bool shown)
{
    if (m_panelShown == shown)
        return;
    m_panelShown = shown;
    relayout();
}

void MoviePlayer::play()
{
    if (m_process->running()) {
        m_process->play();
    } else if (m_stopped) {
        // The player program of this movie has ended: play starts the movie anew.
        setFileName(m_fileName);
    }
}

void MoviePlayer::pause()
{
    m_process->pause();
}

void MoviePlayer::stop()
{
    m_process->stop();
}

MoviePlayer::~MoviePlayer()
{
    // The player program ends with the player, and nothing of it reaches this widget,
    // whose members are gone by the time QWidget deletes its children.
    m_process->disconnect(this);
    m_process->end();
}

void MoviePlayer::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    Q_EMIT focusReceived();
}

void MoviePlayer::onFrame(const QImage &picture)
{
    // A movie that plays its picture despite an error (of its sound, say) is shown.
    if (picture.size() != m_pictureSize) {
        m_pictureSize = picture.size();
        relayout();
    }
    m_view->setFrame(picture);
}

void MoviePlayer::onFailed(const QString &reason)
{
    if (m_failed)
        return;
    m_failed = true;
    m_view->setMessage(failureText(reason));
}

void MoviePlayer::onStopped(const QString &reason)
{
    // The player program has gone: the picture gives way to a message, and the board
    // and the rest of the program carry on. A movie that could not be played keeps
    // its own message.
    m_stopped = true;
    m_position->setEnabled(false);
    if (m_failed)
        return;
    QString text = QStringLiteral("動画の再生が止まりました。\n") + QFileInfo(m_fileName).fileName();
    if (!reason.isEmpty())
        text += QStringLiteral("\n（") + reason + QStringLiteral("）");
    m_view->setMessage(text);
}

void MoviePlayer::onDuration(qint64 duration)
{
    m_position->setRange(0, int(std::min<qint64>(duration, std::numeric_limits<int>::max())));
    m_position->setEnabled(duration > 0);
}

void MoviePlayer::onPosition(qint64 position)
{
    if (!m_sliderHeld)
        m_position->setValue(int(std::min<qint64>(position, std::numeric_limits<int>::max())));
}

QSize MoviePlayer::largestPicture() const
{
    // The player shows a movie at its own size, unless that does not fit on the screen.
    QSize limit(1600, 1200);
    if (const QScreen *s = screen())
        limit = s->availableGeometry().size() * 9 / 10 - QSize(0, kHiddenTop + kPanelHeight);
    return limit.expandedTo(QSize(64, 48));
}

QString MoviePlayer::failureText(const QString &detail) const
{
    QString text = QStringLiteral("この動画ファイルは再生できません。\n") + QFileInfo(m_fileName).fileName();
    if (!detail.isEmpty())
        text += QStringLiteral("\n（") + detail + QStringLiteral("）");
    return text;
}

void MoviePlayer::relayout()
{
    const int w = m_pictureSize.width();
    m_view->setGeometry(0, kHiddenTop, w, m_pictureSize.height());
    const int panelTop = kHiddenTop + m_pictureSize.height();
    m_panel->setVisible(m_panelShown);
    m_panel->setGeometry(0, panelTop, w, kPanelHeight);
    const int b = kPanelHeight - 4;
    m_play->setGeometry(2, 2, b, b);
    m_pause->setGeometry(2 + b, 2, b, b);
    m_stop->setGeometry(2 + 2 * b, 2, b, b);
    m_position->setGeometry(4 + 3 * b, 2, std::max(10, w - 6 - 3 * b), b);
    const QSize newSize(w, panelTop + (m_panelShown ? kPanelHeight : 0));
    if (newSize != size()) {
        resize(newSize);
        Q_EMIT playerResized();
    }
}

} // namespace movie
