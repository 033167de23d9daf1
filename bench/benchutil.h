#pragma once

#include <QString>
#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>

#include "board/mainwindow.h"
#include "doubles/recordingservices.h"

#include <functional>
#include <memory>
#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace bench {

/// A benchmark: gets the arguments after its name, prints its result line last and
/// returns the process exit status.
using Benchmark = std::function<int(const QStringList &args)>;

/// Registers a benchmark under a name (used by `VERDALO_BENCHMARK`).
bool registerBenchmark(const char *name, Benchmark benchmark);

/// Seconds that `work` takes, median of `rounds` runs.
double medianSeconds(int rounds, const std::function<void()> &work);

/// The times of a benchmark's rounds, in seconds.
struct Rounds {
    std::vector<double> seconds; ///< in the order they ran
    double min = 0;
    double median = 0;
    double max = 0;
};
/// Times `work(round)` for rounds 0 .. `rounds` - 1. `untimed(round)`, when given, runs
/// before each round outside the timed region (to clear what the round before wrote).
Rounds timeRounds(int rounds, const std::function<void(int round)> &work,
                  const std::function<void(int round)> &untimed = {});
/// "min A median B max C s (N rounds)", for the line before the last.
QString describeRounds(const Rounds &rounds);
/// Peak resident memory of this process so far, in MB.
double peakResidentMb();

/// This process's resident memory in MB, split as the kernel counts it.
struct Resident {
    double privateMb = 0; ///< anonymous pages: heap, stacks, pixel buffers
    double fileMb = 0;    ///< pages of mapped files: libraries, mapped pictures
    double sharedMb = 0;  ///< shared memory pages
};
/// Resident memory now, from /proc/self/status.
Resident residentNow();
/// Resident memory now of the process whose status file (/proc/PID/status) this is.
Resident residentOf(const char *statusPath);

/// Peak resident memory while an operation runs, apart from what ran before: the
/// kernel's peak is reset at the start, and a sampler thread records the largest
/// private and file-mapped figures every millisecond until `stop`.
class MemoryPeak {
public:
    MemoryPeak();
    ~MemoryPeak();
    MemoryPeak(const MemoryPeak &) = delete;
    MemoryPeak &operator=(const MemoryPeak &) = delete;

    /// Stops sampling (once) and returns the peaks; `totalMb` is the kernel's exact peak.
    struct Result {
        Resident before;      ///< at the start
        double privateMb = 0; ///< largest private figure sampled
        double fileMb = 0;    ///< largest file-mapped figure sampled
        double totalMb = 0;   ///< the kernel's peak of all resident pages, private and mapped
    };
    Result stop();

private:
    Result m_result;
    std::atomic<bool> m_running{true};
    std::thread m_sampler;
};

/// Runs `work` once and returns its peak memory (see `MemoryPeak`).
MemoryPeak::Result measurePeak(const std::function<void()> &work);
/// One line describing a peak, for the benchmarks' output.
QString describePeak(const MemoryPeak::Result &peak);

/// Runs a program and waits; returns false when it could not run or failed.
bool runProgram(const QString &program, const QStringList &arguments, const QString &outputFile = {});

/// A program with its arguments.
struct Command {
    QString program;
    QStringList arguments;
};
/// Starts every command at once, as a user running one per photo would, and waits for
/// all; returns false when any could not run or failed.
bool runTogether(const std::vector<Command> &commands);

/// Writes `count` photo-like JPEG files (gradients, shapes and noise) of the given size
/// into `folder`, quality 92, and returns their paths. Every second photo (1, 3, 5, ...)
/// is stored on its side with EXIF orientation 6, as a camera stores a portrait shot,
/// so it shows `height` × `width`. With `displayP3`, photos 2, 3, 6, 7 … (half of them,
/// turned and not) carry a Display P3 profile, as phones' photos do. Files already there
/// are reused.
QStringList makePhotos(const QString &folder, int count, int width = 6000, int height = 4000,
                       bool displayP3 = false);
/// The eight photos of `makePhotos` at its default size, made by a child process (this
/// program's "make-photos" command) so that making them does not count in this process's
/// peak memory; empty, after saying so on stderr, when they could not be made.
QStringList makePhotosApart(const QString &folder, bool displayP3 = false);
/// The photo size for a number of megapixels, 3:2 like a camera's.
QSize photoSizeFor(int megapixels);
/// Whether photo `index` of `makePhotos` carries an orientation.
inline bool photoIsOriented(int index)
{
    return index % 2 == 1;
}
/// Whether photo `index` of `makePhotos` with `displayP3` carries a Display P3 profile.
inline bool photoIsDisplayP3(int index)
{
    return index / 2 % 2 == 1;
}

/// The longest time the user-interface thread went without turning its event loop,
/// measured while the object lives.
class EventLoopGaps {
public:
    EventLoopGaps()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout,
                         [this] { m_longest = std::max(m_longest, m_clock.restart()); });
        m_clock.start();
        m_timer.start();
    }
    qint64 longestMs() const { return std::max(m_longest, m_clock.elapsed()); }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

/// Eight `djpeg -bmp` side by side, one per photo, each round into a new folder of
/// `workFolder` (the files of the round before are removed outside the timed region, and
/// the last round's at the end); `ok` turns false when a run fails.
Rounds djpegRounds(const QStringList &photos, const QString &workFolder, int rounds, bool &ok);

/// Why the board does not show the eight photos of `makePhotos` (default size) each
/// in its slot from a temporary copy at the photo's natural size, or empty when it does.
/// With `fitted`, each slot must also show its picture fitted (stretched) in the box.
QString slotsFilledFault(const BoardModel &board, bool fitted = false);

/// The end of a benchmark that fills the board against eight djpeg (`name` "pageopen",
/// "restore"): fails with `fault` or with the messages the board showed, else prints the
/// medians, the longest time without handling events, the rounds and the peak, then the
/// last line `NAME ratio R peak_mb M`. Returns the exit status.
int reportBoardFilled(const char *name, const QString &fault, const QStringList &messages, const Rounds &ours,
                      const Rounds &reference, qint64 longestStallMs, const MemoryPeak::Result &peak);

/// A main window over recording platform parts, its temporary copies in `tempFolder`.
struct Board : platform::RecordingServices {
    explicit Board(const QString &tempFolder)
    {
        settings.write(QStringLiteral("Folder"), QStringLiteral("tempDrive"), tempFolder);
        window = std::make_unique<MainWindow>(services());
    }
    std::unique_ptr<MainWindow> window;
};

} // namespace bench

#define VERDALO_BENCHMARK(name, function)                                                                    \
    static const bool registered_##function = ::bench::registerBenchmark(name, function)
