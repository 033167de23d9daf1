// verdalo-bench startup [RUNS]: time from starting the program to its first shown main
// window, against a bare Qt program that shows one QMainWindow, both under the same
// display (QT_QPA_PLATFORM), each run RUNS times taking turns; medians. The same bare
// window with one Japanese label is a second line: the least that a window with
// Japanese text takes.
#include "benchutil.h"

#include "platform/firstshown.h"

#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

double monotonicSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

/// Seconds from starting the program to the first shown window it reports; negative
/// when it did not report one.
double timeToFirstWindow(const QString &program, const QProcessEnvironment &environment,
                         const QStringList &arguments = {})
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const double started = monotonicSeconds();
    process.start(program, arguments);
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    const QByteArray out = process.readAllStandardOutput();
    const qsizetype at = out.indexOf("first-shown ");
    if (at < 0)
        return -1;
    const double shown = out.mid(at + 12).split('\n').first().toDouble();
    return shown - started;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int startupBenchmark(const QStringList &args)
{
    const int runs = std::max(10, args.value(0, QStringLiteral("15")).toInt());
    // Both programs start as on a first day: an empty home, so no settings or board of
    // the user's are read, and the same display.
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
    environment.remove(QStringLiteral("XDG_DATA_HOME"));
    environment.insert(QString::fromLatin1(platform::kReportFirstShownVariable), QStringLiteral("1"));
    const QString ours = QStringLiteral(VERDALO_PROGRAM);
    const QString minimal = QStringLiteral(VERDALO_MINIMAL_WINDOW);
    const QStringList label{QStringLiteral("--label")};
    // One start of each first, so that all find their libraries in the page cache.
    if (timeToFirstWindow(ours, environment) < 0 || timeToFirstWindow(minimal, environment) < 0 ||
        timeToFirstWindow(minimal, environment, label) < 0) {
        std::fprintf(stderr, "a program did not report its first window\n");
        return 1;
    }
    std::vector<double> oursTimes;
    std::vector<double> minimalTimes;
    std::vector<double> labelTimes;
    for (int i = 0; i < runs; ++i) {
        oursTimes.push_back(timeToFirstWindow(ours, environment));
        minimalTimes.push_back(timeToFirstWindow(minimal, environment));
        labelTimes.push_back(timeToFirstWindow(minimal, environment, label));
        if (oursTimes.back() < 0 || minimalTimes.back() < 0 || labelTimes.back() < 0) {
            std::fprintf(stderr, "a program did not report its first window\n");
            return 1;
        }
    }
    const double oursMedian = median(oursTimes);
    const double minimalMedian = median(minimalTimes);
    const double labelMedian = median(labelTimes);
    std::printf(
        "the bare window with one Japanese label: %.1f ms, ratio %.2f to the bare window; ours is %.2f "
        "times that\n",
        labelMedian * 1000, labelMedian / minimalMedian, oursMedian / labelMedian);
    const auto [oursMin, oursMax] = std::minmax_element(oursTimes.begin(), oursTimes.end());
    const auto [minimalMin, minimalMax] = std::minmax_element(minimalTimes.begin(), minimalTimes.end());
    std::printf("display %s; ours %.1f ms (min %.1f, max %.1f), minimal QMainWindow %.1f ms (min %.1f, "
                "max %.1f) (medians of %d runs)\n",
                qPrintable(qEnvironmentVariable("QT_QPA_PLATFORM")), oursMedian * 1000, *oursMin * 1000,
                *oursMax * 1000, minimalMedian * 1000, *minimalMin * 1000, *minimalMax * 1000, runs);
    std::printf("startup ratio %.2f\n", oursMedian / minimalMedian);
    return 0;
}

} // namespace

VERDALO_BENCHMARK("startup", startupBenchmark);
