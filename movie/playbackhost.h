#pragma once

// The player program's side: a QMediaPlayer that plays the movie the window asks for,
// its frames and state sent back to the window. It runs in a process of its own, so that
// a crash of the multimedia backend (Qt 6.4's FFmpeg backend can fall in its audio
// thread when a sound output fails) ends this process and not the program.

#include "movie/playerprotocol.h"

#include <QObject>
#include <QSocketNotifier>
#include <QVideoFrame>

class QMediaDevices;
class QMediaPlayer;
class QVideoSink;

namespace movie {

class PlaybackHost : public QObject {
    Q_OBJECT
public:
    /// Reads commands from `commands` and writes reports to `reports` (file
    /// descriptors, made non-blocking). The application quits when the window's end of
    /// either closes.
    PlaybackHost(int commands, int reports, QObject *parent = nullptr);
    ~PlaybackHost() override;

private:
    void readCommands();
    void carryOut(const protocol::Message &command);
    void load(const QString &file);
    void send(protocol::Report kind, const QByteArray &body = {});
    void sendMessage(const QByteArray &message);
    void flush();
    void onFrame(const QVideoFrame &frame);
    void sendFrame();
    void sendTracks();
    void onAudioOutputsChanged();
    void quit();

    int m_commandFd;
    int m_reportFd;
    QSocketNotifier m_readable;
    QSocketNotifier m_writable;
    QByteArray m_in;
    QByteArray m_out;
    quint32 m_stamp = 0; ///< commands carried out
    QMediaPlayer *m_player = nullptr;
    QVideoSink *m_sink = nullptr;
    QMediaDevices *m_devices = nullptr;
    QSize m_largest{1600, 1200};
    /// Paused or stopped by the window: no frames or positions go out, but for the one
    /// frame that a seek shows.
    bool m_frozen = false;
    bool m_showNext = false;
    QVideoFrame m_pending; ///< the latest frame not yet sent
    int m_inFlight = 0;    ///< frames sent that the window has not taken yet
    bool m_quitting = false;
};

/// Picks the FFmpeg multimedia backend when this Qt offers it and the user has not
/// chosen one; must run before the first player is made.
void preferFfmpegBackend();

/// Whether the default sound output opens; a movie plays without sound when it does not.
bool soundOutputWorks();

} // namespace movie
