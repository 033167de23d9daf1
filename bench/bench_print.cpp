// verdalo-bench print: layout 8 with eight 24-megapixel photos placed on the board,
// printed to a PDF file, against ImageMagick's `montage -tile 2x4 -geometry +4+4`
// making a PDF of the same eight photos, timed side by side in one run.
#include "benchutil.h"

#include "board/vezorarform.h"
#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "platform/printercatalogue.h"
#include "platform/settingsstore.h"
#include "printing/excelprint.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <cstdio>

namespace {

using bench::Board;

/// print-place TEMPFOLDER PHOTO...: drops the photos on slot 0, which writes their
/// temporary copies; run as a child so that placing does not count in the print's memory.
int placeCommand(const QStringList &args)
{
    if (args.size() < 2)
        return 2;
    Board board(args.first());
    board.form->dropFiles(0, args.mid(1));
    for (int n = 0; n < args.size() - 1; ++n)
        if (board.form->board().slotFilePaths()[size_t(n)].isEmpty())
            return 1;
    return 0;
}

/// Debian's ImageMagick security policy forbids writing PDF and limits pixel caches far
/// below what a montage of eight photos needs. For the montage process alone, this
/// policy is found first through MAGICK_CONFIGURE_PATH (resource limits: the first
/// found counts) and last through HOME (coder rights: the last found counts).
bool writeMontagePolicy(const QString &folder)
{
    QFile f(folder + QStringLiteral("/policy.xml"));
    if (!QDir().mkpath(folder) || !f.open(QIODevice::WriteOnly))
        return false;
    f.write("<policymap>\n"
            "  <policy domain=\"coder\" rights=\"read|write\" pattern=\"PDF\" />\n"
            "  <policy domain=\"resource\" name=\"width\" value=\"64KP\"/>\n"
            "  <policy domain=\"resource\" name=\"height\" value=\"64KP\"/>\n"
            "  <policy domain=\"resource\" name=\"area\" value=\"4GP\"/>\n"
            "  <policy domain=\"resource\" name=\"memory\" value=\"8GiB\"/>\n"
            "  <policy domain=\"resource\" name=\"map\" value=\"16GiB\"/>\n"
            "  <policy domain=\"resource\" name=\"disk\" value=\"32GiB\"/>\n"
            "</policymap>\n");
    return true;
}

int printBenchmark(const QStringList &args)
{
    const int rounds = args.value(0, QStringLiteral("3")).toInt();
    const int referenceRounds = args.value(1, QStringLiteral("1")).toInt();
    QTemporaryDir work;
    const QString photoFolder = work.filePath(QStringLiteral("photos"));
    const QString self = QCoreApplication::applicationFilePath();
    if (!bench::runProgram(self, {QStringLiteral("make-photos"), photoFolder, QStringLiteral("8")})) {
        std::fprintf(stderr, "could not make the photos\n");
        return 1;
    }
    const QStringList photos = bench::makePhotos(photoFolder, 8); // reuses the files
    const QString tempFolder = work.filePath(QStringLiteral("tmp"));
    QDir().mkpath(tempFolder);
    if (!bench::runProgram(self, QStringList{QStringLiteral("print-place"), tempFolder} + photos)) {
        std::fprintf(stderr, "could not place the photos\n");
        return 1;
    }

    // The reference: montage of the same eight photos into one PDF.
    const QString home = work.filePath(QStringLiteral("magick-home"));
    const QString policyFolder = home + QStringLiteral("/.config/ImageMagick");
    if (!writeMontagePolicy(policyFolder))
        return 1;
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldPath = qgetenv("MAGICK_CONFIGURE_PATH");
    qputenv("HOME", home.toLocal8Bit());
    qputenv("MAGICK_CONFIGURE_PATH", policyFolder.toLocal8Bit());
    const QString montagePdf = work.filePath(QStringLiteral("montage.pdf"));
    bool montageOk = true;
    const double reference = bench::medianSeconds(referenceRounds, [&] {
        montageOk &= bench::runProgram(QStringLiteral("montage"),
                                       photos + QStringList{QStringLiteral("-tile"), QStringLiteral("2x4"),
                                                            QStringLiteral("-geometry"),
                                                            QStringLiteral("+4+4"), montagePdf});
    });
    qputenv("HOME", oldHome);
    if (oldPath.isEmpty())
        qunsetenv("MAGICK_CONFIGURE_PATH");
    else
        qputenv("MAGICK_CONFIGURE_PATH", oldPath);
    if (!montageOk || QFileInfo(montagePdf).size() == 0) {
        std::fprintf(stderr, "montage failed (package imagemagick)\n");
        return 1;
    }

    // Ours: the board as placing left it, printed in layout 8 to a PDF file.
    Board board(tempFolder);
    for (int n = 0; n < 8; ++n)
        board.form->board().setSlotFilePath(n, board.form->board().GetSaveFileName(n));
    const QString pdf = work.filePath(QStringLiteral("ours.pdf"));
    bool printed = true;
    QString why;
    const double ours = bench::medianSeconds(rounds, [&] {
        ExcelPrint::PrintSettings s;
        ExcelPrint::applyLayout(s, *ExcelPrint::findLayout(8));
        s.PrinterSpec = QStringLiteral("PDFファイル on ") + pdf;
        const auto outcome = ExcelPrint::RunPrint(s, board.form->board(), board.settings);
        printed &= outcome.printed;
        if (!outcome.printed)
            why = outcome.reason;
    });
    if (!printed) {
        std::fprintf(stderr, "printing failed: %s\n", qPrintable(why));
        return 1;
    }
    std::printf("ours %.3f s (median of %d), montage %.3f s (median of %d); PDF %lld vs %lld bytes\n", ours,
                rounds, reference, referenceRounds, QFileInfo(pdf).size(), QFileInfo(montagePdf).size());
    std::printf("print ratio %.3f peak_mb %.0f\n", ours / reference, bench::peakResidentMb());
    return 0;
}

} // namespace

VERDALO_BENCHMARK("print", printBenchmark);
VERDALO_BENCHMARK("print-place", placeCommand);
