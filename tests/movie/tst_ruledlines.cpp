// Ruled lines: the shipped picture put into one slot or into a row or column set.

#include "movie/ruledlines.h"
#include "movietestutils.h"
#include "imaging/picturefile.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QToolButton>
#include <QtTest>

using movietest::MovieFixture;

// Fills a board with eight pictures, draws ruled lines into one slot or a set of slots, and checks
// that just those slots changed. A slot with lines refers to the shipped file itself and has its
// border off, which is how showsLines tells it from the pictures placed by fillBoard. The menu
// tests use the window's actions with scripted dialog answers; the tests for unreadable files call
// the movie functions directly, because only there can another path be given.
class TestRuledLines : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void shippedPictureIsFoundBesideTheProgram();
    void slotMenuRuledLinesFillOnlyTheActiveSlot();
    void confirmedSets_data();
    void confirmedSets();
    void unreadableFileChangesNoSlot_data();
    void unreadableFileChangesNoSlot();
};

namespace {

/// Fills all eight slots with pictures; returns their paths.
QStringList fillBoard(MovieFixture &f)
{
    QStringList paths;
    for (int n = 0; n < 8; ++n) {
        // Widths run from 100 to 240 in steps of 20, so no two slots hold the same picture.
        testutils::placeFile(
            f.board(),
            testutils::writePicture(f.dir.path(), QStringLiteral("p%1.jpg").arg(n), QSize(100 + 20 * n, 50)),
            n);
        // Asked from the board and not taken from the written file, so that later checks compare
        // with what the slot itself refers to.
        paths << f.board().slotFilePath(n);
    }
    return paths;
}

bool showsLines(MovieFixture &f, int n)
{
    const SlotView &v = f.board().slot(n);
    // The path alone would not do: the border must be off too, and the file must really have been
    // loaded into a picture.
    return f.board().slotFilePath(n) == movie::ruledLinePath() && !v.border && v.hasPicture();
}

} // namespace

void TestRuledLines::shippedPictureIsFoundBesideTheProgram()
{
    const QString path = movie::ruledLinePath();
    // The file is looked for beside the running program, which here is the test, so the picture
    // has to be in the test's own folder too.
    QCOMPARE(QFileInfo(path).absolutePath(), QCoreApplication::applicationDirPath());
    QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("keisen1.gif"));
    const imaging::PictureLoad load = imaging::loadPicture(path);
    QVERIFY2(load.ok(), qPrintable(load.error));
    // Lines on white: mostly white, some dark rows.
    int darkRows = 0;
    // Sampling the middle column is enough for lines that run across the picture: a row counts as
    // dark when its grey value there is below 128.
    for (int y = 0; y < load.image.height(); ++y)
        if (qGray(load.image.pixel(load.image.width() / 2, y)) < 128)
            ++darkRows;
    QVERIFY(darkRows > 3);
    QVERIFY(darkRows < load.image.height() / 4);
}

void TestRuledLines::slotMenuRuledLinesFillOnlyTheActiveSlot()
{
    MovieFixture f;
    const QStringList before = fillBoard(f);
    f.board().setSlotText(4, QStringLiteral("上の文"));
    f.board().setTextShown(4, true);
    // A copy and not a reference, since the board's own slot changes with the trigger and there
    // would be nothing old left to compare with.
    const SlotView old4 = f.board().slot(4);
    f.board().setActiveSlot(4);

    f.window->control<QAction>(QStringLiteral("popKeisen"))->trigger();

    // One slot is filled without asking; the row and column sets ask first.
    QVERIFY(f.dialogs.shown.isEmpty()); // no question
    QVERIFY(showsLines(f, 4));
    const SlotView &v = f.board().slot(4);
    // Unlike a pasted picture, the lines take over the size and stretch the slot already had, and
    // its text stays visible on top of them.
    QCOMPARE(QSize(v.width, v.height), QSize(old4.width, old4.height)); // no fitting
    QCOMPARE(v.stretch, old4.stretch);
    QVERIFY(v.textShown);
    QCOMPARE(v.text, QStringLiteral("上の文"));
    QVERIFY(testutils::imageDifference(v.picture, imaging::loadPicture(movie::ruledLinePath()).image) < 8.0);
    // The active slot stays put here, where a paste would have moved it on.
    QCOMPARE(f.board().activeSlot(), qint16(4));
    for (int n = 0; n < 8; ++n)
        if (n != 4) {
            QCOMPARE(f.board().slotFilePath(n), before[n]);
            QVERIFY(f.board().slot(n).border);
        }
    // No temporary copy was written for the lines: the old copy of slot 4 is still there.
    QVERIFY(QFileInfo::exists(f.board().tempCopyPath(4)));
}

