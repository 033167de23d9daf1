/*
 * Helpers for the movie tests: they make short movies with ffmpeg, follow how far playback has
 * got, and press buttons of the window. PlayWatch listens to the player program and MovieClock to
 * a player of its own; both learn of progress through signals, so a test must let events run while
 * it waits.
 */
#include "movietestutils.h"

#include "app/wiring.h"
#include "movie/movie.h"

#include <QDir>
#include <QToolButton>
#include <QUrl>
#include <QVideoFrame>
#include <QtTest>

namespace movietest {

// m_played stays set once a position passes m_reached during play. The watch keeps a reference to
// the player, which must outlive it.
PlayWatch::PlayWatch(movie::PlayerProcess &player, std::function<bool(qint64)> reached)
    : m_player(player), m_reached(std::move(reached))
{
    // Positions that the window takes come from the movie as it plays: those sent
    // before a pause are left out, and a paused player program sends none.
    QObject::connect(&player, &movie::PlayerProcess::positionChanged, &m_context, [this](qint64 ms) {
        m_lastPosition = ms;
        if (m_player.reportedState() == movie::PlaybackState::Playing && m_reached(ms))
            m_played = true;
    });
}

QString PlayWatch::seen() const
{
    return QStringLiteral("the player program reports state %1 at %2 ms (last position seen %3 ms), running: %4")
        .arg(int(m_player.reportedState()))
        .arg(m_player.position())
        .arg(m_lastPosition)
        .arg(m_player.running() ? QStringLiteral("yes") : QStringLiteral("no"));
}

// Returns an empty string if ffmpeg fails. Two seconds at 25 frames a second give 50 frames; -y
// replaces an existing file without asking.
QString makeMovie(const QString &folder, const QString &name, const QString &codec, QSize size, int seconds)
{
    const QString path = QDir(folder).filePath(name);
    const testutils::ProgramRun ffmpeg = testutils::runProgram(
        QStringLiteral("ffmpeg"),
        {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
         QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc=size=%1x%2:rate=25:duration=%3")
             .arg(size.width())
             .arg(size.height())
             .arg(seconds),
         QStringLiteral("-c:v"), codec, QStringLiteral("-q:v"), QStringLiteral("3"), path});
    if (ffmpeg.exitCode != 0) {
        qWarning("ffmpeg failed: %s", qPrintable(ffmpeg.out + ffmpeg.err));
        return {};
    }
    return path;
}

MovieClock::MovieClock(const QString &movie)
{
    // Connected before play() so that the first frame counts; an invalid frame leaves the last
    // time in place.
    QObject::connect(&m_sink, &QVideoSink::videoFrameChanged, &m_sink, [this](const QVideoFrame &frame) {
        if (frame.isValid())
            m_shownUs = frame.startTime();
    });
    m_player.setVideoSink(&m_sink);
    m_player.setSource(QUrl::fromLocalFile(movie));
    m_player.play();
}

// Frame times are in microseconds: waitPlayed(500) counting from 1,200,000 succeeds at 1,700,000.
// Returns false on timeout.
bool MovieClock::waitPlayed(qint64 ms)
{
    qint64 from = -1;
    return QTest::qWaitFor(
        [&] {
            if (from < 0)
                from = m_shownUs; // the first frame shown from now on
            return from >= 0 && m_shownUs >= from + ms * 1000;
        },
        kFrameTimeoutMs);
}

MovieFixture::MovieFixture()
{
    controller = &movie::attach(app::movieWiring(*window));
}

// QFAIL returns from this function only, so the calling test runs on after a missing button.
void click(MainWindow &window, const QString &name)
{
    QToolButton *button = window.control<QToolButton>(name);
    if (!button)
        QFAIL(qPrintable(QStringLiteral("no button ") + name));
    else
        button->click();
}

} // namespace movietest
