// verdalo-bench export: the web export of eight slots whose temporary copies are
// 24-megapixel BMP files (four of portrait photos), against eight `cjpeg -quality 50`
// converting the same files side by side, one process per copy. Last line:
// "export ratio R peak_mb M", M being the private memory at the peak of the exports.
#include "benchutil.h"

#include "board/vezorarform.h"
#include "pages/createhtml.h"
#include "pages/pages.h"
#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "platform/picturefile.h"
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
        const platform::PictureLoad load = platform::loadPicture(photos[n]);
        if (!load.ok() ||
            !platform::saveBmp(load.image, QDir(args[1]).filePath(QStringLiteral("%1.bmp").arg(n))))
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

    const QString cjpegOut = work.filePath(QStringLiteral("cjpeg"));
    QDir().mkpath(cjpegOut);
    std::vector<bench::Command> cjpeg;
    for (int n = 0; n < 8; ++n)
        cjpeg.push_back({QStringLiteral("cjpeg"),
                         {QStringLiteral("-quality"), QStringLiteral("50"), QStringLiteral("-outfile"),
                          QDir(cjpegOut).filePath(QStringLiteral("%1.jpg").arg(n)),
                          QDir(tempFolder).filePath(QStringLiteral("%1.bmp").arg(n))}});
    bool cjpegOk = true;
    const double reference = bench::medianSeconds(rounds, [&] { cjpegOk &= bench::runTogether(cjpeg); });
    if (!cjpegOk) {
        std::fprintf(stderr, "cjpeg failed (package libjpeg-turbo-progs)\n");
        return 1;
    }

    bench::Board board(tempFolder);
    VezOrarForm &form = *board.form;
    const platform::RecordingDialogs &dialogs = board.dialogs;
    pages::attach(form);
    auto *html = form.findChild<createHTML *>(QStringLiteral("createHTML"));
    for (int n = 0; n < 8; ++n)
        form.board().setSlotFilePath(n, form.board().GetSaveFileName(n));

    int run = 0;
    bool exportOk = true;
    double ours = 0;
    const auto peak = bench::measurePeak([&] {
        ours = bench::medianSeconds(rounds, [&] {
            const QString target = work.filePath(QStringLiteral("web%1/trip").arg(run++));
            QDir().mkpath(QFileInfo(target).path());
            exportOk &= html->ExportToNewFolder(target);
            for (int n = 0; n < 8; ++n)
                exportOk &= QFileInfo(QDir(target).filePath(QStringLiteral("%1.jpg").arg(n))).size() > 0;
        });
    });
    if (!exportOk || !dialogs.messages().isEmpty()) {
        std::fprintf(stderr, "the export failed: %s\n",
                     qPrintable(dialogs.messages().join(QLatin1Char(' '))));
        return 1;
    }
    std::printf("eight cjpeg side by side %.3f s, export %.3f s (medians of %d rounds)\n", reference, ours,
                rounds);
    std::printf("%s\n", qPrintable(bench::describePeak(peak)));
    std::printf("export ratio %.3f peak_mb %.0f\n", ours / reference, peak.privateMb);
    return 0;
}

} // namespace

VERDALO_BENCHMARK("export", exportBenchmark);
VERDALO_BENCHMARK("make-export-copies", makeCopiesCommand);
