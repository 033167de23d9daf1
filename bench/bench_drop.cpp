// verdalo-bench drop: eight 24-megapixel photos dropped on slot 0, until all slots
// show their fitted pictures and all temporary copies are written, against
// `djpeg -bmp` converting the same files one after another.
#include "benchutil.h"

#include "board/vezorarform.h"
#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "platform/printercatalogue.h"
#include "platform/printjobs.h"
#include "platform/settingsstore.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>

namespace {

int makePhotosCommand(const QStringList &args)
{
    if (args.size() != 2)
        return 2;
    bench::makePhotos(args[0], args[1].toInt());
    return 0;
}

int dropBenchmark(const QStringList &args)
{
    const int rounds = args.value(0, QStringLiteral("3")).toInt();
    QTemporaryDir work;
    const QString photoFolder = work.filePath(QStringLiteral("photos"));
    // The photos are made by a child process so that making them does not count in
    // this process's peak memory.
    if (!bench::runProgram(QCoreApplication::applicationFilePath(),
                           {QStringLiteral("make-photos"), photoFolder, QStringLiteral("8")})) {
        std::fprintf(stderr, "could not make the photos\n");
        return 1;
    }
    const QStringList photos = bench::makePhotos(photoFolder, 8); // reuses the files

    const QString djpegOut = work.filePath(QStringLiteral("djpeg"));
    QDir().mkpath(djpegOut);
    bool djpegOk = true;
    const double reference = bench::medianSeconds(rounds, [&] {
        for (int i = 0; i < photos.size(); ++i)
            djpegOk &=
                bench::runProgram(QStringLiteral("djpeg"),
                                  {QStringLiteral("-bmp"), QStringLiteral("-outfile"),
                                   QDir(djpegOut).filePath(QStringLiteral("%1.bmp").arg(i)), photos[i]});
    });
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

    const double ours = bench::medianSeconds(rounds, [&] {
        form.board().ClearAllImages();
        form.dropFiles(0, photos);
    });
    for (int n = 0; n < 8; ++n)
        if (form.board().slotFilePaths()[size_t(n)].isEmpty() || !form.board().slot(n).hasPicture()) {
            std::fprintf(stderr, "slot %d was not filled\n", n);
            return 1;
        }
    if (!dialogs.shown.isEmpty()) {
        std::fprintf(stderr, "the drop showed a message: %s\n", qPrintable(dialogs.messages().join(' ')));
        return 1;
    }
    std::printf("ours %.3f s, djpeg %.3f s (medians of %d rounds)\n", ours, reference, rounds);
    std::printf("drop ratio %.2f peak_mb %.0f\n", ours / reference, bench::peakResidentMb());
    return 0;
}

} // namespace

VERDALO_BENCHMARK("drop", dropBenchmark);
VERDALO_BENCHMARK("make-photos", makePhotosCommand);
