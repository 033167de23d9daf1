#include "movieplayer.h"

#include "board/boardmodel.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QAudioSink>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QMediaDevices>
#include <QPainter>
#include <QScreen>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

#include <limits>

namespace movie {

namespace {

// Size of the player at design, before a movie has told it its own size.
constexpr int kDesignWidth = 3585;
constexpr int kDesignHeight = 3405;
constexpr int kPanelHeight = 28;

} // namespace

void preferFfmpegBackend()
{
    if (qEnvironmentVariableIsSet("QT_MEDIA_BACKEND"))
        return;
    const QDir plugins(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/multimedia"));
    if (!plugins.entryList({QStringLiteral("*ffmpegmediaplugin*")}, QDir::Files).isEmpty())
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
}

bool soundOutputWorks()
{
    // Qt 6.4's FFmpeg backend takes the whole program down in its audio thread when the
    // sound output it is given cannot be opened (no sound server, no device, or a
    // device that refuses): try the output the player would get before handing it over.
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return false;
    QAudioSink sink(device, device.preferredFormat());
    const bool opened = sink.start() != nullptr && sink.error() == QAudio::NoError;
    sink.stop();
    return opened;
}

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

MoviePlayerControl::MoviePlayerControl(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ActiveMovie1"));
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);

    m_view = new VideoView(this);
    makePlayer();
    m_devices = new QMediaDevices(this);
    connect(m_devices, &QMediaDevices::audioOutputsChanged, this, &MoviePlayerControl::onAudioOutputsChanged);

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

    connect(m_play, &QToolButton::clicked, this, &MoviePlayerControl::play);
    connect(m_pause, &QToolButton::clicked, this, &MoviePlayerControl::pause);
    connect(m_stop, &QToolButton::clicked, this, &MoviePlayerControl::stop);
    connect(m_position, &QSlider::sliderPressed, this, [this] { m_sliderHeld = true; });
    connect(m_position, &QSlider::sliderReleased, this, [this] {
        m_sliderHeld = false;
        m_player->setPosition(m_position->value());
    });
    connect(m_position, &QSlider::actionTriggered, this, [this](int) {
        if (!m_sliderHeld)
            m_player->setPosition(m_position->sliderPosition());
    });

    using boardgeometry::px;
    m_pictureSize = QSize(px(kDesignWidth), px(kDesignHeight) - kHiddenTop - kPanelHeight);
    relayout();
}

void MoviePlayerControl::setFileName(const QString &path)
{
    m_fileName = path;
    m_failed = false;
    m_view->clear();
    m_position->setValue(0);
    m_position->setEnabled(false);
    makePlayer();
    if (!QFileInfo(path).isFile()) {
        // Nothing to hand to the player: say so instead of leaving a black window.
        m_failed = true;
        m_view->setMessage(failureText(QStringLiteral("ファイルが見つかりません。")));
        return;
    }
    m_player->setSource(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
    // Like the system's player, a movie starts as soon as it is loaded.
    m_player->play();
}

void MoviePlayerControl::setControlPanelShown(bool shown)
{
    if (m_panelShown == shown)
        return;
    m_panelShown = shown;
    relayout();
}

void MoviePlayerControl::play()
{
    if (!m_player->source().isEmpty())
        m_player->play();
}

void MoviePlayerControl::pause()
{
    m_player->pause();
}

void MoviePlayerControl::stop()
{
    m_player->stop();
}

MoviePlayerControl::~MoviePlayerControl()
{
    // A player stops its pipeline as it goes, and the sink then hands over a last, empty
    // frame: it must not reach this widget, whose members are gone by the time QWidget
    // deletes its children.
    if (m_player) {
        m_player->disconnect(this);
        m_sink->disconnect(this);
        delete m_player;
    }
}

void MoviePlayerControl::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    Q_EMIT focusReceived();
}

void MoviePlayerControl::makePlayer()
{
    // Every movie gets a player and a video sink of its own: its sound output is chosen
    // for it as things stand when it opens, and a frame of the previous movie still on
    // its way goes with the old sink instead of reaching the view.
    if (m_player) {
        m_player->disconnect(this);
        m_sink->disconnect(this);
        delete m_player;
        delete m_sink;
    }
    m_player = new QMediaPlayer(this);
    m_sink = new QVideoSink(this);
    m_player->setVideoSink(m_sink);
    // Without a sound output that works the movie opens without sound, and its picture
    // plays all the same.
    if (soundOutputWorks())
        m_player->setAudioOutput(new QAudioOutput(QMediaDevices::defaultAudioOutput(), m_player));

    connect(m_sink, &QVideoSink::videoFrameChanged, this, &MoviePlayerControl::onFrame);
    connect(m_player, &QMediaPlayer::errorOccurred, this, &MoviePlayerControl::onError);
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, &MoviePlayerControl::onStatus);
    connect(m_player, &QMediaPlayer::durationChanged, this, &MoviePlayerControl::onDuration);
    connect(m_player, &QMediaPlayer::positionChanged, this, &MoviePlayerControl::onPosition);
}

