// verdalo-bench restore [ROUNDS]: the temporary copies of eight 24-megapixel photos (four
// of them portrait shots, so that their copies stand upright) are brought back onto an
// empty board (画像ふっかつ・一括) until every slot shows its fitted picture, against
// eight `djpeg -bmp` converting the photos side by side, each writing a new file. The
// longest time that the user-interface thread went without handling its events is
// printed too. Last line: "restore ratio R peak_mb M", M being all resident memory
// (private and mapped file pages) at the peak of the restores.
#include "benchutil.h"

#include "platform/picturefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

int restoreBenchmark(const QStringList &args)
{
    const int rounds = args.value(0, QStringLiteral("3")).toInt();
    QTemporaryDir work;
    const QString photoFolder = work.filePath(QStringLiteral("photos"));
    if (!bench::runProgram(QCoreApplication::applicationFilePath(),
                           {QStringLiteral("make-photos"), photoFolder, QStringLiteral("8")})) {
        std::fprintf(stderr, "could not make the photos\n");
        return 1;
    }
    const QStringList photos = bench::makePhotos(photoFolder, 8);

    const QString djpegOut = work.filePath(QStringLiteral("djpeg"));
    QDir().mkpath(djpegOut);
    int fresh = 0;
    bool djpegOk = true;
    const double reference = bench::medianSeconds(rounds, [&] {
        std::vector<bench::Command> djpeg;
        for (int i = 0; i < photos.size(); ++i, ++fresh)
            djpeg.push_back({QStringLiteral("djpeg"),
                             {QStringLiteral("-bmp"), QStringLiteral("-outfile"),
                              QDir(djpegOut).filePath(QStringLiteral("%1.bmp").arg(fresh)), photos[i]}});
        djpegOk &= bench::runTogether(djpeg);
    });
    if (!djpegOk) {
        std::fprintf(stderr, "djpeg failed (package libjpeg-turbo-progs)\n");
        return 1;
    }

    const QString tempFolder = work.filePath(QStringLiteral("tmp"));
    QDir().mkpath(tempFolder);
    bench::Board board(tempFolder);
    board.form->show();
    BoardModel &model = board.form->board();
    board.form->dropFiles(0, photos); // the copies of the last board

    double ours = 0;
    qint64 stall = 0;
    const auto peak = bench::measurePeak([&] {
        ours = bench::medianSeconds(rounds, [&] {
            model.ClearAllImages();
            bench::EventLoopGaps gaps;
            model.RestoreAllImages();
            stall = std::max(stall, gaps.longestMs());
        });
    });
    for (int n = 0; n < 8; ++n) {
        const QString copy = model.slotFilePaths()[size_t(n)];
        const QSize natural = bench::photoIsOriented(n) ? QSize(4000, 6000) : QSize(6000, 4000);
        if (copy.isEmpty() || !model.slot(n).hasPicture() || model.slot(n).stretch == false ||
            platform::pictureSize(copy) != natural) {
            std::fprintf(stderr, "slot %d was not restored fitted from its copy\n", n);
            return 1;
        }
    }
    if (!board.dialogs.shown.isEmpty()) {
        std::fprintf(stderr, "the restore showed a message: %s\n",
                     qPrintable(board.dialogs.messages().join(QLatin1Char(' '))));
        return 1;
    }
    std::printf("ours %.3f s, eight djpeg side by side %.3f s (medians of %d rounds)\n", ours, reference,
                rounds);
    std::printf("longest time without handling events: %lld ms\n", static_cast<long long>(stall));
    std::printf("%s\n", qPrintable(bench::describePeak(peak)));
    std::printf("restore ratio %.2f peak_mb %.0f\n", ours / reference, peak.totalMb);
    return 0;
}

} // namespace

VERDALO_BENCHMARK("restore", restoreBenchmark);
