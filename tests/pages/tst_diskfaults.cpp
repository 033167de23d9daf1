// Writes on a full and on a read-only file system (a small tmpfs mounted for the test),
// and kills in the middle of a write: the user is told which file failed and why, the
// old file stays as it was, and nothing half-written is left under the final name.
#include "pagestestutils.h"
#include "writeprobe.h"

#include "board/boardmodel.h"
#include "pages/jpegcopy.h"
#include "platform/settingsstore.h"
#include "platform/textfile.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <map>

using namespace testutils;

namespace {

/// Every file under the folder (hidden ones too) with its bytes, apart from the filler.
std::map<QString, QByteArray> snapshot(const QString &folder)
{
    std::map<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).fileName() != QLatin1String("filler"))
            files[path] = fileBytes(path);
    }
    return files;
}

QString reasonFor(const QString &fault)
{
    return QString::fromLocal8Bit(std::strerror(fault == QLatin1String("read-only") ? EROFS : ENOSPC));
}

} // namespace

class TestDiskFaults : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void writeFails_data();
    void writeFails();
    void killDuringWrite_data();
    void killDuringWrite();
};

void TestDiskFaults::writeFails_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("fault");
    for (const char *kind :
         {"temporary copy", "memo file", "board page", "exported page", "exported JPEG", "settings file"})
        for (const char *fault : {"full", "read-only"})
            QTest::addRow("%s, %s", kind, fault) << QString::fromLatin1(kind) << QString::fromLatin1(fault);
    // Room for a little but not for the whole file: the write starts and cannot finish.
    for (const char *kind : {"memo file", "settings file"})
        QTest::addRow("%s, nearly full", kind) << QString::fromLatin1(kind) << QStringLiteral("nearly full");
}

void TestDiskFaults::writeFails()
{
    QFETCH(QString, kind);
    QFETCH(QString, fault);
    SmallDisk disk(4096);
    if (!disk.notMounted().isEmpty())
        QSKIP(qPrintable(disk.notMounted()));
    PagesFixture f;
    BoardModel &board = f.board();
    const QString folder = disk.path();
    board.setTempFolder(folder);
    const QString photo = writePicture(f.dir.path(), QStringLiteral("photo.jpg"), QSize(300, 200));
    const QString web = folder + QStringLiteral("/web");
    QString finalPath;
    QString error;         // where the write reports to its caller instead of to the user
    bool namesFile = true; // false where the test asks the writer itself, not the user
    platform::IniSettingsStore store(folder + QStringLiteral("/VezOrar.ini"));
    std::function<void()> write;

    // The file is written once as it will be written again, so that an old file exists.
    if (kind == QLatin1String("temporary copy")) {
        QString path = photo;
        testutils::placeFile(board, path, 0);
        finalPath = board.tempCopyPath(0);
        write = [&] {
            QString again =
                writePicture(f.dir.path(), QStringLiteral("other.jpg"), QSize(320, 240), Qt::blue);
            testutils::placeFile(board, again, 0);
        };
    } else if (kind == QLatin1String("memo file")) {
        f.setText(2, QStringLiteral("旅の記録").repeated(3000)); // a few pages of the file system
        QVERIFY(f.html->saveMemo(2));
        finalPath = f.html->memoPath(2);
        write = [&] {
            board.setSlotText(2, QStringLiteral("新しい記録").repeated(3000));
            f.html->saveMemo(2);
        };
    } else if (kind == QLatin1String("board page")) {
        f.setText(1, QStringLiteral("一行"));
        QVERIFY(f.html->writePreview());
        finalPath = f.html->previewPath();
        write = [&] { f.html->writePreview(); };
    } else if (kind == QLatin1String("exported page")) {
        f.setText(1, QStringLiteral("一行"));
        QVERIFY(f.html->exportIntoNewFolder(web));
        finalPath = web + QStringLiteral("/web.html");
        write = [&] { f.html->exportOverPage(finalPath); };
    } else if (kind == QLatin1String("exported JPEG")) {
        // A noisy picture: its JPEG copy is far larger than the page written before it.
        QImage noise(400, 300, QImage::Format_RGB32);
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x)
                noise.setPixel(x, y, qRgb((x * 7919 + y * 104729) % 251, (x * y) % 253, (x ^ y) % 255));
        QVERIFY(noise.save(f.dir.filePath(QStringLiteral("noise.bmp"))));
        board.setSlotFilePath(0, f.dir.filePath(QStringLiteral("noise.bmp")));
        QVERIFY(f.html->exportIntoNewFolder(web));
        finalPath = web + QStringLiteral("/0.jpg");
        write = [&] {
            if (fault == QLatin1String("full")) {
                f.html->exportOverPage(web + QStringLiteral("/web.html"));
                return;
            }
            // Read-only, the page in the same folder fails first: the converter is asked alone.
            namesFile = false;
            QCOMPARE(jpegcopy::write(board.slotFilePaths()[0], finalPath, jpegcopy::kQuality, &error),
                     int(jpegcopy::WriteError));
        };
    } else {
        QVERIFY(store.write(QStringLiteral("Folder"), QStringLiteral("Start"),
                            QStringLiteral("/home/u/写真").repeated(1000))); // a few pages
        finalPath = store.fileName();
        write = [&] { QVERIFY(!board.saveSlotPaths(store, &error)); };
    }
    QVERIFY(QFile::exists(finalPath));
    QCOMPARE(f.dialogs.messages(), QStringList());
    const auto before = snapshot(folder);

    if (fault == QLatin1String("full"))
        // The exported page still fits; its JPEG copies do not.
        QVERIFY(disk.fill(kind == QLatin1String("exported JPEG") ? 8192 : 0));
    else if (fault == QLatin1String("nearly full"))
        QVERIFY(disk.fill(4096));
    else
        QCOMPARE(disk.makeReadOnly(), QString());
    write();

    QStringList told = f.dialogs.messages();
    if (!error.isEmpty())
        told << error;
    QCOMPARE(told.size(), 1);
    if (namesFile)
        QVERIFY2(told.first().contains(finalPath), qPrintable(told.first()));
    QVERIFY2(told.first().contains(reasonFor(fault)), qPrintable(told.first()));
    QCOMPARE(snapshot(folder), before);
}

