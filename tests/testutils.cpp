/*
 * Gives the tests generated pictures, raw file contents, measures of difference, child processes,
 * disks that are full or read-only, and a board ready for use. Programs are run through
 * runProgram(), on which the mounting, X11 and application helpers build. ReadOnlyFolder and
 * FullPdfTarget in turn rest on SmallDisk, which mounts a tmpfs and keeps the reason if it cannot.
 * Failures come back as values and not as exceptions, and for the disk helpers an empty text means
 * success, so callers have to look at it before relying on the disk.
 */
#include "testutils.h"

#include "iccprofile.h"

#include <algorithm>
#include <cmath>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>

#include <unistd.h>

namespace testutils {

// Placing and reporting are two steps: the outcome is worked out first, then handed to the board's
// own dialogs, and only the file of the slot is returned.
QString placeFile(BoardModel &board, const QString &file, int dropSlot, int position)
{
    const PlacementOutcome outcome = board.placement().placeFile(file, dropSlot, position);
    showPlacement(board.dialogs(), outcome);
    return outcome.slotFile;
}

QString corpus(const QString &relative)
{
    return testData(relative);
}

QString testData(const QString &relative)
{
    // The root is a string literal set at build time. An absolute path passed in comes back
    // unchanged, as QDir::filePath() does not prefix it.
    return QDir(QStringLiteral(VERDALO_TEST_DATA_DIR)).filePath(relative);
}

// Fills four quarters with different colours, the caller's at the top left, so that a turned,
// mirrored or cropped copy can be told from the original. With an odd size the right and lower
// quarters take the extra pixel: width 5 splits into 2 and 3.
QImage patternImage(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    const int w = size.width() / 2;
    const int h = size.height() / 2;
    p.fillRect(0, 0, w, h, colour);
    p.fillRect(w, 0, size.width() - w, h, QColor(40, 160, 40));
    p.fillRect(0, h, w, size.height() - h, QColor(40, 40, 200));
    p.fillRect(w, h, size.width() - w, size.height() - h, QColor(230, 230, 40));
    return image;
}

// Every pixel follows from its position, so the picture is the same in each run and has fine
// detail throughout. The pixel at x 2, y 3 gets red 23, green 37 and blue 46.
QImage detailedImage(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb((x * 7 + y * 3) % 256, (x * x + y * 11) % 256, (x * y + 40) % 256));
    return image;
}

QByteArray redJpeg(QSize size)
{
    QImage red(size, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "JPEG", 100);
    return jpeg;
}

QByteArray swappedRedAndGreenProfile()
{
    return fileBytes(testData(QStringLiteral("colour/SwappedRedAndGreen.icc")));
}

QByteArray redJpegWithSwappedProfile(QSize size)
{
    return withIccProfile(redJpeg(size), swappedRedAndGreenProfile());
}

// Gives an empty array both for an empty file and for one that cannot be opened.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Reads a copy under a fresh path, because QSettings objects on the same file share their values
// within a process and could show what has not reached the disk. A file that does not exist yet
// gives an empty map.
QVariantMap iniFileValues(const QString &path)
{
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("settings.ini"));
    if (!QFile::copy(path, copy))
        return {};
    const QSettings settings(copy, QSettings::IniFormat);
    QVariantMap values;
    for (const QString &key : settings.allKeys())
        values.insert(key, settings.value(key));
    return values;
}

namespace {

// Lowest byte first, as BMP wants it: 54 becomes 36 00 00 00 in hexadecimal.
void put32(QByteArray &b, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char(v >> (8 * i)));
}

void put16(QByteArray &b, quint16 v)
{
    b.append(char(v));
    b.append(char(v >> 8));
}

} // namespace

