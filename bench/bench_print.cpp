// verdalo-bench print [ROUNDS] [REFERENCE_ROUNDS] [MEGAPIXELS]: layout 8 with eight
// photos placed on the board (four of them portrait shots stored with EXIF orientation 6),
// the print run alone timed to a PDF file, against eight libvips `vipsthumbnail`
// processes side by side, each making the 975 x 650 picture of one of the same BMP copies.
// ImageMagick's `montage` making a PDF of the photos is a second line for comparison.
#include "benchutil.h"

#include "board/vezorarform.h"
#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "platform/printercatalogue.h"
#include "platform/printjobs.h"
#include "platform/settingsstore.h"
#include "printing/excelprint.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <thread>
#include <unistd.h>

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

/// Private resident memory (anonymous pages; mapped files such as libraries and the
/// picture files the kernel caches do not count) of this process, sampled every
/// millisecond from construction to `peakMb()`.
class PrivatePeak {
public:
    PrivatePeak()
        : m_sampler([this](std::stop_token stop) {
              while (!stop.stop_requested()) {
                  sample();
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          })
    {
    }
    double peakMb()
    {
        sample();
        return double(m_peakPages.load()) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
    }

private:
    void sample()
    {
        std::ifstream statm("/proc/self/statm");
        long size = 0, resident = 0, shared = 0;
        if (statm >> size >> resident >> shared) {
            long seen = m_peakPages.load();
            while (resident - shared > seen && !m_peakPages.compare_exchange_weak(seen, resident - shared)) {
            }
        }
    }

    std::atomic<long> m_peakPages = 0;
    std::jthread m_sampler;
};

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

/// Inserts an EXIF block with orientation 6 (the camera held upright: the stored picture
/// is turned 90 degrees clockwise for display) right after the JPEG's start marker.
bool writeOriented(const QString &from, const QString &to)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QByteArray jpeg = in.readAll();
    if (!jpeg.startsWith("\xFF\xD8"))
        return false;
    static const char exif[] = "\xFF\xE1\x00\x22"
                               "Exif\x00\x00"
                               "MM\x00\x2A\x00\x00\x00\x08"
                               "\x00\x01"
                               "\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00"
                               "\x00\x00\x00\x00";
    jpeg.insert(2, QByteArray(exif, sizeof exif - 1));
    QFile out(to);
    return out.open(QIODevice::WriteOnly) && out.write(jpeg) == jpeg.size();
}

/// The photo size for a number of megapixels, 3:2 like a camera's.
QSize photoSize(int megapixels)
{
    const int height = int(std::lround(std::sqrt(megapixels * 1e6 / 1.5)));
    return {height * 3 / 2, height};
}

/// print-photos FOLDER MEGAPIXELS: writes the eight photos, the last four oriented, and
/// prints their paths; run as a child so that making them does not count in our memory.
int photosCommand(const QStringList &args)
{
    if (args.size() != 2)
        return 2;
    const QSize size = photoSize(args[1].toInt());
    const QStringList plain = bench::makePhotos(args[0], 8, size.width(), size.height());
    for (int n = 0; n < plain.size(); ++n) {
        QString path = plain[n];
        if (n >= 4) {
            path = QDir(args[0]).filePath(QStringLiteral("oriented%1.jpg").arg(n));
            if (!QFileInfo::exists(path) && !writeOriented(plain[n], path))
                return 1;
        }
        std::printf("%s\n", qPrintable(path));
    }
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
        copies << board.form->board().GetSaveFileName(n);
        board.form->board().setSlotFilePath(n, copies.back());
    }
    const QString pdf = work.filePath(QStringLiteral("ours.pdf"));
    bool printed = true;
    QString why;
    malloc_trim(0);
    PrivatePeak peak;
    const double ours = bench::medianSeconds(rounds, [&] {
        ExcelPrint::PrintSettings s;
        ExcelPrint::applyLayout(s, *ExcelPrint::findLayout(ExcelPrint::AllEight));
        s.PrinterSpec = QStringLiteral("PDFファイル on ") + pdf;
        const auto outcome = ExcelPrint::RunPrint(s, board.form->board(), board.form->services());
        printed &= outcome.printed;
        if (!outcome.printed)
            why = outcome.reason;
    });
    const double peakMb = peak.peakMb();
    if (!printed) {
        std::fprintf(stderr, "printing failed: %s\n", qPrintable(why));
        return 1;
    }

    // The reference: eight vipsthumbnail processes at once, one per BMP copy.
    const QString thumbFolder = work.filePath(QStringLiteral("vips"));
    QDir().mkpath(thumbFolder);
    std::vector<QStringList> thumbnails;
    for (const QString &copy : copies)
        thumbnails.push_back({copy, QStringLiteral("--size"), QStringLiteral("975x650"), QStringLiteral("-o"),
                              thumbFolder + QStringLiteral("/%s.jpg[Q=90]")});
    bool vipsOk = true;
    const double reference = bench::medianSeconds(
        rounds, [&] { vipsOk &= runSideBySide(QStringLiteral("vipsthumbnail"), thumbnails); });
    if (!vipsOk || QDir(thumbFolder).entryList(QDir::Files).size() != 8) {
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
                QFileInfo(pdf).size());
    std::printf("ours %.3f s, 8 x vipsthumbnail side by side %.3f s (medians of %d rounds)\n", ours,
                reference, rounds);
    if (referenceRounds >= 1)
        std::printf("montage to PDF %.3f s (median of %d); ours / montage %.3f\n", montage, referenceRounds,
                    ours / montage);
    std::printf("print ratio %.3f peak_mb %.0f\n", ours / reference, peakMb);
    return 0;
}

} // namespace

VERDALO_BENCHMARK("print", printBenchmark);
VERDALO_BENCHMARK("print-place", placeCommand);
VERDALO_BENCHMARK("print-photos", photosCommand);
