#include "playerprocess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <dlfcn.h>

namespace movie {

namespace {

const QString kProgram = QStringLiteral("verdalo-player");

} // namespace

QString PlayerProcess::programPath()
{
    QStringList folders;
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void *>(&PlayerProcess::programPath), &info) && info.dli_fname)
        folders << QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
    const QDir here(QCoreApplication::applicationDirPath());
    folders << here.path() << here.filePath(QStringLiteral("../" VERDALO_PLAYER_LIBRARY_SUBDIR))
            << QStringLiteral(VERDALO_PLAYER_LIBRARY_DIR);
    for (const QString &folder : std::as_const(folders)) {
        const QFileInfo candidate(QDir(folder).filePath(kProgram));
        if (candidate.isFile() && candidate.isExecutable())
            return candidate.absoluteFilePath();
    }
    return {};
}

PlayerProcess::PlayerProcess(QObject *parent) : QObject(parent)
{
    setSilenceLimit(kSilenceLimitMs);
    connect(&m_watch, &QTimer::timeout, this, &PlayerProcess::watch);
}

void PlayerProcess::setSilenceLimit(int ms)
{
    m_silenceLimit = std::max(ms, 1);
    // Several looks within the limit, and no more than one a second.
    m_watch.setInterval(std::clamp(m_silenceLimit / 4, 1, 1000));
}

void PlayerProcess::watch()
{
    const qint64 sinceLook = m_sinceLook.restart();
    if (!m_process || m_state != PlaybackState::Playing) {
        m_silence.restart();
        return;
    }
    // The window itself was held up (a long task of its own, a machine that stalled
    // it): what the player program sent meanwhile is still unread, so its silence
    // counts anew from here.
    if (sinceLook > 3 * qint64(m_watch.interval())) {
        m_silence.restart();
        return;
    }
    const qint64 limit = m_framed ? m_silenceLimit : 2 * qint64(m_silenceLimit);
    const qint64 silence = m_silence.elapsed();
    if (silence < limit)
        return;
    // Reports that have come but are not read yet are read first (and restart the count).
    if (m_process->waitForReadyRead(0) || !m_process)
        return;
    qWarning("verdalo-player (process %lld) sent nothing for %lld ms while the movie played%s: ended as hung",
             m_process->processId(), silence, m_framed ? "" : ", before its first frame");
    lost(QStringLiteral("応答がありません。"));
}

PlayerProcess::~PlayerProcess()
{
    end();
}

qint64 PlayerProcess::processId() const
{
    return m_process ? m_process->processId() : 0;
}

void PlayerProcess::end()
{
    m_watch.stop();
    if (!m_process)
        return;
    QProcess *process = std::exchange(m_process, nullptr);
    process->disconnect(this);
    // The player program keeps nothing of the user's: it ends at once.
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(5000);
    }
    process->deleteLater();
    m_in.clear();
}

void PlayerProcess::load(const QString &file, QSize largest)
{
    end();
    m_file = file;
    m_sent = 0;
    m_acceptFrom = 0;
    m_stateFrom = 0;
    m_position = 0;
    m_duration = 0;
    m_soundTracks = 0;
    m_playsSound = false;
    m_reported = PlaybackState::Stopped;
    m_framed = false;
    const QString program = programPath();
    if (program.isEmpty()) {
        setState(PlaybackState::Stopped);
        Q_EMIT stopped(kProgram + QStringLiteral(" が見つかりません。"));
        return;
    }
    m_process = new QProcess(this);
    // Its messages (and a sanitizer's reports) go where the program's own go.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(m_process, &QProcess::readyReadStandardOutput, this, &PlayerProcess::readReports);
    connect(m_process, &QProcess::finished, this, &PlayerProcess::onFinished);
    connect(m_process, &QProcess::errorOccurred, this, &PlayerProcess::onProcessError);
    m_process->start(program, {});
    send(protocol::Command::Load, protocol::load(file, largest));
    // Like the system's player, a movie starts as soon as it is loaded.
    m_stateFrom = m_sent;
    setState(PlaybackState::Playing);
    m_silence.restart();
    m_sinceLook.restart();
    m_watch.start();
}

void PlayerProcess::send(protocol::Command kind, const QByteArray &body)
{
    if (!m_process)
        return;
    ++m_sent;
    m_process->write(protocol::encode(quint32(kind), m_sent, body));
}

void PlayerProcess::play()
{
    if (!m_process)
        return;
    send(protocol::Command::Play);
    m_stateFrom = m_sent;
    setState(PlaybackState::Playing);
}