// Writes an uncompressed BMP byte by byte, which gives control over row order and declared width.
// Pixels are written as three bytes, or four at 32 bits, so bitCount has to be 24 or 32.
QByteArray plainBmp(const QImage &image, int bitCount, bool topDown, qint32 declaredWidth)
{
    // Zero means the image's own width. A larger value makes the rows longer, and the pixel loop
    // repeats the image across them.
    const int width = declaredWidth ? declaredWidth : image.width();
    // Rounds each row up to a multiple of four bytes. Three pixels at 24 bits are 72 bits, which
    // gives 12 bytes: 9 of colour and 3 of padding.
    const int rowBytes = (width * bitCount + 31) / 32 * 4;
    QByteArray b = "BM";
    // The pixels start after a file header of 14 bytes and an info header of 40, hence 54.
    put32(b, 54 + rowBytes * image.height());
    put32(b, 0);
    put32(b, 54);
    put32(b, 40);
    put32(b, quint32(width));
    // A negative height is how BMP marks rows stored from the top down.
    put32(b, quint32(topDown ? -image.height() : image.height()));
    put16(b, 1);
    put16(b, quint16(bitCount));
    put32(b, 0);
    put32(b, quint32(rowBytes * image.height()));
    put32(b, 2835);
    put32(b, 2835);
    put32(b, 0);
    put32(b, 0);
    for (int r = 0; r < image.height(); ++r) {
        // Without topDown the last row is written first: for a height of 4, r = 0 takes y = 3.
        const int y = topDown ? r : image.height() - 1 - r;
        QByteArray row;
        for (int x = 0; x < width; ++x) {
            const QRgb p = image.pixel(x % image.width(), y);
            row.append(char(qBlue(p)));
            row.append(char(qGreen(p)));
            row.append(char(qRed(p)));
            if (bitCount == 32)
                row.append(char(0));
        }
        row.resize(rowBytes, '\0');
        b += row;
    }
    return b;
}

// Picks the format from the suffix: "jpg" becomes "JPEG", any other is put in capitals, so "a.bmp"
// is saved as "BMP". Returns an empty path if saving fails.
QString writePicture(const QString &folder, const QString &name, QSize size, QColor colour)
{
    const QString path = QDir(folder).filePath(name);
    QImage image = patternImage(size, colour);
    const QString suffix = QFileInfo(name).suffix().toLower();
    const QByteArray format = suffix == QLatin1String("jpg") ? "JPEG" : suffix.toLatin1().toUpper();
    if (!image.save(path, format.constData(), 95))
        return {};
    return path;
}

// Runs a program to its end and collects its output, blocking for at most about timeoutMs. A
// program that cannot be started ends in the same branch as one that takes too long, with "did not
// finish" as its error.
ProgramRun runProgram(const QString &program, const QStringList &arguments,
                      const QProcessEnvironment &environment, const QString &workingDirectory, int timeoutMs)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(program, arguments);
    ProgramRun run;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        // Waits again after the kill so that the process is gone before its QProcess object is
        // destroyed.
        process.waitForFinished();
        run.err = QStringLiteral("did not finish");
        return run;
    }
    // A crashed program has no meaningful exit code, so it is reported as -1.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// For small command line tools whose output is parsed: the fixed locale keeps their wording
// untranslated. Error output is dropped, and the exit code is passed on only if asked for.
QString tool(const QString &program, const QStringList &arguments, int *exitCode)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    const ProgramRun run = runProgram(program, arguments, env, {}, 20000);
    if (exitCode)
        *exitCode = run.exitCode;
    return run.out.trimmed();
}

bool popupMenuShown(const QString &className)
{
    // One window id per line. Empty parts are skipped because no match would otherwise yield one
    // empty id; with an empty list the answer is false.
    const QStringList windows =
        tool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                         QStringLiteral("--classname"), className})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // A menu bypasses the window manager, as only tooltips do besides; Qt marks a menu
    // of the menu bar as one, a menu opened elsewhere as a normal window.
    return std::any_of(windows.begin(), windows.end(), [](const QString &window) {
        return tool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window})
                   .contains(QLatin1String("Override Redirect State: yes")) &&
               !tool(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("-notype"),
                                               QStringLiteral("_NET_WM_WINDOW_TYPE")})
                    .contains(QLatin1String("_NET_WM_WINDOW_TYPE_TOOLTIP"));
    });
}

