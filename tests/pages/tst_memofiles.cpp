// Slot text memo files: the automatic store on every change, "文・きおく" and "文・ふっかつ".
#include "pagestestutils.h"

#include "board/boardmodel.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <sys/stat.h>

using namespace testutils;

// Every test drives a fresh board from PagesFixture and looks at the file named after the slot,
// such as 5.txt, in its temporary folder. Setting a slot's text writes that file at once, which
// several tests must undo by removing it before they can show what a menu action does.
class TestMemoFiles : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void changeStoresText_data();
    void changeStoresText();
    void emptyTextStoresNothing();
    void typingInTheBoxStores();
    void saveOnlyForShownText();
    void restore_data();
    void restore();
    void restoreWithoutMemoKeepsText();
    void failingStoreIsReportedOnce();
    void unreadableMemoIsRefusedNamingIt_data();
    void unreadableMemoIsRefusedNamingIt();
};

void TestMemoFiles::changeStoresText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    // Each CR LF of the text becomes <BR>, so the memo is one line, closed by a CR LF of its own.
    // A lone LF isn't a line end in this sense and goes through as it is.
    QTest::newRow("two lines") << "ab\r\ncd" << QByteArray("ab<BR>cd\r\n");
    QTest::newRow("lone LF unchanged") << "ab\ncd" << QByteArray("ab\ncd\r\n");
    QTest::newRow("Japanese") << "文①" << QByteArray("\x95\xb6\x87\x40\r\n");
    // The character is U+1F600, decimal 128512. It takes two UTF-16 units in a QString but must
    // give one reference, not one for each half.
    QTest::newRow("outside code page 932") << "😀" << QByteArray("&#128512;\r\n");
}

void TestMemoFiles::changeStoresText()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    PagesFixture f;
    f.board().setSlotText(5, text);
    QCOMPARE(fileBytes(f.tempFolder() + "/5.txt"), bytes);
    QCOMPARE(f.html->memoPath(5), f.tempFolder() + "/5.txt");
}

// Emptying a slot must not wipe its memo: after "ab", "a" and "" the file still holds "a", so the
// last words can be brought back.
void TestMemoFiles::emptyTextStoresNothing()
{
    PagesFixture f;
    f.board().setSlotText(2, "ab");
    f.board().setSlotText(2, "a");
    f.board().setSlotText(2, "");
    QCOMPARE(fileBytes(f.tempFolder() + "/2.txt"), QByteArray("a\r\n"));
}

void TestMemoFiles::typingInTheBoxStores()
{
    PagesFixture f;
    f.board().setActiveSlot(3);
    // The action works on the active slot, so slot 3 is made active first, and the box is opened
    // for editing before the keys are sent to it.
    f.window->control<QAction>("pop_Edit")->trigger();
    QWidget *box = f.window->findChild<QWidget *>("Text1(3)");
    QTest::keyClicks(box, "xy");
    // Return puts a CR LF into the slot's text, which shows up as <BR> in the file.
    QTest::keyClick(box, Qt::Key_Return);
    QTest::keyClicks(box, "z");
    QCOMPARE(fileBytes(f.tempFolder() + "/3.txt"), QByteArray("xy<BR>z\r\n"));
}

void TestMemoFiles::saveOnlyForShownText()
{
    PagesFixture f;
    f.placePicture(1, writePicture(f.dir.path(), "a.bmp", QSize(20, 20)));
    f.board().setSlotText(1, "under");
    // Setting the text has already written the memo. It is removed so that only the menu action
    // could make it again.
    QFile::remove(f.tempFolder() + "/1.txt");
    f.board().setActiveSlot(1);
    // The slot shows its picture and "under" is hidden behind it, so the action must write
    // nothing.
    f.window->control<QAction>("pop_txtSave")->trigger();
    QVERIFY(!QFile::exists(f.tempFolder() + "/1.txt"));

    f.setText(1, "shown");
    QFile::remove(f.tempFolder() + "/1.txt");
    f.window->control<QAction>("pop_txtSave")->trigger();
    QCOMPARE(fileBytes(f.tempFolder() + "/1.txt"), QByteArray("shown\r\n"));
}

void TestMemoFiles::restore_data()
{
    QTest::addColumn<QByteArray>("memo");
    QTest::addColumn<QString>("text");
    // A restored text counts as a change and is stored again, so the file ends up in the program's
    // own form, whatever it looked like before.
    QTest::addColumn<QByteArray>("storedBack");
    QTest::newRow("written by the program")
        << QByteArray("ab<BR>cd\r\n") << "ab\r\ncd" << QByteArray("ab<BR>cd\r\n");
    // Only <BR> means a new line; real line ends are dropped. "ab<BR>", "cd" and "ef" therefore
    // give two lines, "ab" and "cdef".
    QTest::newRow("edited into several lines")
        << QByteArray("ab<BR>\r\ncd\r\nef") << "ab\r\ncdef" << QByteArray("ab<BR>cdef\r\n");
    // References and code page 932 bytes are mixed here: 134071 is U+20BB7, again outside the
    // 16-bit range, while the space and ① are read as plain bytes.
    QTest::newRow("outside code page 932") << QByteArray("&#128512;&#134071; \x87\x40\r\n") << "😀𠮷 ①"
                                           << QByteArray("&#128512;&#134071; \x87\x40\r\n");
}