void PlayerProcess::pause()
{
    if (!m_process)
        return;
    send(protocol::Command::Pause);
    // Frames and positions already on their way belong to the moving picture: the
    // movie holds still at what the window shows.
    m_acceptFrom = m_stateFrom = m_sent;
    setState(PlaybackState::Paused);
}

void PlayerProcess::stop()
{
    if (!m_process)
        return;
    send(protocol::Command::Stop);
    m_acceptFrom = m_stateFrom = m_sent;
    setState(PlaybackState::Stopped);
    if (m_position != 0) {
        m_position = 0;
        Q_EMIT positionChanged(0);
    }
}

void PlayerProcess::setPosition(qint64 ms)
{
    if (!m_process)
        return;
    send(protocol::Command::Seek, protocol::number(ms));
    m_acceptFrom = m_sent;
    m_position = ms;
    Q_EMIT positionChanged(ms);
}

void PlayerProcess::setState(PlaybackState state)
{
    if (m_state == state)
        return;
    // The player program's silence counts from the moment it should play.
    if (state == PlaybackState::Playing)
        m_silence.restart();
    m_state = state;
    Q_EMIT playbackStateChanged(state);
}

void PlayerProcess::readReports()
{
    if (!m_process)
        return;
    // Read straight into the buffer, which keeps its room from frame to frame.
    const qint64 available = m_process->bytesAvailable();
    if (available > 0) {
        const qsizetype old = m_in.size();
        m_in.resize(old + qsizetype(available));
        const qint64 got = m_process->read(m_in.data() + old, available);
        m_in.resize(old + qsizetype(std::max<qint64>(got, 0)));
        // Part of a frame is a sign of life too.
        m_silence.restart();
    }
    bool broken = false;
    qsizetype at = 0;
    // Of several frames read at once only the last is shown.
    QByteArrayView latest;
    // What the reports set off may end this player program, or load another movie.
    const QProcess *const process = m_process;
    while (m_process == process) {
        std::optional<protocol::Message> report = protocol::take(m_in, at, broken);
        if (!report)
            break;
        if (protocol::Report(report->kind) == protocol::Report::Frame) {
            // Every frame is answered, shown or not: the next may come.
            send(protocol::Command::FrameShown);
            m_framed = true;
            if (report->stamp >= m_acceptFrom)
                latest = report->body;
            continue;
        }
        handle(*report);
    }
    if (m_process != process)
        return;
    if (broken) {
        lost(QStringLiteral("受け取った知らせが壊れています。"));
        return;
    }
    QImage picture;
    if (!latest.isEmpty()) {
        qint64 startUs = 0;
        picture = protocol::frame(latest, startUs);
    }
    // All read: the buffer keeps its room for the next frame.
    if (at == m_in.size())
        m_in.resize(0);
    else
        m_in.remove(0, at);
    if (!picture.isNull())
        Q_EMIT frameArrived(picture);
}

void PlayerProcess::handle(const protocol::Message &report)
{
    using protocol::Report;
    switch (Report(report.kind)) {
    case Report::Frame: break;
    case Report::Duration:
        m_duration = protocol::number(report.body);
        Q_EMIT durationChanged(m_duration);
        break;
    case Report::Position:
        if (report.stamp >= m_acceptFrom) {
            m_position = protocol::number(report.body);
            Q_EMIT positionChanged(m_position);
        }
        break;
    case Report::Playback:
        m_reported = PlaybackState(protocol::number(report.body));
        // Until the player program has carried out the window's last play, pause or
        // stop, that command's state holds.
        if (report.stamp >= m_stateFrom)
            setState(m_reported);
        break;
    case Report::Failed: Q_EMIT failed(QString::fromUtf8(report.body)); break;
    case Report::Tracks:
        if (protocol::tracks(report.body, m_soundTracks, m_playsSound))
            Q_EMIT tracksChanged();
        break;
    }
}

void PlayerProcess::onFinished(int exitCode, QProcess::ExitStatus status)
{
    lost(status == QProcess::CrashExit ? QStringLiteral("異常終了しました。")
                                       : QStringLiteral("終了コード %1 で終わりました。").arg(exitCode));
}

void PlayerProcess::onProcessError(QProcess::ProcessError error)
{
    // A crash and an end come with finished(); a program that does not start does not.
    if (error == QProcess::FailedToStart)
        lost(kProgram + QStringLiteral(" を起動できません: ") + m_process->errorString());
}

void PlayerProcess::lost(const QString &reason)
{
    end();
    m_reported = PlaybackState::Stopped;
    setState(PlaybackState::Stopped);
    Q_EMIT stopped(reason);
}

} // namespace movie
