/*
 * Times pieces of work in rounds, measures the process's peak memory, runs child programs, draws
 * the sample photos and prints the result lines that the benchmarks share. A board benchmark has
 * its photos drawn in a child process, times djpeg on them, then times its own work inside
 * measurePeak. It passes both sets of rounds, the memory peak and the outcome of slotsFilledFault
 * to reportBoardFilled, which turns them into text and an exit code. Memory figures are for this
 * process alone, so work done in child programs does not add to them.
 */
#include "benchutil.h"

#include "exiforientation.h"
#include "iccprofile.h"
#include "imaging/jpegstream.h"
#include "imaging/picturefile.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <sys/resource.h>

namespace bench {

// The map is built on the first call, so a registration made while another source file's statics
// are being initialised still finds it ready.
std::map<QString, Benchmark> &registry()
{
    static std::map<QString, Benchmark> benchmarks;
    return benchmarks;
}

bool registerBenchmark(const char *name, Benchmark benchmark)
{
    // Assigning through the index means that a second benchmark of the same name replaces the
    // first.
    registry()[QString::fromLatin1(name)] = std::move(benchmark);
    return true;
}

double medianSeconds(int rounds, const std::function<void()> &work)
{
    return timeRounds(rounds, [&](int) { work(); }).median;
}

// At least one round runs even when rounds is 0 or negative, for instance from an argument that
// toInt could not read. That keeps the list of times non-empty, which the front, back and middle
// lookups below rely on.
Rounds timeRounds(int rounds, const std::function<void(int round)> &work,
                  const std::function<void(int round)> &untimed)
{
    Rounds result;
    for (int i = 0; i < std::max(1, rounds); ++i) {
        // Preparation runs before the timer starts, so making or removing folders does not count
        // in the round.
        if (untimed)
            untimed(i);
        QElapsedTimer timer;
        timer.start();
        work(i);
        result.seconds.push_back(double(timer.nsecsElapsed()) / 1e9);
    }
    // A copy is sorted so that result.seconds stays in the order in which the rounds ran.
    std::vector<double> sorted = result.seconds;
    std::sort(sorted.begin(), sorted.end());
    result.min = sorted.front();
    // With an even number of rounds this takes the upper of the two middle values: of four sorted
    // times it is index 2, the third smallest.
    result.median = sorted[sorted.size() / 2];
    result.max = sorted.back();
    return result;
}

QString describeRounds(const Rounds &rounds)
{
    return QStringLiteral("min %1 median %2 max %3 s (%4 rounds)")
        .arg(rounds.min, 0, 'f', 3)
        .arg(rounds.median, 0, 'f', 3)
        .arg(rounds.max, 0, 'f', 3)
        .arg(rounds.seconds.size());
}

double peakResidentMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in kilobytes. It is the kernel's own high-water mark, so it also
    // catches spikes that fall between two samples of the MemoryPeak thread.
    return double(usage.ru_maxrss) / 1024.0;
}

Resident residentNow()
{
    return residentOf("/proc/self/status");
}

Resident residentOf(const char *statusPath)
{
    // Read with stdio: the sampler thread must not allocate or touch Qt objects.
    Resident r;
    std::FILE *status = std::fopen(statusPath, "r");
    if (!status)
        return r;
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
        long kb = 0;
        // The space in the pattern matches any run of blanks, including the tab that the kernel
        // writes. A line with 20480 kB gives 20.0 MB.
        if (std::sscanf(line, "RssAnon: %ld kB", &kb) == 1)
            r.privateMb = double(kb) / 1024.0;
        else if (std::sscanf(line, "RssFile: %ld kB", &kb) == 1)
            r.fileMb = double(kb) / 1024.0;
        else if (std::sscanf(line, "RssShmem: %ld kB", &kb) == 1)
            r.sharedMb = double(kb) / 1024.0;
    }
    std::fclose(status);
    return r;
}

