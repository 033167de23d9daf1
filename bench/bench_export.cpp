// verdalo-bench export: the web export of eight slots whose temporary copies are
// 24-megapixel BMP files (four of portrait photos) into a new folder each round, against
// eight `cjpeg -quality 50` converting the same files side by side, one process per copy,
// into new files each round. Last line: "export ratio R peak_mb M", M being all resident
// memory (private and mapped file pages) at the peak of the exports.
#include "benchutil.h"

#include "board/mainwindow.h"
#include "doubles/recordingdialogs.h"
#include "pages/boardpages.h"
#include "app/wiring.h"
#include "pages/pages.h"
#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "imaging/picturefile.h"
#include "platform/printercatalogue.h"
#include "platform/printjobs.h"
#include "platform/settingsstore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Child process: photos, then their temporary copies as the board writes them.
int makeCopiesCommand(const QStringList &args)
{
    if (args.size() != 2)
        return 2;
    const QStringList photos = bench::makePhotos(args[0], 8);
    for (int n = 0; n < photos.size(); ++n) {
        const imaging::PictureLoad load = imaging::loadPicture(photos[n]);
        if (!load.ok() ||
            !imaging::saveBmp(load.image, QDir(args[1]).filePath(QStringLiteral("%1.bmp").arg(n))))
            return 1;
    }
    return 0;
}

int exportBenchmark(const QStringList &args)
{
    const int rounds = args.value(0, QStringLiteral("3")).toInt();
    QTemporaryDir work;
    const QString tempFolder = work.filePath(QStringLiteral("tmp"));
    QDir().mkpath(tempFolder);
    if (!bench::runProgram(
            QCoreApplication::applicationFilePath(),
            {QStringLiteral("make-export-copies"), work.filePath(QStringLiteral("photos")), tempFolder})) {
        std::fprintf(stderr, "could not make the temporary copies\n");
        return 1;
    }

    const auto cjpegFolder = [&](int round) { return work.filePath(QStringLiteral("cjpeg%1").arg(round)); };
    bool cjpegOk = true;
    const bench::Rounds reference = bench::timeRounds(
        rounds,
        [&](int round) {
            std::vector<bench::Command> cjpeg;
            for (int n = 0; n < 8; ++n)
                cjpeg.push_back(
                    {QStringLiteral("cjpeg"),
                     {QStringLiteral("-quality"), QStringLiteral("50"), QStringLiteral("-outfile"),
                      QDir(cjpegFolder(round)).filePath(QStringLiteral("%1.jpg").arg(n)),
                      QDir(tempFolder).filePath(QStringLiteral("%1.bmp").arg(n))}});
            cjpegOk &= bench::runTogether(cjpeg);
        },
        [&](int round) { QDir().mkpath(cjpegFolder(round)); });
    if (!cjpegOk) {
        std::fprintf(stderr, "cjpeg failed (package libjpeg-turbo-progs)\n");
        return 1;
    }

    bench::Board board(tempFolder);
    MainWindow &window = *board.window;
    const platform::RecordingDialogs &dialogs = board.dialogs;
    BoardPages *html = &pages::attach(app::pagesWiring(window));
    for (int n = 0; n < 8; ++n)
        window.board().setSlotFilePath(n, window.board().tempCopyPath(n));

    bool exportOk = true;
    bench::Rounds ours;
    const auto peak = bench::measurePeak([&] {
        ours = bench::timeRounds(rounds, [&](int round) {
            const QString target = work.filePath(QStringLiteral("web%1/trip").arg(round));
            QDir().mkpath(QFileInfo(target).path());
            exportOk &= html->exportIntoNewFolder(target);
            for (int n = 0; n < 8; ++n)
                exportOk &= QFileInfo(QDir(target).filePath(QStringLiteral("%1.jpg").arg(n))).size() > 0;
        });
    });
    if (!exportOk || !dialogs.messages().isEmpty()) {
        std::fprintf(stderr, "the export failed: %s\n",
                     qPrintable(dialogs.messages().join(QLatin1Char(' '))));
        return 1;
    }
    std::printf("eight cjpeg side by side into new files %.3f s, export %.3f s (medians)\n", reference.median,
                ours.median);
    std::printf("ours %s; cjpeg %s; %s\n", qPrintable(bench::describeRounds(ours)),
                qPrintable(bench::describeRounds(reference)), qPrintable(bench::describePeak(peak)));
    std::printf("export ratio %.3f peak_mb %.0f\n", ours.median / reference.median, peak.totalMb);
    return 0;
}

} // namespace

VERDALO_BENCHMARK("export", exportBenchmark);
VERDALO_BENCHMARK("make-export-copies", makeCopiesCommand);
