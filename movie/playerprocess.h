#pragma once

#include "movie/playerprotocol.h"

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QTimer>

namespace movie {

using protocol::PlaybackState;

/// The window's end of the player program (verdalo-player), which plays the movie in a
/// process of its own: a crash of the multimedia backend ends that process, and this
/// object says so, instead of ending the program. Each movie loaded gets a new process.
/// The state read here is the player's as the window sees it: a command takes effect
/// here at once, and what the player program sent before it carried the command out
/// (a frame already on its way when the movie was paused, say) is left out.
/// A player program that sends nothing for a long time while the movie plays (alive,
/// but hung) is ended and reported like one that fell; a paused or stopped movie sends
/// nothing, and is not watched.
class PlayerProcess : public QObject {
    Q_OBJECT
public:
    explicit PlayerProcess(QObject *parent);
    ~PlayerProcess() override;

    /// Ends the player program of the previous movie, if any, and starts one that plays
    /// `file`, its picture at most `largest`.
    void load(const QString &file, QSize largest);
    void play();
    void pause();
    void stop();
    void setPosition(qint64 ms);
    /// Ends the player program, without reporting it as stopped.
    void end();

    QString file() const { return m_file; }
    /// Whether a player program is running for the current movie.
    bool running() const { return m_process != nullptr; }
    /// The player program's process id, 0 when none runs.
    qint64 processId() const;
    PlaybackState playbackState() const { return m_state; }
    /// The playback state that the player program last reported of itself.
    PlaybackState reportedState() const { return m_reported; }
    qint64 position() const { return m_position; }
    qint64 duration() const { return m_duration; }
    /// The movie's sound tracks, once the player has read them.
    int soundTrackCount() const { return m_soundTracks; }
    /// Whether the movie's sound plays on a sound output.
    bool playsSound() const { return m_playsSound; }

    /// How long the player program may stay silent while the movie plays before it is
    /// taken for hung: while it plays it reports its position many times a second. Twice
    /// as long before its first frame, while it starts, opens the movie and decodes the
    /// first picture (a busy machine has taken over 20 s for that).
    static constexpr int kSilenceLimitMs = 30000;
    void setSilenceLimit(int ms);
    int silenceLimit() const { return m_silenceLimit; }

    /// Where the player program lies: beside this library (the build tree, and the
    /// private library folder of an installation), beside the program, or where the
    /// configured prefix installs it.
    static QString programPath();

Q_SIGNALS:
    void frameArrived(const QImage &picture);
    void positionChanged(qint64 ms);
    void durationChanged(qint64 ms);
    void playbackStateChanged(movie::PlaybackState state);
    void tracksChanged();
    /// The movie cannot be played: the backend's reason.
    void failed(const QString &reason);
    /// The player program could not start, or ended while it played the movie.
    void stopped(const QString &reason);

private:
    void send(protocol::Command kind, const QByteArray &body = {});
    void readReports();
    void handle(const protocol::Message &report);
    void onFinished(int exitCode, QProcess::ExitStatus status);
    void onProcessError(QProcess::ProcessError error);
    void lost(const QString &reason);
    void setState(PlaybackState state);
    void watch();

    QTimer m_watch;           ///< looks at the player program's silence while it plays
    QElapsedTimer m_silence;  ///< since its last report, or since the movie started playing
    QElapsedTimer m_sinceLook; ///< since the last look
    int m_silenceLimit = kSilenceLimitMs;
    bool m_framed = false; ///< the current player program has sent a frame

    QProcess *m_process = nullptr;
    QString m_file;
    QByteArray m_in;
    quint32 m_sent = 0;       ///< commands sent to the current player program
    quint32 m_acceptFrom = 0; ///< reports stamped before this command are out of date
    quint32 m_stateFrom = 0;  ///< the last command that set the playback state
    PlaybackState m_state = PlaybackState::Stopped;
    PlaybackState m_reported = PlaybackState::Stopped;
    qint64 m_position = 0;
    qint64 m_duration = 0;
    int m_soundTracks = 0;
    bool m_playsSound = false;
};

} // namespace movie