void TestMemoFiles::restore()
{
    QFETCH(QByteArray, memo);
    QFETCH(QString, text);
    QFETCH(QByteArray, storedBack);
    PagesFixture f;
    // The slot starts with a picture, so the checks below show that the text takes its place: path
    // and picture gone, text shown and enabled.
    f.placePicture(6, writePicture(f.dir.path(), "a.jpg", QSize(20, 20)));
    QVERIFY(writeBytes(f.tempFolder() + "/6.txt", memo));
    f.board().setActiveSlot(6);
    f.window->control<QAction>("pop_txtRestore")->trigger();
    QVERIFY(f.board().slotFilePaths()[6].isEmpty());
    QVERIFY(!f.board().slot(6).hasPicture());
    QVERIFY(f.board().slot(6).textShown);
    QVERIFY(f.board().slot(6).textEnabled);
    QCOMPARE(f.board().slot(6).text, text);
    QCOMPARE(fileBytes(f.tempFolder() + "/6.txt"), storedBack);
}

void TestMemoFiles::restoreWithoutMemoKeepsText()
{
    PagesFixture f;
    f.board().setSlotText(0, "before");
    // Removes what the line above stored. The text is then only in the slot, and a missing memo
    // must neither clear it nor raise a message.
    QFile::remove(f.tempFolder() + "/0.txt");
    f.placePicture(0, writePicture(f.dir.path(), "a.bmp", QSize(20, 20)));
    f.board().setActiveSlot(0);
    f.window->control<QAction>("pop_txtRestore")->trigger();
    QVERIFY(!f.board().slot(0).hasPicture());
    QVERIFY(f.board().slot(0).textShown);
    QCOMPARE(f.board().slot(0).text, QString("before"));
    QCOMPARE(f.dialogs.messages(), QStringList());
}

void TestMemoFiles::failingStoreIsReportedOnce()
{
    PagesFixture f;
    // The folder doesn't exist, so both stores below fail, yet only the first may speak up;
    // otherwise each key typed would bring a dialog.
    f.board().setTempFolder(f.dir.path() + "/missing");
    f.board().setSlotText(4, "a");
    f.board().setSlotText(4, "ab");
    QCOMPARE(f.dialogs.messages().size(), 1);
    QVERIFY(f.dialogs.messages().first().contains(f.dir.path() + "/missing/4.txt"));
    // Once it can be written again, the next failure is reported again.
    QDir().mkpath(f.board().tempFolder());
    f.board().setSlotText(4, "abc");
    QCOMPARE(fileBytes(f.board().tempFolder() + "/4.txt"), QByteArray("abc\r\n"));
    // Taking the folder away makes the store fail again. The successful store in between has
    // rearmed the report, so the count goes from 1 to 2.
    QDir(f.board().tempFolder()).removeRecursively();
    f.board().setSlotText(4, "abcd");
    QCOMPARE(f.dialogs.messages().size(), 2);
}

void TestMemoFiles::unreadableMemoIsRefusedNamingIt_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    const QString notRegular = QStringLiteral("は通常のファイルではないので読めません。");
    // Opening a FIFO without a writer blocks and /dev/zero never ends, so the kind of file has to
    // be checked before anything is read; a plain read would hang the test.
    QTest::newRow("FIFO") << "fifo" << notRegular;
    QTest::newRow("link to /dev/zero") << "zero" << notRegular;
    QTest::newRow("folder") << "folder" << notRegular;
    QTest::newRow("beyond a megabyte") << "large" << QStringLiteral("は大きすぎて読めません（1 MB まで）。");
}

void TestMemoFiles::unreadableMemoIsRefusedNamingIt()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    PagesFixture f;
    f.board().setSlotText(2, "before");
    f.dialogs.clear();
    const QString memo = f.tempFolder() + "/2.txt";
    // The text set above created a regular file, and mkfifo, link and mkdir all fail on a name
    // that is taken.
    QFile::remove(memo);
    if (kind == "fifo")
        QCOMPARE(mkfifo(QFile::encodeName(memo).constData(), 0600), 0);
    else if (kind == "zero")
        QVERIFY(QFile::link("/dev/zero", memo));
    else if (kind == "folder")
        QVERIFY(QDir().mkdir(memo));
    else
        QVERIFY(writeBytes(memo, QByteArray(1024 * 1024 + 1, 'a')));
    // The large memo is 1048577 bytes, one more than the megabyte allowed, so it tests the exact
    // limit.
    f.board().clearSlot(2);
    f.board().setActiveSlot(2);
    f.window->control<QAction>("pop_txtRestore")->trigger();
    QCOMPARE(f.dialogs.messages().size(), 1);
    QVERIFY2(f.dialogs.messages().first().contains(QStringLiteral("「%1」%2").arg(memo, reason)),
             qPrintable(f.dialogs.messages().first()));
    QCOMPARE(f.board().slot(2).text, QString("before"));
    // What was read stays off the board, and nothing was written over the name.
    if (kind == "large")
        QCOMPARE(QFileInfo(memo).size(), 1024 * 1024 + 1);
    else
        QVERIFY(!QFileInfo(memo).isFile());
    // The first call removes the folder and does nothing for the other kinds; the second removes
    // those. For the link, only the link goes.
    QDir(memo).removeRecursively();
    QFile::remove(memo);
}

QTEST_MAIN(TestMemoFiles)
#include "tst_memofiles.moc"