ProgramRun runVerdalo(const QStringList &arguments, const QProcessEnvironment &environment,
                      const QString &workingDirectory, int timeoutMs)
{
    return runProgram(QStringLiteral(VERDALO_BINARY_DIR "/app/verdalo"), arguments, environment,
                      workingDirectory, timeoutMs);
}

// Returns an empty text when all four edges lie within the tolerance, otherwise a message with
// both boxes. With tolerance 1, a box moved from x 10 to 11 passes and one moved to 12 does not.
QString boxMismatch(const QRect &a, const QRect &b, int tolerance, const QString &first,
                    const QString &second)
{
    if (std::abs(a.left() - b.left()) <= tolerance && std::abs(a.top() - b.top()) <= tolerance &&
        std::abs(a.right() - b.right()) <= tolerance && std::abs(a.bottom() - b.bottom()) <= tolerance)
        return {};
    const auto text = [](const QRect &r) {
        return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };
    return QStringLiteral("%1 %2, %3 %4").arg(first, text(a), second, text(b));
}

// Mean difference per colour channel, from 0 for equal to 255 for black against white; plain red
// against black gives 85. Both pictures are first scaled to 64 by 64, so they may differ in size
// and fine detail hardly counts. A null image gives the maximum.
double imageDifference(const QImage &a, const QImage &b)
{
    if (a.isNull() || b.isNull())
        return 255.0;
    const QSize size(64, 64);
    const QImage x =
        a.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
    const QImage y =
        b.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int j = 0; j < size.height(); ++j)
        for (int i = 0; i < size.width(); ++i) {
            const QRgb p = x.pixel(i, j);
            const QRgb q = y.pixel(i, j);
            sum +=
                std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * size.width() * size.height());
}

// Compares pixel by pixel without scaling, so the sizes have to match, and squaring makes a few
// large errors weigh more than many small ones. One channel off by 12 in a 2 by 2 picture gives
// the root of 144 / 12, about 3.5.
double rootMeanSquareDifference(const QImage &a, const QImage &b)
{
    if (a.isNull() || a.size() != b.size())
        return 255.0;
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    double squares = 0;
    for (int j = 0; j < x.height(); ++j) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(j));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(j));
        for (int i = 0; i < x.width(); ++i)
            for (const int d :
                 {qRed(p[i]) - qRed(q[i]), qGreen(p[i]) - qGreen(q[i]), qBlue(p[i]) - qBlue(q[i])})
                squares += double(d) * d;
    }
    return std::sqrt(squares / (3.0 * x.width() * x.height()));
}

QString writeNoisePicture(const QString &folder, const QString &name, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    // The fixed seed makes the same noise in every run.
    QRandomGenerator random(20);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        // An RGB32 row is exactly one 32-bit value per pixel, so filling width values covers the
        // row.
        random.fillRange(line, image.width());
    }
    const QString path = QDir(folder).filePath(name);
    return image.save(path, "BMP") ? path : QString();
}

// Mounts a tmpfs of the given size over the temporary folder. A failure does not throw: the reason
// is kept, and notMounted() being empty is the sign that the disk is usable.
SmallDisk::SmallDisk(int kilobytes)
{
    if (!m_dir.isValid()) {
        m_notMounted = QStringLiteral("no temporary folder");
        return;
    }
    const ProgramRun mount =
        runProgram(QStringLiteral("mount"),
                   {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                    QStringLiteral("size=%1k").arg(kilobytes), QStringLiteral("tmpfs"), m_dir.path()},
                   QProcessEnvironment::systemEnvironment(), {}, 30000);
    if (mount.exitCode != 0)
        m_notMounted = QStringLiteral("a %1 KB tmpfs cannot be mounted here (needs root): %2")
                           .arg(kilobytes)
                           .arg((mount.out + mount.err).trimmed());
}

SmallDisk::~SmallDisk()
{
    if (!m_notMounted.isEmpty())
        return;
    // Has to happen here, before m_dir is destroyed and removes its folder. The -l option detaches
    // the disk even if a file on it is still open.
    runProgram(QStringLiteral("umount"), {QStringLiteral("-l"), m_dir.path()});
}

