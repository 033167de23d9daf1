// verdalo-player: plays one movie for the program's player window, in a process of its
// own (movie/playbackhost.h). Commands come on standard input, reports go out on
// standard output; started by the window, not by users.
#include "movie/playbackhost.h"

#include <QGuiApplication>
#include <QLoggingCategory>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char *argv[])
{
    // The reports keep what was standard output to themselves: whatever a library
    // prints there goes to standard error instead.
    const int reports = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (reports < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        return 2;
    // A window that has gone shows as a failed write, not as a signal.
    std::signal(SIGPIPE, SIG_IGN);
    // The player shows nothing itself: no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt 6.4's FFmpeg backend prints its search for decoders as plain debug messages on
    // every movie; warnings still go out (QT_LOGGING_RULES can bring the rest back).
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    movie::preferFfmpegBackend();
    QGuiApplication app(argc, argv);
    movie::PlaybackHost host(STDIN_FILENO, reports);
    return app.exec();
}
