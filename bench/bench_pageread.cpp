// verdalo-bench pageread [ROUNDS] [MB]: reads a board page of about MB megabytes (10 by
// default) whose eight text cells hold Japanese text, line breaks and numeric character
// references, with filler lines around the table. Last line: "pageread seconds S mb M".
#include "benchutil.h"

#include "pages/boardpages.h"
#include "app/wiring.h"
#include "pages/pages.h"
#include "platform/textfile.h"

#include <QDir>
#include <QTemporaryDir>

#include <array>
#include <cstdio>

namespace {

// The page as the board writes it, with `bytes` of text spread over the cells and the
// filler lines.
QStringList bigPage(qint64 bytes)
{
    // One piece: Japanese text, a line break, and a character code page 932 lacks.
    const QString piece = QStringLiteral("写真の説明：東京タワーと富士山<BR>😀 &#9731; ");
    const qint64 pieceBytes = platform::cp932::encode(piece).size();
    const int cellPieces = int(bytes / 2 / 8 / pieceBytes);
    std::array<QString, 8> cells;
    for (QString &cell : cells)
        cell = piece.repeated(cellPieces);

    QStringList lines;
    lines << QStringLiteral(
                 "<head><meta http-equiv=\"Content-Type\" content=\"text/html;charset=Shift_JIS\"> "
                 "<meta name=\"GENERATOR\" content=\"verdalo2\"><title>「旅」")
          << QStringLiteral("</title></head> <BODY>");
    const QString filler = QStringLiteral("<!-- 旅の記録、行を埋めるための一行です。 -->");
    const qint64 fillerBytes = platform::cp932::encode(filler).size() + 2;
    for (qint64 n = 0; n < bytes / 2 / fillerBytes; ++n)
        lines << filler;
    lines << QStringLiteral("<TABLE border=0 width=\"600\">");
    for (int n = 0; n < 8; ++n)
        lines << QStringLiteral("<p align=left><!area%1>%2<!%1></p></P>　</TD>").arg(n).arg(cells[size_t(n)]);
    lines << QStringLiteral("</TABLE>") << QStringLiteral("</BODY></html>");
    return lines;
}

int pageReadBenchmark(const QStringList &args)
{
    const int rounds = args.value(0, QStringLiteral("5")).toInt();
    const qint64 megabytes = args.value(1, QStringLiteral("10")).toLongLong();
    QTemporaryDir work;
    const QString tempFolder = work.filePath(QStringLiteral("tmp"));
    QDir().mkpath(tempFolder);
    const QString page = work.filePath(QStringLiteral("page.html"));
    if (!platform::textfile::writeLines(page, bigPage(megabytes * 1024 * 1024))) {
        std::fprintf(stderr, "could not write the page\n");
        return 1;
    }

    bench::Board board(tempFolder);
    BoardPages *html = &pages::attach(app::pagesWiring(*board.window));
    const bench::Rounds times = bench::timeRounds(rounds, [&](int) { html->readPage(page); });
    const double seconds = times.median;
    if (!board.dialogs.messages().isEmpty() || board.window->board().slot(7).text.isEmpty()) {
        std::fprintf(stderr, "the page was not read: %s\n",
                     qPrintable(board.dialogs.messages().join(QLatin1Char(' '))));
        return 1;
    }
    const double size = double(QFileInfo(page).size()) / (1024 * 1024);
    std::printf("page of %.1f MB read in %s\n", size, qPrintable(bench::describeRounds(times)));
    std::printf("pageread seconds %.3f mb %.1f\n", seconds, size);
    return 0;
}

} // namespace

VERDALO_BENCHMARK("pageread", pageReadBenchmark);
