#include "playbackhost.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QAudioSink>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QMediaMetaData>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>
#include <QVideoSink>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <fcntl.h>
#include <unistd.h>

namespace movie {

namespace {

/// Frames on their way to the window at most: one shown, one next.
constexpr int kFramesInFlight = 2;

void makeNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

protocol::PlaybackState stateOf(QMediaPlayer::PlaybackState state)
{
    switch (state) {
    case QMediaPlayer::PlayingState: return protocol::PlaybackState::Playing;
    case QMediaPlayer::PausedState: return protocol::PlaybackState::Paused;
    case QMediaPlayer::StoppedState: break;
    }
    return protocol::PlaybackState::Stopped;
}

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
    // Qt 6.4's FFmpeg backend falls in its audio thread when the sound output it is
    // given cannot be opened (no sound server, no device, or a device that refuses): try
    // the output the player would get before handing it over.
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return false;
    QAudioSink sink(device, device.preferredFormat());
    const bool opened = sink.start() != nullptr && sink.error() == QAudio::NoError;
    sink.stop();
    return opened;
}

PlaybackHost::PlaybackHost(int commands, int reports, QObject *parent)
    : QObject(parent), m_commandFd(commands), m_reportFd(reports),
      m_readable(commands, QSocketNotifier::Read), m_writable(reports, QSocketNotifier::Write)
{
    makeNonBlocking(m_commandFd);
    makeNonBlocking(m_reportFd);
    // A frame is megabytes: a pipe of the largest size an unprivileged process may ask
    // for takes it in fewer turns between the two processes.
    if (const int size = 1 << 20; ::fcntl(m_reportFd, F_GETPIPE_SZ) < size)
        ::fcntl(m_reportFd, F_SETPIPE_SZ, size);
    m_writable.setEnabled(false);
    connect(&m_readable, &QSocketNotifier::activated, this, &PlaybackHost::readCommands);
    connect(&m_writable, &QSocketNotifier::activated, this, &PlaybackHost::flush);
}

PlaybackHost::~PlaybackHost()
{
    // The sink hands over a last, empty frame as the player stops: not to this object,
    // whose members go first.
    if (m_player) {
        m_player->disconnect(this);
        m_sink->disconnect(this);
    }
}

void PlaybackHost::quit()
{
    if (m_quitting)
        return;
    m_quitting = true;
    m_readable.setEnabled(false);
    m_writable.setEnabled(false);
    if (m_player)
        m_player->stop();
    QCoreApplication::quit();
}

void PlaybackHost::readCommands()
{
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(m_commandFd, chunk, sizeof chunk);
        if (n > 0) {
            m_in.append(chunk, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // The window closed its end (or went): nothing more to play for.
        quit();
        return;
    }
    bool broken = false;
    qsizetype at = 0;
    while (std::optional<protocol::Message> command = protocol::take(m_in, at, broken))
        carryOut(*command);
    m_in.remove(0, at);
    if (broken)
        quit();
}

void PlaybackHost::carryOut(const protocol::Message &command)
{
    using protocol::Command;
    ++m_stamp;
    switch (Command(command.kind)) {
    case Command::Load: {
        QString file;
        QSize largest;
        if (protocol::load(command.body, file, largest)) {
            m_largest = largest;
            load(file);
        }
        break;
    }
    case Command::Play:
        m_frozen = false;
        if (m_player)
            m_player->play();
        break;
    case Command::Pause:
        m_frozen = true;
        m_pending = QVideoFrame();
        if (m_player)
            m_player->pause();
        break;
    case Command::Stop:
        m_frozen = true;
        m_pending = QVideoFrame();
        if (m_player)
            m_player->stop();
        break;
    case Command::Seek:
        if (m_player) {
            // A movie held still shows the picture at its new position.
            m_showNext = m_frozen;
            m_player->setPosition(protocol::number(command.body));
        }
        break;
    case Command::FrameShown:
        m_inFlight = std::max(0, m_inFlight - 1);
        sendFrame();
        break;
    }
}

void PlaybackHost::load(const QString &file)
{
    if (m_player)
        return; // one movie for each player program
    m_player = new QMediaPlayer(this);
    m_sink = new QVideoSink(this);
    m_player->setVideoSink(m_sink);
    // Without a sound output that works the movie opens without sound, and its picture
    // plays all the same.
    if (soundOutputWorks())
        m_player->setAudioOutput(new QAudioOutput(QMediaDevices::defaultAudioOutput(), m_player));
    m_devices = new QMediaDevices(this);
    connect(m_devices, &QMediaDevices::audioOutputsChanged, this, &PlaybackHost::onAudioOutputsChanged);

    connect(m_sink, &QVideoSink::videoFrameChanged, this, &PlaybackHost::onFrame);
    connect(m_player, &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error error, const QString &text) {
                if (error != QMediaPlayer::NoError)
                    send(protocol::Report::Failed, text.toUtf8());
            });
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::InvalidMedia)
            send(protocol::Report::Failed, m_player->errorString().toUtf8());
    });
    connect(m_player, &QMediaPlayer::durationChanged, this,
            [this](qint64 duration) { send(protocol::Report::Duration, protocol::number(duration)); });
    connect(m_player, &QMediaPlayer::positionChanged, this, [this](qint64 position) {
        if (!m_frozen)
            send(protocol::Report::Position, protocol::number(position));
    });
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState state) {
        send(protocol::Report::Playback, protocol::number(qint64(stateOf(state))));
    });
    connect(m_player, &QMediaPlayer::tracksChanged, this, &PlaybackHost::sendTracks);

    m_player->setSource(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()));
    // Like the system's player, a movie starts as soon as it is loaded.
    m_player->play();
}

