#pragma once

// Helpers shared by the tests: data paths, a sandboxed main window, picture fixtures.

#include "exiforientation.h"
#include "board/mainwindow.h"
#include "doubles/recordingservices.h"
#include "imaging/memorybudget.h"

#include <QDir>
#include <QImage>
#include <QProcessEnvironment>
#include <QString>
#include <QVariantMap>
#include <QTemporaryDir>

#include <memory>

namespace testutils {

/// A file of the third-party picture corpora kept in tests/data, e.g. corpus("bmpsuite/g/pal8.bmp").
QString corpus(const QString &relative);
/// A fixture of tests/data.
QString testData(const QString &relative);

/// Writes a picture file (format from the suffix) of the given size filled with a
/// recognisable pattern and returns its path.
QString writePicture(const QString &folder, const QString &name, QSize size,
                     QColor colour = QColor(200, 40, 40));
/// A pattern picture: quadrants of distinct colours, so orientation and fitting show.
QImage patternImage(QSize size, QColor colour = QColor(200, 40, 40));
/// Writes a BMP of random pixels, which no compression makes small, and returns its path.
QString writeNoisePicture(const QString &folder, const QString &name, QSize size);

/// A small file system of its own (tmpfs) on a temporary folder while the object lives,
/// so that a test can fill a disk for real. Mounting needs root; `notMounted()` says why
/// it failed, for a skip.
class SmallDisk {
public:
    explicit SmallDisk(int kilobytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    QString notMounted() const { return m_notMounted; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

    /// Fills the disk with a file "filler" up to `spare` bytes short of full.
    bool fill(qint64 spare = 0);
    /// Mounts it again read-only, which root cannot write to either; empty when done,
    /// otherwise why not.
    QString makeReadOnly();

private:
    QTemporaryDir m_dir;
    QString m_notMounted;
};

/// A folder whose files stay as they are because it refuses every change, root's
/// included: a small file system mounted read-only once the test has written into it.
/// Where none can be mounted (not root), a folder without write permission, which
/// refuses a user who is not root just as well.
class ReadOnlyFolder {
public:
    ReadOnlyFolder();
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;

    QString path() const;
    QString filePath(const QString &name) const { return QDir(path()).filePath(name); }
    /// Makes the folder refuse changes; empty when it does, otherwise why not (for a skip).
    QString lock();

private:
    SmallDisk m_disk;
    QTemporaryDir m_fallback;
};

/// A PDF target that cannot take a whole page of noise: an earlier print on a 200 KB
/// disk, or the device /dev/full, which refuses every write as a full disk does.
class FullPdfTarget {
public:
    explicit FullPdfTarget(bool device);

    /// Why the target could not be made (for a skip); empty when it is ready.
    QString notReady() const { return m_disk ? m_disk->notMounted() : QString(); }
    QString path() const { return m_path; }
    /// For the disk: whether the earlier print is there as it was and nothing beside it.
    bool keptTheEarlierPrint() const;

    static inline const QByteArray kEarlierPrint = "the user's earlier print";

private:
    std::unique_ptr<SmallDisk> m_disk;
    QString m_path = QStringLiteral("/dev/full");
};

/// A photo-like picture in which every pixel differs from its neighbours, so that a pixel
/// out of place shows and an encoder has detail to work on.
QImage detailedImage(QSize size);
/// A JPEG of plain red at quality 100, without a profile.
QByteArray redJpeg(QSize size);
/// The ICC profile of tests/data that swaps red and green.
QByteArray swappedRedAndGreenProfile();
/// `redJpeg` carrying the profile that swaps red and green: a program that honours the
/// profile shows and writes it green.
QByteArray redJpegWithSwappedProfile(QSize size);
/// The whole content of a file; empty when it cannot be read.
QByteArray fileBytes(const QString &path);
/// What an INI settings file holds now, keyed "section/key". Read through a copy under a
/// new name: a QSettings on the file itself may answer from a copy that this process
/// parsed earlier, when the file's size and modification time look unchanged.
QVariantMap iniFileValues(const QString &path);

/// An uncompressed BMP file written by hand, so depth and row order are what the test
/// says; `declaredWidth` makes the header claim another width (rows repeat the picture).
QByteArray plainBmp(const QImage &image, int bitCount, bool topDown, qint32 declaredWidth = 0);

/// What a run of the built program printed and how it ended (-1: crashed or timed out).
struct ProgramRun {
    int exitCode = -1;
    QString out;
    QString err;
};
/// Runs a program with the arguments and the environment (the test's own by default),
/// in `workingDirectory` when given, and waits for it.
ProgramRun runProgram(const QString &program, const QStringList &arguments,
                      const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
                      const QString &workingDirectory = {}, int timeoutMs = 120000);
/// Trimmed standard output of a tool run in the C.UTF-8 locale (xprop then prints titles
/// as UTF-8), which gets at most 20 seconds; `exitCode` as in ProgramRun.
QString tool(const QString &program, const QStringList &arguments, int *exitCode = nullptr);
/// Whether a window of the X class name `className` shows as a popup menu: the menu is
/// open, and keys typed from now on reach it.
bool popupMenuShown(const QString &className);
/// Runs the built `verdalo` with the arguments and the environment (the test's own by
/// default), in `workingDirectory` when given, and waits for it.
ProgramRun runVerdalo(const QStringList &arguments,
                      const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
                      const QString &workingDirectory = {}, int timeoutMs = 120000);

/// Empty when every edge of the two boxes lies within `tolerance` pixels of the other's;
/// otherwise both boxes, named `first` and `second`, for the failure message.
QString boxMismatch(const QRect &a, const QRect &b, int tolerance,
                    const QString &first = QStringLiteral("preview"),
                    const QString &second = QStringLiteral("PDF"));

/// Mean absolute difference per channel (0..255) of two pictures scaled to the same size.
double imageDifference(const QImage &a, const QImage &b);
/// Root mean square difference per channel (0..255) of two pictures of the same size,
/// pixel by pixel; 255 when their sizes differ.
double rootMeanSquareDifference(const QImage &a, const QImage &b);

/// Puts `file` in slot dropSlot + position as a drop of it does, its message (when it was
/// not placed) shown by the board's dialogs. Returns the file that the slot now stands
/// for, or empty when it was not placed.
QString placeFile(BoardModel &board, const QString &file, int dropSlot, int position = 0);

/// A main window over recording platform parts and a temporary folder that holds its
/// temporary copies. Tests read the recorded dialogs and answer them.
struct BoardFixture : platform::RecordingServices {
    BoardFixture();
    ~BoardFixture();

    QString tempFolder() const { return dir.path() + QStringLiteral("/tmp"); }
    BoardModel &board() { return window->board(); }

    QTemporaryDir dir;
    std::unique_ptr<MainWindow> window;
};

/// The picture decoders' memory budget set to `total`, its peak counted afresh, while
/// the object lives.
class PictureBudget {
public:
    explicit PictureBudget(qint64 total) : m_before(imaging::MemoryBudget::pictures().total())
    {
        imaging::MemoryBudget::pictures().setTotal(total);
        imaging::MemoryBudget::pictures().resetPeak();
    }
    ~PictureBudget() { imaging::MemoryBudget::pictures().setTotal(m_before); }
    PictureBudget(const PictureBudget &) = delete;
    PictureBudget &operator=(const PictureBudget &) = delete;

private:
    qint64 m_before;
};

} // namespace testutils
