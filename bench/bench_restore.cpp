// verdalo-bench restore [ROUNDS]: the temporary copies of eight 24-megapixel photos (four
// of them portrait shots, so that their copies stand upright) are brought back onto an
// empty board (画像ふっかつ・一括) until every slot shows its fitted picture, against
// eight `djpeg -bmp` converting the photos side by side, each writing a new file. The
// longest time that the user-interface thread went without handling its events is
// printed too; the line before the last gives the minimum, median and maximum of both
// sides' rounds. Last line: "restore ratio R peak_mb M", M being all resident memory
// (private and mapped file pages) at the peak of the restores.
#include "benchutil.h"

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
    const QStringList photos = bench::makePhotosApart(photoFolder);
    if (photos.isEmpty())
        return 1;

    bool djpegOk = true;
    const bench::Rounds reference = bench::djpegRounds(photos, work.path(), rounds, djpegOk);
    if (!djpegOk) {
        std::fprintf(stderr, "djpeg failed (package libjpeg-turbo-progs)\n");
        return 1;
    }

    const QString tempFolder = work.filePath(QStringLiteral("tmp"));
    QDir().mkpath(tempFolder);
    bench::Board board(tempFolder);
    board.window->show();
    BoardModel &model = board.window->board();
    board.window->dropFiles(0, photos); // the copies of the last board

    bench::Rounds ours;
    qint64 stall = 0;
    const auto peak = bench::measurePeak([&] {
        ours = bench::timeRounds(rounds, [&](int) {
            model.clearAllSlots();
            bench::EventLoopGaps gaps;
            model.pictures().restoreAllSlots();
            stall = std::max(stall, gaps.longestMs());
        });
    });
    return bench::reportBoardFilled("restore", bench::slotsFilledFault(model, true), board.dialogs.messages(),
                                    ours, reference, stall, peak);
}

} // namespace

VERDALO_BENCHMARK("restore", restoreBenchmark);
