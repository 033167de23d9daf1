// verdalo-bench headless [ROUNDS] [MEGAPIXELS]: `verdalo --print 8 --pdf FILE` of eight
// photos (24 megapixels unless given; four of them portrait shots stored with EXIF
// orientation 6, half of them carrying a Display P3 profile, as the drop's), timed from
// starting the program to its exit, to a new PDF file each round, against eight
// `djpeg -bmp` converting the same files side by side, one process per photo, into new
// files each round. The program runs as a user of its own (its settings, data and
// temporary folders in the benchmark's folder), whose temporary folders must be empty
// afterwards. Last line: "headless ratio R peak_mb M", M being the program's peak of all
// resident memory (private and mapped file pages), as the kernel counts it for the process.
#include "benchutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char **environ;

namespace {

/// headless-photos FOLDER MEGAPIXELS: writes the eight photos; run as a child so that
/// making them costs this process nothing.
int photosCommand(const QStringList &args)
{
    if (args.size() != 2)
        return 2;
    const QSize size = bench::photoSizeFor(args[1].toInt());
    bench::makePhotos(args[0], 8, size.width(), size.height(), true);
    return 0;
}

/// How one run of the program went.
struct ProgramRun {
    bool ok = false;
    double seconds = 0;   ///< from starting it to its exit
    double peakMb = 0;    ///< the kernel's peak of all its resident pages
    double privateMb = 0; ///< largest private figure sampled while it ran
    double fileMb = 0;    ///< largest mapped-file figure sampled while it ran
};

/// Reads the resident figures of process `pid` from /proc.
bench::Resident residentOf(pid_t pid)
{
    const QByteArray path = "/proc/" + QByteArray::number(pid) + "/status";
    return bench::residentOf(path.constData());
}

/// Runs the program with the arguments and environment, waits for it and measures it.
ProgramRun runMeasured(const QString &program, const QStringList &arguments, const QStringList &environment)
{
    std::vector<QByteArray> argBytes{QFile::encodeName(program)};
    for (const QString &a : arguments)
        argBytes.push_back(QFile::encodeName(a));
    std::vector<QByteArray> envBytes;
    for (const QString &e : environment)
        envBytes.push_back(e.toLocal8Bit());
    std::vector<char *> argv, envp;
    for (QByteArray &a : argBytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (QByteArray &e : envBytes)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    ProgramRun run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
        return run;
    // The split into private and mapped pages, sampled while it runs.
    std::atomic<bool> running{true};
    std::thread sampler([&] {
        while (running.load()) {
            const bench::Resident now = residentOf(pid);
            run.privateMb = std::max(run.privateMb, now.privateMb);
            run.fileMb = std::max(run.fileMb, now.fileMb);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    int status = 0;
    rusage usage{};
    const pid_t waited = wait4(pid, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    running = false;
    sampler.join();
    run.ok = waited == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.peakMb = double(usage.ru_maxrss) / 1024.0;
    return run;
}

int headlessBenchmark(const QStringList &args)
{
    const int rounds = args.value(0, QStringLiteral("3")).toInt();
    const int megapixels = args.value(1, QStringLiteral("24")).toInt();
    QTemporaryDir work;
    const QString photoFolder = work.filePath(QStringLiteral("photos"));
    if (!bench::runProgram(QCoreApplication::applicationFilePath(),
                           {QStringLiteral("headless-photos"), photoFolder, QString::number(megapixels)})) {
        std::fprintf(stderr, "could not make the photos\n");
        return 1;
    }
    QStringList photos;
    for (int i = 0; i < 8; ++i)
        photos << QDir(photoFolder).filePath(QStringLiteral("photo%1.jpg").arg(i));

    // Each round writes new files, as ours does; the files of the round before are
    // removed outside the timed region.
    const auto djpegFolder = [&](int round) { return work.filePath(QStringLiteral("djpeg%1").arg(round)); };
    bool djpegOk = true;
    const bench::Rounds reference = bench::timeRounds(
        rounds,
        [&](int round) {
            std::vector<bench::Command> djpeg;
            for (int i = 0; i < photos.size(); ++i)
                djpeg.push_back(
                    {QStringLiteral("djpeg"),
                     {QStringLiteral("-bmp"), QStringLiteral("-outfile"),
                      QDir(djpegFolder(round)).filePath(QStringLiteral("%1.bmp").arg(i)), photos[i]}});
            djpegOk &= bench::runTogether(djpeg);
        },
        [&](int round) {
            if (round > 0)
                QDir(djpegFolder(round - 1)).removeRecursively();
            QDir().mkpath(djpegFolder(round));
        });
    QDir(djpegFolder(rounds - 1)).removeRecursively();
    if (!djpegOk) {
        std::fprintf(stderr, "djpeg failed (package libjpeg-turbo-progs)\n");
        return 1;
    }

    // A user of its own: settings, data (the temporary copies' default folder) and the
    // system's temporary folder all in the work folder.
    const QString home = work.filePath(QStringLiteral("home"));
    QStringList environment;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString &name : system.keys())
        if (!name.startsWith(QLatin1String("XDG_")) && name != QLatin1String("HOME") &&
            name != QLatin1String("TMPDIR"))
            environment << name + QLatin1Char('=') + system.value(name);
    const QStringList folders{QStringLiteral("config"), QStringLiteral("data"), QStringLiteral("cache"),
                              QStringLiteral("runtime"), QStringLiteral("tmp")};
    for (const QString &folder : folders)
        QDir().mkpath(home + QLatin1Char('/') + folder);
    QFile::setPermissions(home + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    environment << QStringLiteral("HOME=") + home << QStringLiteral("XDG_CONFIG_HOME=") + home + "/config"
                << QStringLiteral("XDG_DATA_HOME=") + home + "/data"
                << QStringLiteral("XDG_CACHE_HOME=") + home + "/cache"
                << QStringLiteral("XDG_RUNTIME_DIR=") + home + "/runtime"
                << QStringLiteral("TMPDIR=") + home + "/tmp";
    const QString program = qEnvironmentVariable("VERDALO_PROGRAM", QStringLiteral(VERDALO_PROGRAM));
    const auto pdf = [&](int round) { return work.filePath(QStringLiteral("ours%1.pdf").arg(round)); };
    std::vector<ProgramRun> runs;
    bool printed = true;
    const bench::Rounds ours = bench::timeRounds(
        rounds,
        [&](int round) {
            runs.push_back(runMeasured(program,
                                       QStringList{QStringLiteral("--print"), QStringLiteral("8"),
                                                   QStringLiteral("--pdf"), pdf(round)} +
                                           photos,
                                       environment));
            printed &= runs.back().ok && QFileInfo(pdf(round)).size() > 0;
        },
        [&](int round) {
            if (round > 0)
                QFile::remove(pdf(round - 1));
        });
    if (!printed) {
        std::fprintf(stderr, "verdalo --print failed\n");
        return 1;
    }
    // The temporary folders hold nothing: no copies were written, none left behind.
    const QString copies = home + QStringLiteral("/data/VezOrar");
    const QDir::Filters all = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    if (!QDir(home + QStringLiteral("/tmp")).entryList(all).isEmpty() ||
        !QDir(copies).entryList(all).isEmpty()) {
        std::fprintf(stderr, "the print left files in a temporary folder\n");
        return 1;
    }
    ProgramRun peak;
    for (const ProgramRun &run : runs) {
        peak.peakMb = std::max(peak.peakMb, run.peakMb);
        peak.privateMb = std::max(peak.privateMb, run.privateMb);
        peak.fileMb = std::max(peak.fileMb, run.fileMb);
    }
    const QSize size = bench::photoSizeFor(megapixels);
    std::printf("photos: 8 x %d MP (%d x %d), 4 with EXIF orientation 6, 4 with a Display P3 profile; "
                "PDF %lld bytes\n",
                megapixels, size.width(), size.height(), QFileInfo(pdf(rounds - 1)).size());
    std::printf("ours %.3f s (%.2f ms per megapixel of photo), eight djpeg side by side into new files "
                "%.3f s (medians)\n",
                ours.median, ours.median * 1000 / (8.0 * size.width() * size.height() / 1e6),
                reference.median);
    std::printf("ours %s; djpeg %s; verdalo's peak memory: all resident %.0f MB, of which at most private "
                "%.0f MB and mapped files %.0f MB\n",
                qPrintable(bench::describeRounds(ours)), qPrintable(bench::describeRounds(reference)),
                peak.peakMb, peak.privateMb, peak.fileMb);
    std::printf("headless ratio %.2f peak_mb %.0f\n", ours.median / reference.median, peak.peakMb);
    return 0;
}

} // namespace

VERDALO_BENCHMARK("headless", headlessBenchmark);
VERDALO_BENCHMARK("headless-photos", photosCommand);