// Writes blocks until one no longer fits, then shortens the filler to leave spare bytes: a filler
// of 204800 with a spare of 8192 is cut to 196608. Call it only once the disk is known to be
// mounted, as the loop stops only when space runs out.
bool SmallDisk::fill(qint64 spare)
{
    const QString filler = m_dir.filePath(QStringLiteral("filler"));
    // Unbuffered, so that a full disk shows at once as a short or failed write.
    QFile file(filler);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray block(4096, 'x');
    while (file.write(block) == block.size()) {
    }
    file.close();
    return !spare || file.resize(std::max<qint64>(0, QFileInfo(filler).size() - spare));
}

QString SmallDisk::makeReadOnly()
{
    const ProgramRun remount = runProgram(QStringLiteral("mount"),
                                          {QStringLiteral("-o"), QStringLiteral("remount,ro"), m_dir.path()},
                                          QProcessEnvironment::systemEnvironment(), {}, 30000);
    return remount.exitCode == 0 ? QString() : (remount.out + remount.err).trimmed();
}

ReadOnlyFolder::ReadOnlyFolder() : m_disk(64) {}

// Gives the write permission back, so that the fallback folder can be removed with its contents.
// The mounted disk needs no such step.
ReadOnlyFolder::~ReadOnlyFolder()
{
    if (m_disk.notMounted().isEmpty())
        return;
    QFile::setPermissions(m_fallback.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Whether the disk was mounted is settled in the constructor, so the path stays the same before
// and after lock().
QString ReadOnlyFolder::path() const
{
    return m_disk.notMounted().isEmpty() ? m_disk.path() : m_fallback.path();
}

// Call it after placing files in the folder. Returns an empty text on success and otherwise the
// reason why the folder is still writable.
QString ReadOnlyFolder::lock()
{
    if (m_disk.notMounted().isEmpty())
        return m_disk.makeReadOnly();
    // Permission bits do not stop root, so without the mount there is no way to make the folder
    // read-only for that user.
    if (::geteuid() == 0)
        return QStringLiteral("root writes into any folder, and %1").arg(m_disk.notMounted());
    if (!QFile::setPermissions(m_fallback.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner))
        return QStringLiteral("the folder's permissions cannot be changed");
    return {};
}

FullPdfTarget::FullPdfTarget(bool device)
{
    // No disk is made in this case, and keptTheEarlierPrint() then returns false because m_disk is
    // null.
    if (device)
        return;
    m_disk = std::make_unique<SmallDisk>(200);
    m_path = m_disk->filePath(QStringLiteral("out.pdf"));
    QFile old(m_path);
    // Puts an earlier print at the target path, so that a failed new one can be checked for having
    // left it intact.
    if (m_disk->notMounted().isEmpty() && old.open(QIODevice::WriteOnly))
        old.write(kEarlierPrint);
}

// The old content has to be unchanged and out.pdf the only file there. Hidden files are listed
// too, so a partial file left behind also counts as a failure.
bool FullPdfTarget::keptTheEarlierPrint() const
{
    QFile old(m_path);
    return m_disk && old.open(QIODevice::ReadOnly) && old.readAll() == kEarlierPrint &&
           QDir(m_disk->path()).entryList(QDir::Files | QDir::Hidden) ==
               QStringList{QStringLiteral("out.pdf")};
}

// The temporary folder and the printers are set up before the window is made, so that its
// constructor already finds them.
BoardFixture::BoardFixture()
{
    QDir().mkpath(tempFolder());
    settings.write(QStringLiteral("Folder"), QStringLiteral("tempDrive"), tempFolder());
    printers.entries = {{QStringLiteral("TestPrinter"), QStringLiteral("TestPrinter")}};
    printers.defaultName = QStringLiteral("TestPrinter");
    window = std::make_unique<MainWindow>(services());
}

BoardFixture::~BoardFixture() = default;

} // namespace testutils
