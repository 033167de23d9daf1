// verdalo-bench pageopen [ROUNDS]: a board page whose eight cells show 24-megapixel
// photos (four of them portrait shots stored with an EXIF orientation) is opened on the
// board until every slot shows its fitted picture and every temporary copy is written,
// against eight `djpeg -bmp` converting the same photos side by side, each writing a new
// file. The longest time that the user-interface thread went without handling its
// events is printed too. A round ends when the copies that it replaced are removed;
// the line before the last gives the minimum, median and maximum of both sides' rounds.
// Last line: "pageopen ratio R peak_mb M", M being all resident memory (private and
// mapped file pages) at the peak of the openings.
#include "benchutil.h"

#include "pages/boardpage.h"
#include "pages/boardpages.h"
#include "app/wiring.h"
#include "pages/pages.h"
#include "platform/textfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

int pageOpenBenchmark(const QStringList &args)
{
    const int rounds = args.value(0, QStringLiteral("3")).toInt();
    QTemporaryDir work;
    const QString photoFolder = work.filePath(QStringLiteral("photos"));
    const QStringList photos = bench::makePhotosApart(photoFolder);
    if (photos.isEmpty())
        return 1;

    // The page and its pictures, as the web export leaves them: 0.jpg .. 7.jpg beside it.
    const QString pageFolder = work.filePath(QStringLiteral("page"));
    QDir().mkpath(pageFolder);
    std::array<boardpage::Cell, 8> cells;
    for (int n = 0; n < 8; ++n) {
        cells[size_t(n)].picture = true;
        QFile::copy(photos[n], QDir(pageFolder).filePath(QStringLiteral("%1.jpg").arg(n)));
    }
    const QString page = QDir(pageFolder).filePath(QStringLiteral("page.html"));
    if (!platform::textfile::writeLines(
            page, boardpage::pageLines(cells, QStringLiteral("旅"), QStringLiteral(".jpg")))) {
        std::fprintf(stderr, "could not write the page\n");
        return 1;
    }

    bool djpegOk = true;
    const bench::Rounds reference = bench::djpegRounds(photos, work.path(), rounds, djpegOk);
    if (!djpegOk) {
        std::fprintf(stderr, "djpeg failed (package libjpeg-turbo-progs)\n");
        return 1;
    }

    const QString tempFolder = work.filePath(QStringLiteral("tmp"));
    QDir().mkpath(tempFolder);
    bench::Board board(tempFolder);
    BoardPages *html = &pages::attach(app::pagesWiring(*board.window));
    board.window->show();

    bench::Rounds ours;
    qint64 stall = 0;
    const auto peak = bench::measurePeak([&] {
        ours = bench::timeRounds(rounds, [&](int) {
            board.window->board().clearAllSlots();
            bench::EventLoopGaps gaps;
            html->readPage(page);
            stall = std::max(stall, gaps.longestMs());
            // As for a drop, a round ends when the copies it replaced are gone too.
            QThreadPool::globalInstance()->waitForDone();
        });
    });
    return bench::reportBoardFilled("pageopen", bench::slotsFilledFault(board.window->board()),
                                    board.dialogs.messages(), ours, reference, stall, peak);
}

} // namespace

VERDALO_BENCHMARK("pageopen", pageOpenBenchmark);
