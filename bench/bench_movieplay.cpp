// verdalo-bench movieplay [SECONDS]: what playing the movie in a player program of its
// own costs. A 1920 x 1080, 25 frames-a-second movie plays for SECONDS (default 8)
// through the player program, its frames arriving as the player window gets them,
// against the same movie played in this process by QMediaPlayer with a QVideoSink that
// turns each frame into a picture, as the window did before. Frames shown per second
// and processor time (this process and the player program) of each; the last line is
// `movieplay fps F reference_fps R cpu_ratio C`. The time to the first frame of each is
// on the line before: the player program's includes starting it, with a cold start of
// the backend in the player program and a warm one here.
#include "benchutil.h"

#include "movie/playbackhost.h"
#include "movie/playerprocess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMediaPlayer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace {

double selfCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

/// Processor time of a running process so far, from /proc.
double processCpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // Fields after the command's closing parenthesis: state is field 3, utime 14, stime 15.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
}

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Played {
    double firstFrameMs = 0; ///< from asking for the movie to its first frame
    double fps = 0;
    double cpuSeconds = 0;
    double programSeconds = 0; ///< of it, the player program's
};

Played throughPlayerProgram(const QString &movie, int seconds)
{
    movie::PlayerProcess player(nullptr);
    int frames = 0;
    bool first = false;
    QObject::connect(&player, &movie::PlayerProcess::frameArrived, [&](const QImage &) {
        first = true;
        ++frames;
    });
    const double cpuBefore = selfCpuSeconds();
    QElapsedTimer waited;
    waited.start();
    player.load(movie, QSize(1920, 1080));
    while (!first && waited.elapsed() < 60000)
        runFor(1);
    const double firstFrameMs = double(waited.nsecsElapsed()) / 1e6;
    frames = 0;
    const double childBefore = processCpuSeconds(player.processId());
    QElapsedTimer timer;
    timer.start();
    runFor(seconds * 1000);
    Played played;
    played.firstFrameMs = firstFrameMs;
    played.fps = frames / (timer.elapsed() / 1000.0);
    played.programSeconds = processCpuSeconds(player.processId()) - childBefore;
    played.cpuSeconds = (selfCpuSeconds() - cpuBefore) + played.programSeconds;
    player.end();
    return played;
}

Played inThisProcess(const QString &movie, int seconds)
{
    QMediaPlayer player;
    QVideoSink sink;
    player.setVideoSink(&sink);
    int frames = 0;
    bool first = false;
    QObject::connect(&sink, &QVideoSink::videoFrameChanged, [&](const QVideoFrame &frame) {
        if (!frame.isValid() || frame.toImage().isNull())
            return;
        first = true;
        ++frames;
    });
    QElapsedTimer waited;
    waited.start();
    player.setSource(QUrl::fromLocalFile(movie));
    player.play();
    while (!first && waited.elapsed() < 60000)
        runFor(1);
    const double firstFrameMs = double(waited.nsecsElapsed()) / 1e6;
    frames = 0;
    const double cpuBefore = selfCpuSeconds();
    QElapsedTimer timer;
    timer.start();
    runFor(seconds * 1000);
    Played played;
    played.firstFrameMs = firstFrameMs;
    played.fps = frames / (timer.elapsed() / 1000.0);
    played.cpuSeconds = selfCpuSeconds() - cpuBefore;
    player.stop();
    return played;
}

int moviePlayBenchmark(const QStringList &args)
{
    const int seconds = std::max(2, args.value(0, QStringLiteral("8")).toInt());
    QTemporaryDir dir;
    const QString movie = QDir(dir.path()).filePath(QStringLiteral("hd.mp4"));
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
                  QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("testsrc=size=1920x1080:rate=25:duration=%1").arg(seconds + 30),
                  QStringLiteral("-c:v"), QStringLiteral("mpeg4"), QStringLiteral("-q:v"),
                  QStringLiteral("3"), movie});
    if (!ffmpeg.waitForFinished(600000) || ffmpeg.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg could not make the movie\n");
        return 1;
    }
    // The player program first: a player of this process leaves threads of its backend
    // behind, which would count against it.
    const Played ours = throughPlayerProgram(movie, seconds);
    // The backend the player program takes.
    movie::preferFfmpegBackend();
    const Played reference = inThisProcess(movie, seconds);
    if (ours.fps <= 0 || reference.fps <= 0) {
        std::fprintf(stderr, "a player showed no frames\n");
        return 1;
    }
    std::printf("in this process: first frame after %.0f ms, %.1f frames/s, %.2f s processor time for %d s\n",
                reference.firstFrameMs, reference.fps, reference.cpuSeconds, seconds);
    std::printf("player program:  first frame after %.0f ms, %.1f frames/s, %.2f s processor time for %d s "
                "(%.2f s of it the player program's)\n",
                ours.firstFrameMs, ours.fps, ours.cpuSeconds, seconds, ours.programSeconds);
    std::printf("movieplay fps %.1f reference_fps %.1f cpu_ratio %.2f\n", ours.fps, reference.fps,
                ours.cpuSeconds / reference.cpuSeconds);
    return 0;
}

} // namespace

VERDALO_BENCHMARK("movieplay", moviePlayBenchmark);
