// verdalo-bench print [ROUNDS] [REFERENCE_ROUNDS] [MEGAPIXELS]: layout 8 with eight
// photos placed on the board (four of them portrait shots stored with EXIF orientation 6),
// the print run alone timed to a new PDF file each round, against eight libvips
// `vipsthumbnail` processes side by side, each making the 975 x 650 picture of one of the
// same copies converted (untimed) to libvips's own format, into new files each round.
// ImageMagick's `montage` making a PDF of the photos is a second line for comparison.
// Last line: "print ratio R peak_mb M", M being all resident memory (private and mapped
// file pages) at the peak of the print runs.
#include "benchutil.h"

#include "board/mainwindow.h"
#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "platform/printercatalogue.h"
#include "platform/printjobs.h"
#include "platform/settingsstore.h"
#include "printing/printrun.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <malloc.h>

namespace {

using bench::Board;

/// print-place TEMPFOLDER PHOTO...: drops the photos on slot 0, which writes their
/// temporary copies; run as a child so that placing does not count in the print's memory.
int placeCommand(const QStringList &args)
{
    if (args.size() < 2)
        return 2;
    Board board(args.first());
    board.window->dropFiles(0, args.mid(1));
    for (int n = 0; n < args.size() - 1; ++n)
        if (board.window->board().slotFilePaths()[size_t(n)].isEmpty())
            return 1;
    return 0;
}

/// Runs the programs side by side, as a user starting them at once would; true when all succeeded.
bool runSideBySide(const QString &program, const std::vector<QStringList> &argumentLists)
{
    std::vector<std::unique_ptr<QProcess>> processes;
    for (const QStringList &arguments : argumentLists) {
        processes.push_back(std::make_unique<QProcess>());
        processes.back()->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        processes.back()->start(program, arguments);
    }
    bool ok = true;
    for (auto &process : processes)
        ok &= process->waitForStarted(-1) && process->waitForFinished(-1) &&
              process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
    return ok;
}

/// print-photos FOLDER MEGAPIXELS: writes the eight photos (the second, fourth, sixth and
/// eighth stored turned, with EXIF orientation 6) and prints their paths; run as a child
/// so that making them does not count in our memory.
int photosCommand(const QStringList &args)
{
    if (args.size() != 2)
        return 2;
    const QSize size = bench::photoSizeFor(args[1].toInt());
    for (const QString &path : bench::makePhotos(args[0], 8, size.width(), size.height()))
        std::printf("%s\n", qPrintable(path));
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
    const int megapixels = args.value(2, QStringLiteral("24")).toInt();
    QTemporaryDir work;
    const QString photoFolder = work.filePath(QStringLiteral("photos"));
    const QString self = QCoreApplication::applicationFilePath();
    const QString photoList = work.filePath(QStringLiteral("photos.txt"));
    if (!bench::runProgram(self, {QStringLiteral("print-photos"), photoFolder, QString::number(megapixels)},
                           photoList)) {
        std::fprintf(stderr, "could not make the photos\n");
        return 1;
    }
    QFile listFile(photoList);
    if (!listFile.open(QIODevice::ReadOnly))
        return 1;
    const QStringList photos =
        QString::fromLocal8Bit(listFile.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QString tempFolder = work.filePath(QStringLiteral("tmp"));
    QDir().mkpath(tempFolder);
    if (!bench::runProgram(self, QStringList{QStringLiteral("print-place"), tempFolder} + photos)) {
        std::fprintf(stderr, "could not place the photos\n");
        return 1;
    }

    // Ours: the board as placing left it, printed in layout 8 to a PDF file.
    Board board(tempFolder);
    QStringList copies;
    for (int n = 0; n < 8; ++n) {
        copies << board.window->board().tempCopyPath(n);
        board.window->board().setSlotFilePath(n, copies.back());
    }
    // Each round prints to a new file.
    const auto pdf = [&](int round) { return work.filePath(QStringLiteral("ours%1.pdf").arg(round)); };
    bool printed = true;
    QString why;
    malloc_trim(0);
    bench::Rounds ours;
    const auto peak = bench::measurePeak([&] {
        ours = bench::timeRounds(rounds, [&](int round) {
            printing::PrintSettings s;
            printing::applyLayout(s, *printing::findLayout(printing::AllEight));
            s.printerSpec = QStringLiteral("PDFファイル on ") + pdf(round);
            const auto outcome = printing::runPrint(s, board.window->board(), board.window->services());
            printed &= outcome.printed;
            if (!outcome.printed)
                why = outcome.reason;
        });
    });
    if (!printed) {
        std::fprintf(stderr, "printing failed: %s\n", qPrintable(why));
        return 1;
    }

    // The reference: eight vipsthumbnail processes at once, one per copy. libvips reads
    // BMP only through ImageMagick's loader, which would be most of its time, so the
    // copies are converted once, untimed, to libvips's own format, which it reads itself.
    const QString vipsCopies = work.filePath(QStringLiteral("vips-copies"));
    QDir().mkpath(vipsCopies);
    QStringList vipsFiles;
    for (int n = 0; n < copies.size(); ++n) {
        vipsFiles << QDir(vipsCopies).filePath(QStringLiteral("%1.v").arg(n));
        if (!bench::runProgram(QStringLiteral("vips"),
                               {QStringLiteral("copy"), copies[n], vipsFiles.back()})) {
            std::fprintf(stderr, "vips could not convert a copy (package libvips-tools)\n");
            return 1;
        }
    }
    const auto thumbFolder = [&](int round) { return work.filePath(QStringLiteral("vips%1").arg(round)); };
    bool vipsOk = true;
    const bench::Rounds reference = bench::timeRounds(
        rounds,
        [&](int round) {
            std::vector<QStringList> thumbnails;
            for (const QString &file : vipsFiles)
                thumbnails.push_back({file, QStringLiteral("--size"), QStringLiteral("975x650"),
                                      QStringLiteral("-o"),
                                      thumbFolder(round) + QStringLiteral("/%s.jpg[Q=90]")});
            vipsOk &= runSideBySide(QStringLiteral("vipsthumbnail"), thumbnails) &&
                      QDir(thumbFolder(round)).entryList(QDir::Files).size() == 8;
        },
        [&](int round) { QDir().mkpath(thumbFolder(round)); });
    if (!vipsOk) {
        std::fprintf(stderr, "vipsthumbnail failed (package libvips-tools)\n");
        return 1;
    }

    // For comparison: montage of the same eight photos into one PDF.
    const QString home = work.filePath(QStringLiteral("magick-home"));
    const QString policyFolder = home + QStringLiteral("/.config/ImageMagick");
    if (!writeMontagePolicy(policyFolder))
        return 1;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("MAGICK_CONFIGURE_PATH"), policyFolder);
    const QString montagePdf = work.filePath(QStringLiteral("montage.pdf"));
    bool montageOk = true;
    const double montage = referenceRounds < 1 ? 0 : bench::medianSeconds(referenceRounds, [&] {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral("montage"),
                      photos + QStringList{QStringLiteral("-tile"), QStringLiteral("2x4"),
                                           QStringLiteral("-geometry"), QStringLiteral("+4+4"), montagePdf});
        montageOk &= process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit &&
                     process.exitCode() == 0;
    });
    if (referenceRounds >= 1 && (!montageOk || QFileInfo(montagePdf).size() == 0)) {
        std::fprintf(stderr, "montage failed (package imagemagick)\n");
        return 1;
    }

    std::printf("photos: 8 x %d MP, 4 with EXIF orientation 6; PDF %lld bytes\n", megapixels,
                QFileInfo(pdf(0)).size());
    std::printf("ours %.3f s, 8 x vipsthumbnail from .v side by side %.3f s (medians)\n", ours.median,
                reference.median);
    if (referenceRounds >= 1)
        std::printf("montage to PDF %.3f s (median of %d); ours / montage %.3f\n", montage, referenceRounds,
                    ours.median / montage);
    std::printf("ours %s; vipsthumbnail %s; %s\n", qPrintable(bench::describeRounds(ours)),
                qPrintable(bench::describeRounds(reference)), qPrintable(bench::describePeak(peak)));
    std::printf("print ratio %.3f peak_mb %.0f\n", ours.median / reference.median, peak.totalMb);
    return 0;
}

} // namespace

VERDALO_BENCHMARK("print", printBenchmark);
VERDALO_BENCHMARK("print-place", placeCommand);
VERDALO_BENCHMARK("print-photos", photosCommand);