namespace {

// Writing 5 to clear_refs resets the kernel's peak resident figure (VmHWM).
void resetKernelPeak()
{
    // If the file cannot be opened the mark is left alone, and the total then also covers what the
    // process used before the measurement.
    if (std::FILE *f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

} // namespace

// Everything here is set before the thread starts, because from then until the join the thread
// writes m_result without a lock. The peaks begin at the memory already held, so the result is an
// absolute level and not the growth caused by the work.
MemoryPeak::MemoryPeak()
{
    m_result.before = residentNow();
    m_result.privateMb = m_result.before.privateMb;
    m_result.fileMb = m_result.before.fileMb;
    resetKernelPeak();
    m_sampler = std::thread([this] {
        while (m_running.load()) {
            const Resident now = residentNow();
            // The two maxima are kept apart and may come from different moments, so their sum can
            // exceed the total that the kernel reports.
            m_result.privateMb = std::max(m_result.privateMb, now.privateMb);
            m_result.fileMb = std::max(m_result.fileMb, now.fileMb);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
}

// Joins the sampler also when the measured work throws; destroying a std::thread that is still
// joinable would end the program.
MemoryPeak::~MemoryPeak()
{
    stop();
}

MemoryPeak::Result MemoryPeak::stop()
{
    // After the first stop the thread is no longer joinable, so the destructor's later call leaves
    // the stored result as it is.
    if (m_sampler.joinable()) {
        m_running = false;
        // The join must come before m_result is touched, since the sampler may still be writing to
        // it. One more sample afterwards picks up memory gained since the thread's last look.
        m_sampler.join();
        const Resident last = residentNow();
        m_result.privateMb = std::max(m_result.privateMb, last.privateMb);
        m_result.fileMb = std::max(m_result.fileMb, last.fileMb);
        m_result.totalMb = peakResidentMb();
    }
    return m_result;
}

MemoryPeak::Result measurePeak(const std::function<void()> &work)
{
    MemoryPeak peak;
    work();
    return peak.stop();
}

QString describePeak(const MemoryPeak::Result &peak)
{
    // Each arg call fills the lowest-numbered marker left, so the values go in as private, mapped,
    // total, although the total is printed first.
    return QStringLiteral("peak memory: all resident %3 MB, of which at most private %1 MB and "
                          "mapped files %2 MB (before: private %4 MB, mapped files %5 MB)")
        .arg(peak.privateMb, 0, 'f', 0)
        .arg(peak.fileMb, 0, 'f', 0)
        .arg(peak.totalMb, 0, 'f', 0)
        .arg(peak.before.privateMb, 0, 'f', 0)
        .arg(peak.before.fileMb, 0, 'f', 0);
}

bool runProgram(const QString &program, const QStringList &arguments, const QString &outputFile)
{
    QProcess process;
    if (!outputFile.isEmpty())
        process.setStandardOutputFile(outputFile);
    process.start(program, arguments);
    if (!process.waitForStarted(-1) || !process.waitForFinished(-1))
        return false;
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// All programs are started before the first wait, so they overlap. The &= evaluates its right side
// even after a failure, so the remaining processes are still waited for and not killed when their
// QProcess objects are destroyed.
bool runTogether(const std::vector<Command> &commands)
{
    std::vector<std::unique_ptr<QProcess>> processes;
    for (const Command &command : commands) {
        processes.push_back(std::make_unique<QProcess>());
        processes.back()->start(command.program, command.arguments);
    }
    bool ok = true;
    for (const auto &process : processes)
        ok &= process->waitForStarted(-1) && process->waitForFinished(-1) &&
              process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
    return ok;
}

QStringList makePhotosApart(const QString &folder, bool displayP3)
{
    QStringList args{QStringLiteral("make-photos"), folder, QStringLiteral("8")};
    if (displayP3)
        args << QStringLiteral("p3");
    if (!runProgram(QCoreApplication::applicationFilePath(), args)) {
        std::fprintf(stderr, "could not make the photos\n");
        return {};
    }
    // The size and profile choice must match what the child drew. Then makePhotos just checks
    // headers and returns the paths; on a mismatch it would draw here and raise this process's
    // memory.
    return makePhotos(folder, 8, 6000, 4000, displayP3); // reuses the files
}

// Gives a 3:2 landscape size: for 24 megapixels the height is the root of 24,000,000 / 1.5, which
// is 4000, and the width 6000.
QSize photoSizeFor(int megapixels)
{
    const int height = int(std::lround(std::sqrt(megapixels * 1e6 / 1.5)));
    return {height * 3 / 2, height};
}

QStringList makePhotos(const QString &folder, int count, int width, int height, bool displayP3)
{
    QDir().mkpath(folder);
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        const QString path = QDir(folder).filePath(QStringLiteral("photo%1.jpg").arg(i));
        paths << path;
        const bool oriented = photoIsOriented(i);
        const bool profiled = displayP3 && photoIsDisplayP3(i);
        if (QFileInfo(path).size() > 0) {
            // Only the header is read: decoding the photos here would count in the peak
            // memory of the benchmark that calls this.
            QImageReader reader(path);
            const auto facts = imaging::jpegstream::headerFacts(path);
            // The reader's size is that of the stored pixels before any turning, so turned photos
            // are compared with the same landscape size. A file that differs in size, orientation
            // or presence of a profile is drawn again and overwritten.
            if (reader.size() == QSize(width, height) &&
                (reader.transformation() == QImageIOHandler::TransformationRotate90) == oriented && facts &&
                !facts->iccProfile.isEmpty() == profiled)
                continue;
        }
        QImage image(width, height, QImage::Format_RGB32);
        {
            // The inner block ends the painter before the pixels are changed directly below.
            QPainter p(&image);
            QLinearGradient sky(0, 0, 0, height);
            sky.setColorAt(0, QColor::fromHsv((i * 40) % 360, 120, 240));
            sky.setColorAt(1, QColor::fromHsv((i * 40 + 120) % 360, 160, 90));
            p.fillRect(image.rect(), sky);
            // Seeds depend only on the photo's index, so the photos differ from one another but
            // repeat from run to run.
            QRandomGenerator rng(quint32(1234 + i));
            p.setRenderHint(QPainter::Antialiasing);
            for (int s = 0; s < 60; ++s) {
                p.setPen(Qt::NoPen);
                p.setBrush(QColor::fromHsv(rng.bounded(360), 60 + rng.bounded(180), 60 + rng.bounded(190)));
                const int r = 50 + rng.bounded(width / 6);
                p.drawEllipse(QPoint(rng.bounded(width), rng.bounded(height)), r, r * 2 / 3);
            }
        }
        // Sensor-like noise so the encoder has real detail to work on.
        QRandomGenerator noise(quint32(99 + i));
        for (int y = 0; y < height; ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < width; ++x) {
                // One offset from -16 to 15 goes to all three channels, changing brightness more
                // than hue; the clamp turns 250 + 15 into 255 instead of overflowing into the next
                // channel.
                const int n = int(noise.generate() & 31) - 16;
                const QRgb c = line[x];
                line[x] = qRgb(std::clamp(qRed(c) + n, 0, 255), std::clamp(qGreen(c) + n, 0, 255),
                               std::clamp(qBlue(c) + n, 0, 255));
            }
        }
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG", 92);
        if (profiled)
            jpeg = testutils::withIccProfile(jpeg, testutils::displayP3Profile());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(oriented ? testutils::withExifOrientation(jpeg, 6) : jpeg);
    }
    return paths;
}

// ok is only ever cleared here, so the caller must set it to true first. Each round writes into a
// new folder, and the previous one is deleted untimed, so one round's bitmaps at most stay on
// disk.
Rounds djpegRounds(const QStringList &photos, const QString &workFolder, int rounds, bool &ok)
{
    const auto folder = [&](int round) {
        return QDir(workFolder).filePath(QStringLiteral("djpeg%1").arg(round));
    };
    const Rounds result = timeRounds(
        rounds,
        [&](int round) {
            std::vector<Command> djpeg;
            for (int i = 0; i < photos.size(); ++i)
                djpeg.push_back({QStringLiteral("djpeg"),
                                 {QStringLiteral("-bmp"), QStringLiteral("-outfile"),
                                  QDir(folder(round)).filePath(QStringLiteral("%1.bmp").arg(i)), photos[i]}});
            ok &= runTogether(djpeg);
        },
        [&](int round) {
            if (round > 0)
                QDir(folder(round - 1)).removeRecursively();
            QDir().mkpath(folder(round));
        });
    // The count comes from the rounds that really ran: with rounds at 0 one still ran, and its
    // folder is number 0.
    QDir(folder(int(result.seconds.size()) - 1)).removeRecursively();
    return result;
}

// Returns the exit code: 1 for a fault or a board message, before any timing is printed, so a
// failed run yields no ratio. Ours at 0.6 s against djpeg at 1.2 s prints 0.50, and below 1 means
// ours was faster.
int reportBoardFilled(const char *name, const QString &fault, const QStringList &messages, const Rounds &ours,
                      const Rounds &reference, qint64 longestStallMs, const MemoryPeak::Result &peak)
{
    if (!fault.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(fault));
        return 1;
    }
    if (!messages.isEmpty()) {
        std::fprintf(stderr, "the board showed a message: %s\n", qPrintable(messages.join(QLatin1Char(' '))));
        return 1;
    }
    std::printf("ours %.3f s, eight djpeg side by side into new files %.3f s (medians)\n", ours.median,
                reference.median);
    std::printf("longest time without handling events: %lld ms\n", static_cast<long long>(longestStallMs));
    std::printf("ours %s; djpeg %s; %s\n", qPrintable(describeRounds(ours)),
                qPrintable(describeRounds(reference)), qPrintable(describePeak(peak)));
    std::printf("%s ratio %.2f peak_mb %.0f\n", name, ours.median / reference.median, peak.totalMb);
    return 0;
}

// Returns an empty string when all slots are right, otherwise a text naming the first wrong one.
// Slot n is taken to hold photo n at the size that makePhotosApart uses.
QString slotsFilledFault(const BoardModel &board, bool fitted)
{
    for (int n = 0; n < BoardModel::kSlotCount; ++n) {
        const QString copy = board.slotFilePaths()[size_t(n)];
        // Copies of turned photos are expected upright, so their width and height are swapped.
        const QSize natural = photoIsOriented(n) ? QSize(4000, 6000) : QSize(6000, 4000);
        if (copy.isEmpty() || !board.slot(n).hasPicture() || (fitted && !board.slot(n).stretch) ||
            imaging::pictureSize(copy) != natural)
            return QStringLiteral("slot %1 does not show its photo%2 from a copy at natural size")
                .arg(n)
                .arg(fitted ? QStringLiteral(" fitted") : QString());
    }
    return {};
}

} // namespace bench