void PlaybackHost::onAudioOutputsChanged()
{
    // The last sound output went (its server stopped): the movie goes on without sound.
    if (QMediaDevices::audioOutputs().isEmpty() && m_player && m_player->audioOutput()) {
        QAudioOutput *output = m_player->audioOutput();
        m_player->setAudioOutput(nullptr);
        output->deleteLater();
        sendTracks();
    }
}

void PlaybackHost::sendTracks()
{
    send(protocol::Report::Tracks,
         protocol::tracks(int(m_player->audioTracks().size()), m_player->audioOutput() != nullptr));
}

void PlaybackHost::onFrame(const QVideoFrame &frame)
{
    if (!frame.isValid())
        return;
    if (m_frozen) {
        if (!m_showNext)
            return;
        m_showNext = false;
    }
    // Only the latest frame waits: a window that takes its frames slowly sees the movie
    // in real time, with frames left out.
    m_pending = frame;
    sendFrame();
}

void PlaybackHost::sendFrame()
{
    if (!m_pending.isValid() || m_inFlight >= kFramesInFlight)
        return;
    const QVideoFrame frame = std::exchange(m_pending, QVideoFrame());
    QImage picture = frame.toImage();
    if (picture.isNull())
        return;
    const QSize shown = protocol::pictureSizeFor(picture.size(), m_largest);
    if (shown != picture.size())
        picture = picture.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    ++m_inFlight;
    if (m_quitting)
        return;
    protocol::appendFrameMessage(m_out, m_stamp, frame.startTime(), picture);
    flush();
    send(protocol::Report::Position, protocol::number(m_player->position()));
}

void PlaybackHost::send(protocol::Report kind, const QByteArray &body)
{
    sendMessage(protocol::encode(quint32(kind), m_stamp, body));
}

void PlaybackHost::sendMessage(const QByteArray &message)
{
    if (m_quitting)
        return;
    m_out.append(message);
    flush();
}

void PlaybackHost::flush()
{
    qsizetype written = 0;
    while (written < m_out.size()) {
        const ssize_t n = ::write(m_reportFd, m_out.constData() + written, size_t(m_out.size() - written));
        if (n > 0) {
            written += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        m_out.clear();
        quit(); // the window's end is closed
        return;
    }
    // All written: the buffer keeps its room for the next frame.
    if (written == m_out.size())
        m_out.resize(0);
    else
        m_out.remove(0, written);
    m_writable.setEnabled(!m_out.isEmpty());
}

} // namespace movie
