// verdalo-bench drop: eight 24-megapixel photos, four of them portrait shots stored with
// an EXIF orientation and four (two of each) carrying a Display P3 profile as phones'
// photos do, dropped on slot 0, until all slots show their fitted pictures, all
// temporary copies are written and the copies they replace are removed, against eight
// `djpeg -bmp` converting the same files side by side, one process per photo, into new
// files each round. Last line: "drop ratio R peak_mb M", M being all resident memory
// (private and mapped file pages) at the peak of the drops.
#include "benchutil.h"

#include "board/vezorarform.h"
#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "platform/picturefile.h"
#include "platform/printercatalogue.h"
#include "platform/printjobs.h"
#include "platform/settingsstore.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QThreadPool>

#include <cstdio>

namespace {

// make-photos FOLDER COUNT [p3]: "p3" gives half of them a Display P3 profile.
int makePhotosCommand(const QStringList &args)
{
    if (args.size() != 2 && args.size() != 3)
        return 2;
    bench::makePhotos(args[0], args[1].toInt(), 6000, 4000, args.value(2) == QLatin1String("p3"));
    return 0;
}

int dropBenchmark(const QStringList &args)
{
    const int rounds = args.value(0, QStringLiteral("3")).toInt();
    QTemporaryDir work;
    const QString photoFolder = work.filePath(QStringLiteral("photos"));
    // The photos are made by a child process so that making them does not count in
    // this process's peak memory.
    if (!bench::runProgram(
            QCoreApplication::applicationFilePath(),
            {QStringLiteral("make-photos"), photoFolder, QStringLiteral("8"), QStringLiteral("p3")})) {
        std::fprintf(stderr, "could not make the photos\n");
        return 1;
    }
    const QStringList photos = bench::makePhotos(photoFolder, 8, 6000, 4000, true); // reuses the files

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

    platform::MemorySettingsStore settings;
    const QString tempFolder = work.filePath(QStringLiteral("tmp"));
    QDir().mkpath(tempFolder);
    settings.write(QStringLiteral("Folder"), QStringLiteral("tempDrive"), tempFolder);
    platform::RecordingDialogs dialogs;
    platform::FixedPrinterCatalogue printers;
    platform::RecordingDesktopLauncher launcher;
    platform::CupsPrintJobSubmitter printJobs;
    VezOrarForm form({settings, dialogs, printers, launcher, printJobs});
    form.show();

    // From the second round on, each drop replaces the copies of the one before; a
    // round ends when the replaced copies, which worker threads remove, are gone too.
    bench::Rounds ours;
    const auto peak = bench::measurePeak([&] {
        ours = bench::timeRounds(rounds, [&](int) {
            form.board().ClearAllImages();
            form.dropFiles(0, photos);
            QThreadPool::globalInstance()->waitForDone();
        });
    });
    if (!QDir(tempFolder).entryList({QStringLiteral("*.old")}, QDir::Files | QDir::Hidden).isEmpty()) {
        std::fprintf(stderr, "a replaced copy was left behind\n");
        return 1;
    }
    for (int n = 0; n < 8; ++n) {
        const QString copy = form.board().slotFilePaths()[size_t(n)];
        const QSize natural = bench::photoIsOriented(n) ? QSize(4000, 6000) : QSize(6000, 4000);
        if (copy.isEmpty() || !form.board().slot(n).hasPicture() || platform::pictureSize(copy) != natural) {
            std::fprintf(stderr, "slot %d was not filled with a copy at natural size\n", n);
            return 1;
        }
    }
    if (!dialogs.shown.isEmpty()) {
        std::fprintf(stderr, "the drop showed a message: %s\n", qPrintable(dialogs.messages().join(' ')));
        return 1;
    }
    std::printf("ours %.3f s, eight djpeg side by side into new files %.3f s (medians)\n", ours.median,
                reference.median);
    std::printf("ours %s; djpeg %s; %s\n", qPrintable(bench::describeRounds(ours)),
                qPrintable(bench::describeRounds(reference)), qPrintable(bench::describePeak(peak)));
    std::printf("drop ratio %.2f peak_mb %.0f\n", ours.median / reference.median, peak.totalMb);
    return 0;
}

} // namespace

VERDALO_BENCHMARK("drop", dropBenchmark);
VERDALO_BENCHMARK("make-photos", makePhotosCommand);
