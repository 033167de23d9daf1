/*
 * Checks what closing the main window does, first inside this process and then in a child process.
 * One test closes a fixture window twice and reads the slot paths from its settings after each
 * close. The other needs an event loop that really ends, so for each data row it runs the probe
 * program, compares the printed steps in order, and then reads the INI file the probe left behind.
 * Both rely on the slot with index n being stored under "filePath" with the key n + 1.
 */
#include "app/wiring.h"
#include "board/mainwindow.h"
#include "settings/settings.h"
#include "testutils.h"

#include <QAction>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using testutils::BoardFixture;

class TestExit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before the first test, so that locations taken from QStandardPaths are Qt's test
    // locations and not the user's own.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void slotPathsAreStoredOnEveryClose();
    void programEndsWithItsLastWindow_data();
    void programEndsWithItsLastWindow();
};

void TestExit::slotPathsAreStoredOnEveryClose()
{
    BoardFixture f;
    settings::attach(app::settingsWiring(*f.window));
    f.window->show();
    f.board().setSlotFilePath(0, f.tempFolder() + QStringLiteral("/0.bmp"));
    f.board().setSlotFilePath(3, f.tempFolder() + QStringLiteral("/3.bmp"));
    f.window->control<QAction>(QStringLiteral("mn_exit"))->trigger();
    QVERIFY(!f.window->isVisible());
    // Slots count from 0 and keys from 1: the path of slot 0 is expected under "1" and that of
    // slot 3 under "4". The other six keys must exist too, with an empty value.
    for (int key = 1; key <= 8; ++key) {
        const QString k = QString::number(key);
        QVERIFY2(f.settings.contains(QStringLiteral("filePath"), k), qPrintable(k));
        const QString expected = key == 1
                                     ? f.tempFolder() + QStringLiteral("/0.bmp")
                                     : (key == 4 ? f.tempFolder() + QStringLiteral("/3.bmp") : QString());
        QCOMPARE(f.settings.read(QStringLiteral("filePath"), k, QStringLiteral("absent")), expected);
    }

    // Closing again writes the paths again, emptied slots included.
    f.window->show();
    f.board().setSlotFilePath(0, QString());
    f.board().setSlotFilePath(7, QStringLiteral("/elsewhere/picture.png"));
    f.window->close();
    // The default "absent" keeps the two cases apart: an emptied slot must be stored as an empty
    // value, while a removed key would read as "absent" and fail.
    QCOMPARE(f.settings.read(QStringLiteral("filePath"), QStringLiteral("1"), QStringLiteral("absent")),
             QString());
    QCOMPARE(f.settings.read(QStringLiteral("filePath"), QStringLiteral("4")),
             f.tempFolder() + QStringLiteral("/3.bmp"));
    QCOMPARE(f.settings.read(QStringLiteral("filePath"), QStringLiteral("8")),
             QStringLiteral("/elsewhere/picture.png"));
    // Slot 7 is the last one and uses key 8, so a ninth key would mean that the writing ran past
    // the slots.
    QVERIFY(!f.settings.contains(QStringLiteral("filePath"), QStringLiteral("9")));
}

void TestExit::programEndsWithItsLastWindow_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QStringList>("expected");
    // The signal comes before "exit main=0" because closing the window emits it while the exit
    // action is still being triggered. The absence of a "still running" line shows that the loop
    // has quit.
    QTest::newRow("main window only")
        << "plain" << QStringList{"windows about=0 help=0", "lastWindowClosed", "exit main=0", "ended"};
    // The help window belongs to the main window, so although it is visible it does not keep the
    // program running.
    QTest::newRow("help window open")
        << "help" << QStringList{"windows about=0 help=1", "lastWindowClosed", "exit main=0", "ended"};
    // The about box has no parent and counts as a window of its own. The loop therefore goes on
    // after the main window has closed, until the probe clicks the box's OK button; only then does
    // "lastWindowClosed" appear.
    QTest::newRow("about box open") << "about"
                                    << QStringList{"windows about=1 help=0", "exit main=0",
                                                   "still running about=1", "lastWindowClosed", "ended"};
}

void TestExit::programEndsWithItsLastWindow()
{
    QFETCH(QString, scenario);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("VezOrar.ini"));
    const testutils::ProgramRun probe = testutils::runProgram(
        QStringLiteral(EXIT_PROBE), {ini, scenario, QStringLiteral(VERDALO_HELP_SHIPPED)},
        QProcessEnvironment::systemEnvironment(), {}, 60000);
    const QStringList lines = probe.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Compared before the exit code, so that a failure shows which step differed. A probe that
    // never ends by itself adds "timeout" after 20 seconds and fails here.
    QCOMPARE(lines, expected);
    // 0 after a normal exit; -1 when the probe crashed or did not finish.
    QVERIFY2(probe.exitCode == 0, qPrintable(probe.err));

    // The closing steps ran: the slot paths are in the store.
    const QVariantMap stored = testutils::iniFileValues(ini);
    QCOMPARE(stored.value(QStringLiteral("filePath/1")).toString(), QStringLiteral("/tmp/0.bmp"));
    QCOMPARE(stored.value(QStringLiteral("filePath/4")).toString(), QStringLiteral("/tmp/3.bmp"));
    // Needed beside the next check, since value() gives an empty string for a missing key as well.
    QVERIFY(stored.contains(QStringLiteral("filePath/8")));
    QCOMPARE(stored.value(QStringLiteral("filePath/8")).toString(), QString());
}

QTEST_MAIN(TestExit)
#include "tst_exit.moc"