void TestDiskFaults::killDuringWrite_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("memo file") << "memo";
    QTest::newRow("settings file") << "settings";
}

void TestDiskFaults::killDuringWrite()
{
    QFETCH(QString, mode);
    const bool memo = mode == QLatin1String("memo");
    const QString fileName = memo ? QStringLiteral("0.txt") : QStringLiteral("VezOrar.ini");
    const int chars = memo ? kMemoChars : kSettingsChars;
    const QByteArray putInPlace = " to " + fileName.toUtf8() + '\n';
    // The probe holds at each step of the new version's write in turn and is killed
    // there; the file is then exactly the old version, or the new one once the new
    // version has been renamed onto it.
    bool renamedOntoTheFile = false;
    bool stoppedMidWrite = false;
    int steps = -1;
    for (int step = 0; steps < 0; ++step) {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QProcess probe;
        probe.start(QStringLiteral(WRITE_PROBE), {mode, dir.path(), QString::number(step)});
        QVERIFY2(probe.waitForStarted(), qPrintable(probe.errorString()));
        QByteArray report;
        while (!report.endsWith('\n')) {
            // Writing two versions takes well under a second.
            if (!probe.waitForReadyRead(30000))
                QFAIL(qPrintable(QStringLiteral("the probe reported no step %1 within 30 s (%2)")
                                     .arg(step)
                                     .arg(QString::fromUtf8(report + probe.readAllStandardError()))));
            report += probe.readAllStandardOutput();
        }
        if (report.startsWith(kFinished)) {
            QVERIFY2(probe.waitForFinished(30000), "the probe ended after the whole write");
            QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
            QCOMPARE(probe.exitCode(), 0);
            steps = report.mid(qsizetype(std::strlen(kFinished))).trimmed().toInt();
            QCOMPARE(steps, step);
        } else {
            QVERIFY2(report.startsWith(kStopped + QByteArray::number(step) + ':'), report.constData());
            probe.kill(); // SIGKILL while the probe holds at this step
            QVERIFY2(probe.waitForFinished(30000), "the killed probe ended");
            QCOMPARE(probe.exitStatus(), QProcess::CrashExit);
            stoppedMidWrite |= report.contains(kWrote);
            renamedOntoTheFile |= report.contains(kRenamed) && report.endsWith(putInPlace);
        }
        const QString file = dir.filePath(fileName);
        QString text;
        if (memo) {
            const auto lines = platform::textfile::readLines(file);
            QVERIFY(lines.has_value());
            QCOMPARE(lines->size(), 1);
            text = lines->first();
        } else {
            text = platform::IniSettingsStore(file).read(kProbeSection, kProbeKey);
        }
        const int version = renamedOntoTheFile || steps >= 0 ? kNewVersion : kOldVersion;
        // One whole version, never a mix or a cut one.
        QVERIFY2(text == probeText(version, chars),
                 qPrintable(QStringLiteral("after \"%1\": %2 characters starting with %3, expected "
                                           "version %4")
                                .arg(QString::fromUtf8(report.trimmed()))
                                .arg(text.size())
                                .arg(text.left(1))
                                .arg(version)));
    }
    // The probe did hold in the middle of writing the file and around putting it in place.
    QVERIFY2(stoppedMidWrite, "no step fell between the two halves of a write");
    QVERIFY2(renamedOntoTheFile, "no step followed the rename onto the file");
}

QTEST_MAIN(TestDiskFaults)
#include "tst_diskfaults.moc"