void MoviePlayerControl::onAudioOutputsChanged()
{
    // The last sound output went (its server stopped): the movie goes on without sound.
    // One that appears serves the next movie.
    if (QMediaDevices::audioOutputs().isEmpty() && m_player->audioOutput()) {
        QAudioOutput *output = m_player->audioOutput();
        m_player->setAudioOutput(nullptr);
        output->deleteLater();
    }
}

void MoviePlayerControl::onFrame(const QVideoFrame &frame)
{
    // After a failure the message stays: a late frame of the previous movie must not
    // cover it. A movie that plays its picture despite an error (of its sound, say)
    // is shown.
    if (!frame.isValid() || (m_failed && !m_player->hasVideo()))
        return;
    const QImage image = frame.toImage();
    if (image.isNull())
        return;
    const QSize wanted = pictureSizeFor(image.size());
    if (wanted != m_pictureSize) {
        m_pictureSize = wanted;
        relayout();
    }
    m_view->setFrame(image);
}

void MoviePlayerControl::onError(QMediaPlayer::Error error, const QString &text)
{
    if (error == QMediaPlayer::NoError)
        return;
    m_failed = true;
    m_view->setMessage(failureText(text));
}

void MoviePlayerControl::onStatus(QMediaPlayer::MediaStatus status)
{
    if (status != QMediaPlayer::InvalidMedia || m_failed)
        return;
    m_failed = true;
    m_view->setMessage(failureText(m_player->errorString()));
}

void MoviePlayerControl::onDuration(qint64 duration)
{
    m_position->setRange(0, int(std::min<qint64>(duration, std::numeric_limits<int>::max())));
    m_position->setEnabled(duration > 0);
}

void MoviePlayerControl::onPosition(qint64 position)
{
    if (!m_sliderHeld)
        m_position->setValue(int(std::min<qint64>(position, std::numeric_limits<int>::max())));
}

QSize MoviePlayerControl::pictureSizeFor(QSize movieSize) const
{
    // The player shows a movie at its own size, unless that does not fit on the screen.
    QSize limit(1600, 1200);
    if (const QScreen *s = screen())
        limit = s->availableGeometry().size() * 9 / 10 - QSize(0, kHiddenTop + kPanelHeight);
    if (movieSize.width() <= limit.width() && movieSize.height() <= limit.height())
        return movieSize;
    return movieSize.scaled(limit.expandedTo(QSize(64, 48)), Qt::KeepAspectRatio);
}

QString MoviePlayerControl::failureText(const QString &detail) const
{
    QString text = QStringLiteral("この動画ファイルは再生できません。\n") + QFileInfo(m_fileName).fileName();
    if (!detail.isEmpty())
        text += QStringLiteral("\n（") + detail + QStringLiteral("）");
    return text;
}

void MoviePlayerControl::relayout()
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
