#pragma once

// Helpers for the movie tests: real movies made with ffmpeg, and a main window with
// the movie subsystem attached.

#include "movie/moviemode.h"
#include "movie/playerprocess.h"
#include "testutils.h"

#include <QMediaPlayer>
#include <QString>
#include <QVideoSink>

#include <functional>

namespace movietest {

/// Makes a short movie of a moving test pattern with ffmpeg; `codec` is an ffmpeg
/// encoder ("mpeg1video", "mpeg4", "mjpeg"). Returns the path, empty on failure.
QString makeMovie(const QString &folder, const QString &name, const QString &codec, QSize size = {320, 240},
                  int seconds = 4);

/// How long a test waits for a player to show a movie's frames: well under a second
/// alone, but a machine busy with a parallel build or test run has taken over 20 s.
inline constexpr int kFrameTimeoutMs = 60000;

/// A player of its own that plays a movie unseen. The frames it shows mark the passing
/// of movie time: a test lets as much time pass as another player needs to show further
/// frames, and then checks that that player showed none.
class MovieClock {
public:
    explicit MovieClock(const QString &movie);
    /// Waits, processing events, until the clock's movie shows a frame `ms` milliseconds
    /// of movie time after the frame it showed when the call began (its first frame, if
    /// none yet); false when that has not happened within kFrameTimeoutMs (or the movie
    /// ended first).
    bool waitPlayed(qint64 ms);

private:
    QMediaPlayer m_player;
    QVideoSink m_sink;
    qint64 m_shownUs = -1; ///< start time of the last frame shown, microseconds
};

/// Watches a player from now on for the movie to play: the player program reports
/// that it plays, and then a position that `reached` accepts. It holds on to that once
/// seen: a machine busy enough to let the test wait longer than the movie lasts may
/// have let the movie play on to its end by the time the test looks again.
class PlayWatch {
public:
    PlayWatch(movie::PlayerProcess &player, std::function<bool(qint64)> reached);
    bool played() const { return m_played; }
    /// What the player was seen doing, for a failure message.
    QString seen() const;

private:
    movie::PlayerProcess &m_player;
    std::function<bool(qint64)> m_reached;
    QObject m_context;
    bool m_played = false;
    qint64 m_lastPosition = -1;
};

/// A board fixture whose window has the movie subsystem attached.
struct MovieFixture : testutils::BoardFixture {
    MovieFixture();
    movie::MovieController &movies() const { return *controller; }
    movie::MovieController *controller = nullptr;
};

/// Clicks the named tool button of the main window.
void click(MainWindow &window, const QString &name);

} // namespace movietest
