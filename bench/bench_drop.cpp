// verdalo-bench drop: eight 24-megapixel photos, four of them portrait shots stored with
// an EXIF orientation and four (two of each) carrying a Display P3 profile as phones'
// photos do, dropped on slot 0, until all slots show their fitted pictures, all
// temporary copies are written and the copies they replace are removed, against eight
// `djpeg -bmp` converting the same files side by side, one process per photo, into new
// files each round. Last line: "drop ratio R peak_mb M", M being all resident memory
// (private and mapped file pages) at the peak of the drops.
#include "benchutil.h"

#include "board/mainwindow.h"
#include "doubles/fixedprintercatalogue.h"
#include "doubles/memorysettingsstore.h"
#include "doubles/recordingdesktoplauncher.h"
#include "doubles/recordingdialogs.h"
#include "platform/desktop.h"
#include "platform/dialogs.h"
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
    const QStringList photos = bench::makePhotosApart(photoFolder, true);
    if (photos.isEmpty())
        return 1;

    bool djpegOk = true;
    const bench::Rounds reference = bench::djpegRounds(photos, work.path(), rounds, djpegOk);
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
    MainWindow window({settings, dialogs, printers, launcher, printJobs});
    window.show();

    // From the second round on, each drop replaces the copies of the one before; a
    // round ends when the replaced copies, which worker threads remove, are gone too.
    bench::Rounds ours;
    const auto peak = bench::measurePeak([&] {
        ours = bench::timeRounds(rounds, [&](int) {
            window.board().clearAllSlots();
            window.dropFiles(0, photos);
            QThreadPool::globalInstance()->waitForDone();
        });
    });
    if (!QDir(tempFolder).entryList({QStringLiteral("*.old")}, QDir::Files | QDir::Hidden).isEmpty()) {
        std::fprintf(stderr, "a replaced copy was left behind\n");
        return 1;
    }
    if (const QString fault = bench::slotsFilledFault(window.board()); !fault.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(fault));
        return 1;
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
