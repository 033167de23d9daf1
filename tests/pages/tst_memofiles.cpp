// Slot text memo files: the automatic store on every change, "文・きおく" and "文・ふっかつ".
#include "pagestestutils.h"

#include "board/boardmodel.h"

#include <QTest>

using namespace testutils;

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
};

void TestMemoFiles::changeStoresText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("two lines") << "ab\r\ncd" << QByteArray("ab<BR>cd\r\n");
    QTest::newRow("lone LF unchanged") << "ab\ncd" << QByteArray("ab\ncd\r\n");
    QTest::newRow("Japanese") << "文①" << QByteArray("\x95\xb6\x87\x40\r\n");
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
    f.form->control<QAction>("pop_Edit")->trigger();
    QWidget *box = f.form->findChild<QWidget *>("Text1(3)");
    QTest::keyClicks(box, "xy");
    QTest::keyClick(box, Qt::Key_Return);
    QTest::keyClicks(box, "z");
    QCOMPARE(fileBytes(f.tempFolder() + "/3.txt"), QByteArray("xy<BR>z\r\n"));
}

void TestMemoFiles::saveOnlyForShownText()
{
    PagesFixture f;
    f.placePicture(1, writePicture(f.dir.path(), "a.bmp", QSize(20, 20)));
    f.board().setSlotText(1, "under");
    QFile::remove(f.tempFolder() + "/1.txt");
    f.board().setActiveSlot(1);
    f.form->control<QAction>("pop_txtSave")->trigger();
    QVERIFY(!QFile::exists(f.tempFolder() + "/1.txt"));

    f.setText(1, "shown");
    QFile::remove(f.tempFolder() + "/1.txt");
    f.form->control<QAction>("pop_txtSave")->trigger();
    QCOMPARE(fileBytes(f.tempFolder() + "/1.txt"), QByteArray("shown\r\n"));
}

void TestMemoFiles::restore_data()
{
    QTest::addColumn<QByteArray>("memo");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("storedBack");
    QTest::newRow("written by the program")
        << QByteArray("ab<BR>cd\r\n") << "ab\r\ncd" << QByteArray("ab<BR>cd\r\n");
    QTest::newRow("edited into several lines")
        << QByteArray("ab<BR>\r\ncd\r\nef") << "ab\r\ncdef" << QByteArray("ab<BR>cdef\r\n");
    QTest::newRow("outside code page 932") << QByteArray("&#128512;&#134071; \x87\x40\r\n") << "😀𠮷 ①"
                                           << QByteArray("&#128512;&#134071; \x87\x40\r\n");
}

void TestMemoFiles::restore()
{
    QFETCH(QByteArray, memo);
    QFETCH(QString, text);
    QFETCH(QByteArray, storedBack);
    PagesFixture f;
    f.placePicture(6, writePicture(f.dir.path(), "a.jpg", QSize(20, 20)));
    QVERIFY(writeBytes(f.tempFolder() + "/6.txt", memo));
    f.board().setActiveSlot(6);
    f.form->control<QAction>("pop_txtRestore")->trigger();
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
    QFile::remove(f.tempFolder() + "/0.txt");
    f.placePicture(0, writePicture(f.dir.path(), "a.bmp", QSize(20, 20)));
    f.board().setActiveSlot(0);
    f.form->control<QAction>("pop_txtRestore")->trigger();
    QVERIFY(!f.board().slot(0).hasPicture());
    QVERIFY(f.board().slot(0).textShown);
    QCOMPARE(f.board().slot(0).text, QString("before"));
    QCOMPARE(f.dialogs.messages(), QStringList());
}

void TestMemoFiles::failingStoreIsReportedOnce()
{
    PagesFixture f;
    f.board().setTempFolder(f.dir.path() + "/missing");
    f.board().setSlotText(4, "a");
    f.board().setSlotText(4, "ab");
    QCOMPARE(f.dialogs.messages().size(), 1);
    QVERIFY(f.dialogs.messages().first().contains(f.dir.path() + "/missing/4.txt"));
    // Once it can be written again, the next failure is reported again.
    QDir().mkpath(f.board().tempFolder());
    f.board().setSlotText(4, "abc");
    QCOMPARE(fileBytes(f.board().tempFolder() + "/4.txt"), QByteArray("abc\r\n"));
    QDir(f.board().tempFolder()).removeRecursively();
    f.board().setSlotText(4, "abcd");
    QCOMPARE(f.dialogs.messages().size(), 2);
}

QTEST_MAIN(TestMemoFiles)
#include "tst_memofiles.moc"