void TestRuledLines::confirmedSets_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("question");
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<QList<int>>("changed");
    const QString rows = QStringLiteral("２行目，４行目にけい線をひきます。いいですか。");
    const QString column = QStringLiteral("２列目にけい線をひきます。いいですか。");
    // Slots count across two columns, so slot n is in row n / 2 and column n % 2, both from 0. The
    // second and fourth rows are slots 2, 3, 6 and 7; the second column is the odd slots.
    QTest::newRow("下けいせん OK") << QStringLiteral("mn_keisenL") << rows << true << QList<int>{2, 3, 6, 7};
    QTest::newRow("右けいせん OK") << QStringLiteral("mn_keisenR") << column << true
                                   << QList<int>{1, 3, 5, 7};
    // An empty list sends all eight slots through the unchanged branch of the test.
    QTest::newRow("下けいせん cancel") << QStringLiteral("mn_keisenL") << rows << false << QList<int>{};
    QTest::newRow("右けいせん cancel") << QStringLiteral("mn_keisenR") << column << false << QList<int>{};
}

void TestRuledLines::confirmedSets()
{
    QFETCH(QString, control);
    QFETCH(QString, question);
    QFETCH(bool, confirm);
    QFETCH(QList<int>, changed);
    MovieFixture f;
    const QStringList before = fillBoard(f);
    // Slot 0 is in neither set, so this also shows that a set does not depend on the active slot.
    f.board().setActiveSlot(0);
    // The answer has to be in place before the trigger, because the question is asked while the
    // action runs.
    f.dialogs.answers = {confirm ? platform::Answer::Ok : platform::Answer::Cancel};

    f.window->control<QAction>(control)->trigger();

    // Exactly one dialog: the question, with no message after it whichever way it was answered.
    QCOMPARE(f.dialogs.shown.size(), 1);
    QCOMPARE(f.dialogs.shown[0].kind, QStringLiteral("ask"));
    QCOMPARE(f.dialogs.shown[0].text, question);
    QCOMPARE(f.dialogs.shown[0].title, QStringLiteral("確認"));
    QCOMPARE(f.dialogs.shown[0].buttons, platform::Buttons::OkCancel);
    for (int n = 0; n < 8; ++n) {
        if (changed.contains(n)) {
            QVERIFY2(showsLines(f, n), qPrintable(QString::number(n)));
        } else {
            QCOMPARE(f.board().slotFilePath(n), before[n]);
            QVERIFY(f.board().slot(n).border);
        }
    }
    QCOMPARE(f.board().activeSlot(), qint16(0));
}

void TestRuledLines::unreadableFileChangesNoSlot_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("wholeSet");
    QTest::newRow("missing, one slot") << QStringLiteral("missing.gif") << false;
    QTest::newRow("missing, set") << QStringLiteral("missing.gif") << true;
    // This file is written by the test itself. Its name and first letters suggest a GIF, so
    // neither may be enough for it to be accepted.
    QTest::newRow("not a picture") << QStringLiteral("text.gif") << false;
    QTest::newRow("damaged BMP") << testutils::corpus(QStringLiteral("bmpsuite/b/badbitcount.bmp")) << true;
}

void TestRuledLines::unreadableFileChangesNoSlot()
{
    QFETCH(QString, file);
    QFETCH(bool, wholeSet);
    MovieFixture f;
    const QStringList before = fillBoard(f);
    // The damaged BMP may come with an absolute path, which is used as it is. Plain names are
    // placed in the fixture's own folder, where missing.gif is not created.
    QString path = QDir::isAbsolutePath(file) ? file : f.dir.filePath(file);
    if (file == QLatin1String("text.gif")) {
        QFile text(path);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("GIF? no, just text\n");
    }
    // If the damaged BMP were absent, its row would pass as just another missing file.
    QVERIFY(!QDir::isAbsolutePath(file) || QFileInfo::exists(path));

    if (wholeSet)
        movie::drawRuledLines(f.board(), movie::RuledLines::Rows, path);
    else
        QVERIFY(!movie::showRuledLines(f.board(), 3, path));

    const QStringList messages = f.dialogs.messages();
    // The set covers four slots, yet the failure is reported once and not once per slot.
    QCOMPARE(messages.size(), 1);
    QVERIFY(messages.first().contains(QFileInfo(path).fileName()));
    for (int n = 0; n < 8; ++n) {
        // The old picture, path and border must all survive, including in slots 2, 3, 6 and 7 of
        // the set: a failed load leaves nothing half changed.
        QCOMPARE(f.board().slotFilePath(n), before[n]);
        QVERIFY(f.board().slot(n).border);
        QVERIFY(f.board().slot(n).hasPicture());
    }
}

QTEST_MAIN(TestRuledLines)
#include "tst_ruledlines.moc"
