/*
 * Drives the main window through simulated keys, mouse releases and menu actions and compares the
 * outcome with the board model, the widgets' geometry and pixels grabbed from the screen. The
 * tests share no state: each builds its own window, either through BoardFixture or by hand from
 * in-memory settings, recording dialogs and a fixed printer list where the start itself is under
 * test. Input goes in at a widget or an action, and the result is read back from the model or from
 * what was drawn. Table-driven tests take their rows from the method of the same name ending in
 * _data. Tests that ask about visibility or grab pixels show the window first, since the children
 * of a hidden window count as invisible.
 */
#include "board/slotwidgets.h"
#include "board/mainwindow.h"
#include "doubles/fixedprintercatalogue.h"
#include "doubles/memorysettingsstore.h"
#include "doubles/recordingdesktoplauncher.h"
#include "doubles/recordingdialogs.h"
#include "platform/titlebar.h"
#include "testutils.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QScopeGuard>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

using testutils::BoardFixture;

// QTest runs the private slots in the order declared here, initTestCase before the others, and
// calls a test once per row of its _data method. The class has no fields, so nothing carries over
// from one test to the next except what lies on disk or in QStandardPaths.
class TestMainWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Test mode points the writable locations of QStandardPaths at separate test directories. It
    // has to be on before the first window is built, because firstStartOnEmptyStore deletes the
    // default temporary folder with everything in it.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void firstStartOnEmptyStore();
    void startRemovesLeftoverCopies();
    void secondWindowWorksInAFolderOfItsOwn();
    void captionNamesPrinter();
    void controls_data();
    void controls();
    void slotsAreDrawnInTheirPlaces();
    void menus_data();
    void menus();
    void menuItemsDoWhatTheySay_data();
    void menuItemsDoWhatTheySay();
    void hiddenThingsNeverShow();
    void windowIsFixedAndOnTop();
    void ownTitleBar_data();
    void ownTitleBar();
    void printCaptionsStandOverTheirButtons();
    void arrowKeysMoveTheFrame_data();
    void arrowKeysMoveTheFrame();
    void arrowKeysStayInAnEditableTextBox();
    void mouseReleaseSelectsAndMakesDragSource();
    void rightReleaseOpensSlotMenuForThatSlot();
    void frameIsDrawnOnTheActiveSlot();
    void typedTextReachesTheModel();
};

// A run killed while placing photos left a hidden partial copy; the next start removes
// it and leaves the copies, memo files and everything else in the folder alone.
void TestMainWindow::startRemovesLeftoverCopies()
{
    QTemporaryDir dir;
    // The files are dated one hour back, so that they look like the remains of an earlier run and
    // not like something being written at this moment.
    const QDateTime earlier = QDateTime::currentDateTime().addSecs(-3600);
    // Of these six names only the first, the hidden one, is expected to go. The others stand for
    // kept copies, a memo, a printed page and a file that has nothing to do with the board.
    const QStringList names{".verdalo-a1B2c3.bmp", "0.bmp", "7.bmp", "3.txt", "Print8.html", "photo.jpg"};
    for (const QString &name : names) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The time can be set only while the file is open; the destructor closes it at the end of
        // each round, before the window looks at the folder.
        QVERIFY(file.setFileTime(earlier, QFileDevice::FileModificationTime));
    }
    platform::MemorySettingsStore settings;
    // This setting is what makes the window work in the test's own folder instead of the default
    // one.
    settings.write(QStringLiteral("Folder"), QStringLiteral("tempDrive"), dir.path());
    platform::RecordingDialogs dialogs;
    platform::FixedPrinterCatalogue printers;
    platform::RecordingDesktopLauncher launcher;
    platform::CupsPrintJobSubmitter printJobs;
    MainWindow window({settings, dialogs, printers, launcher, printJobs});
    // QDir::Hidden is essential: without it a surviving partial copy would not be listed and the
    // test would pass all the same. The sort is case-sensitive, which puts "Print8.html" before
    // "photo.jpg". The window is still open here, so the list also shows that it adds no file of
    // its own at start.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             QStringList({"0.bmp", "3.txt", "7.bmp", "Print8.html", "photo.jpg"}));
}

// Two windows on one temporary folder: the second says which window holds the folder and
// works in one of its own inside it, so that neither prints or brings back the other's
// copies; its folder goes with it, and a later window gets the folder itself again.
void TestMainWindow::secondWindowWorksInAFolderOfItsOwn()
{
    QTemporaryDir dir;
    // The first window is another process: its lock names a running program of its own.
    QProcess other;
    // A plain process that lives long enough to hold the folder for the whole test; it only has to
    // exist under a known name and process number.
    other.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    QVERIFY(other.waitForStarted());
    // QVERIFY and QCOMPARE leave the function on failure, so the guard is what stops the process
    // on those paths. Declared after the process, it runs before the process object is destroyed.
    // On the normal path the process has already ended by then and the second kill has no effect.
    const auto stop = qScopeGuard([&other] {
        other.kill();
        other.waitForFinished();
    });
    const QString lockPath = platform::WindowTempFolder::lockPath(dir.path());
    // The lock is first taken for real, to get a file in the format QLockFile itself writes, and
    // then rewritten with another owner. That way only the owner's fields have to be known here.
    QByteArray contents;
    {
        QLockFile mine(lockPath);
        // A timeout of 0 means a single attempt without waiting. The lock is released, and its
        // file removed, when this block ends, so the contents must be read inside it.
        QVERIFY(mine.tryLock(0));
        QFile file(lockPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        contents = file.readAll();
    }
    QList<QByteArray> fields = contents.split('\n');
    QVERIFY(fields.size() >= 3);
    // The first line holds the process number and the second the program's name. Both are
    // replaced, because QLockFile treats a lock as stale when the process is gone or runs under
    // another name; the host name that follows stays this machine's.
    fields[0] = QByteArray::number(other.processId());
    fields[1] = "sleep";
    QFile held(lockPath);
    QVERIFY(held.open(QIODevice::WriteOnly));
    held.write(fields.join('\n'));
    // Closing flushes the text to disk; the window built below must find the complete file.
    held.close();

    platform::MemorySettingsStore settings;
    settings.write(QStringLiteral("Folder"), QStringLiteral("tempDrive"), dir.path());
    platform::FixedPrinterCatalogue printers;
    platform::RecordingDesktopLauncher launcher;
    platform::CupsPrintJobSubmitter printJobs;
    platform::RecordingDialogs dialogs;
    // Declared outside the block so that the path is still known after the second window has been
    // destroyed.
    QString own;
    {
        MainWindow second({settings, dialogs, printers, launcher, printJobs});
        own = second.board().tempFolder();
        QVERIFY(own != dir.path());
        // The window's own folder lies directly inside the shared one, not deeper and not beside
        // it.
        QCOMPARE(QFileInfo(own).dir().absolutePath(), QDir(dir.path()).absolutePath());
        QVERIFY(QFileInfo(own).isDir());
        // QTRY_COMPARE keeps the event loop running until the message arrives, so the test does
        // not depend on the notice being shown within the constructor.
        QTRY_COMPARE(dialogs.messages().size(), 1);
        const QString notice = dialogs.messages().first();
        QVERIFY2(notice.contains(dir.path()) && notice.contains(own), qPrintable(notice));
        // The notice has to identify the holder by its process number and, below, by the machine's
        // name, so that the user can find the other window.
        QVERIFY2(notice.contains(QStringLiteral("プロセス %1").arg(other.processId())), qPrintable(notice));
        QVERIFY2(notice.contains(QSysInfo::machineHostName()), qPrintable(notice));
        // The copies follow the window's own folder: slot 0 is kept as 0.bmp there and so cannot
        // overwrite the first window's 0.bmp.
        QCOMPARE(second.board().tempCopyPath(0), own + QStringLiteral("/0.bmp"));
    }
    // The window went out of scope at the end of the block and has to take its folder with it.
    QVERIFY(!QFileInfo::exists(own));

    // Once the other program has ended, a window gets the folder itself.
    other.kill();
    // Waiting also reaps the child. A killed process that has not been waited for still occupies
    // its process number, and the lock would go on looking as if it were held.
    QVERIFY(other.waitForFinished());
    // A fresh recorder, so that the notice of the second window is not counted against this one.
    platform::RecordingDialogs laterDialogs;
    MainWindow later({settings, laterDialogs, printers, launcher, printJobs});
    QCOMPARE(later.board().tempFolder(), dir.path());
    // Gives a notice that is posted instead of shown directly the chance to appear; otherwise the
    // empty list below would prove little.
    QCoreApplication::processEvents();
    QVERIFY(laterDialogs.messages().isEmpty());
}

void TestMainWindow::firstStartOnEmptyStore()
{
    QTemporaryDir dir;
    platform::MemorySettingsStore settings;
    platform::RecordingDialogs dialogs;
    platform::FixedPrinterCatalogue printers;
    platform::RecordingDesktopLauncher launcher;
    platform::CupsPrintJobSubmitter printJobs;
    // Removed beforehand so that finding the folder further down proves that this start created
    // it.
    QDir(BoardModel::defaultTempFolder()).removeRecursively();
    MainWindow window({settings, dialogs, printers, launcher, printJobs});
    const BoardModel &b = window.board();
    QCOMPARE(b.startFolder(), BoardModel::defaultDocumentsFolder());
    QCOMPARE(b.movieStartFolder(), BoardModel::defaultDocumentsFolder());
    QCOMPARE(b.saveHtmlFolder(), BoardModel::defaultDocumentsFolder());
    QCOMPARE(b.tempFolder(), BoardModel::defaultTempFolder());
    QVERIFY(QFileInfo(b.tempFolder()).isDir());
    QVERIFY(settings.values.empty()); // nothing written back
    // Slot 0 is active from the start and the frame is shown on it, although no slot holds a
    // picture yet.
    QCOMPARE(int(b.activeSlot()), 0);
    QVERIFY(b.frameShown());
    QCOMPARE(b.frameSlot(), 0);
    for (const QString &path : b.slotFilePaths())
        QVERIFY(path.isEmpty());
    QVERIFY(dialogs.shown.isEmpty());
}

void TestMainWindow::captionNamesPrinter()
{
    BoardFixture f;
    QCOMPARE(f.window->windowTitle(), QStringLiteral("プリンタ：TestPrinter"));
    // An empty printer name has a caption of its own, which names PDF files as the destination
    // instead of leaving the space after the colon blank.
    f.window->setPrinterCaption(QString());
    QCOMPARE(f.window->windowTitle(), QStringLiteral("プリンタ：PDFファイル"));
}

void TestMainWindow::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("toolTip");
    // Positions and sizes are in twips, as x, y, width and height; controls() converts the four
    // numbers one by one.
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("ButOpenMovie") << "ButOpenMovie"
                                  << "動画ファイルを開く" << QRect(120, 170, 495, 375) << true << true;
    // Occupies the same rectangle as ButOpenMovie. Just one of the two is visible at start, so a
    // change to one place has to be made to the other as well.
    QTest::newRow("BtCloseMov") << "BtCloseMov"
                                << "動画再生ウィンドウを閉じる" << QRect(120, 170, 495, 375) << false << true;
    QTest::newRow("CmdMovie(2)") << "CmdMovie(2)"
                                 << "キャプチャー" << QRect(720, 143, 375, 375) << true << false;
    QTest::newRow("CmdMovie(7)") << "CmdMovie(7)"
                                 << "ムービースタート" << QRect(960, 623, 375, 375) << false << false;
    // Shares its rectangle with CmdMovie(7) in the same way, but here both are hidden and disabled
    // at start.
    QTest::newRow("CmdMovie(1)") << "CmdMovie(1)"
                                 << "停止" << QRect(960, 623, 375, 375) << false << false;
    QTest::newRow("CmdMovie(3)") << "CmdMovie(3)"
                                 << "左または上にいどう" << QRect(1800, 120, 255, 420) << true << true;
    QTest::newRow("CmdMovie(4)") << "CmdMovie(4)"
                                 << "右または下にいどう" << QRect(2040, 120, 255, 420) << true << true;
    QTest::newRow("CmdMovie(5)") << "CmdMovie(5)"
                                 << "消す" << QRect(2280, 120, 375, 420) << true << true;
    QTest::newRow("Command7") << "Command7"
                              << "エクスプローラでファイルを表示" << QRect(2760, 143, 855, 420) << true
                              << true;
    // Hidden yet enabled: the two columns are independent, and a hidden control is not taken to be
    // disabled.
    QTest::newRow("Command9") << "Command9"
                              << "はりつけ" << QRect(3600, 480, 495, 420) << false << true;
    QTest::newRow("Command1(0)") << "Command1(0)"
                                 << "左上を大きくしていんさつする。" << QRect(840, 6240, 435, 435) << true
                                 << true;
    QTest::newRow("Command2") << "Command2"
                              << "左の上から２枚を大きくしていんさつする" << QRect(1320, 6250, 435, 435)
                              << true << true;
    QTest::newRow("Command3") << "Command3"
                              << "上の４枚を大きくしていんさつする。" << QRect(1800, 6240, 435, 435) << true
                              << true;
    QTest::newRow("Command4") << "Command4"
                              << "全部をいんさつする。" << QRect(2280, 6250, 435, 435) << true << true;
    QTest::newRow("Command5") << "Command5"
                              << "全部を小さくしていんさつする。" << QRect(2760, 6240, 435, 435) << true
                              << true;
}

void TestMainWindow::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, toolTip);
    QFETCH(QRect, twips);
    QFETCH(bool, shown);
    QFETCH(bool, enabled);
    BoardFixture f;
    f.window->show();
    auto *button = f.window->control<QAbstractButton>(name);
    QVERIFY(button);
    QCOMPARE(button->toolTip(), toolTip);
    using boardgeometry::px;
    // Left, top, width and height are each converted separately. Converting the right edge and
    // subtracting could round to a different width.
    QCOMPARE(button->geometry(), QRect(px(twips.x()), px(twips.y()), px(twips.width()), px(twips.height())));
    QCOMPARE(button->isVisible(), shown);
    QCOMPARE(button->isEnabled(), enabled);
}

void TestMainWindow::slotsAreDrawnInTheirPlaces()
{
    BoardFixture f;
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    // Pixels of the grab are addressed with widget coordinates below, which holds only at a device
    // pixel ratio of 1.
    const QImage shot = f.window->centralWidget()->grab().toImage();
    // A slot's border is dark; the active slot's (slot 0) lies under the red frame.
    const auto isBorder = [&shot](int x, int y) { return qGray(shot.pixel(x, y)) < 200; };
    using boardgeometry::px;
    // Each empty slot is a bordered box 1605 x 1200 twips, two columns of four rows.
    for (int slot = 0; slot < 8; ++slot) {
        // Slots count across first and then down. Slot 5 is in column 5 % 2 = 1 and row 5 / 2 = 2,
        // so its corner lies at 240 + 1800 = 2040 and 720 + 2 * 1320 = 3360 twips.
        const QRect box(px(240 + 1800 * (slot % 2)), px(720 + 1320 * (slot / 2)), px(1605), px(1200));
        const QString where = QStringLiteral("slot %1 at %2,%3").arg(slot).arg(box.x()).arg(box.y());
        // Samples the middle of each side. QRect's right() and bottom() are the last pixels inside
        // the box, so all four points must lie on the border itself.
        QVERIFY2(isBorder(box.left(), box.center().y()) && isBorder(box.right(), box.center().y()),
                 qPrintable(where));
        QVERIFY2(isBorder(box.center().x(), box.top()) && isBorder(box.center().x(), box.bottom()),
                 qPrintable(where));
        // Two pixels outside the left and top sides must be light again. Together with the checks
        // above this pins the border to its place; a dark area reaching over the edge would not
        // pass.
        QVERIFY2(!isBorder(box.left() - 2, box.center().y()) && !isBorder(box.center().x(), box.top() - 2),
                 qPrintable(where));
        QVERIFY2(!isBorder(box.center().x(), box.center().y()), qPrintable(where));
        QVERIFY(!f.window->textBox(slot)->isVisible());
        QVERIFY(!f.window->textBox(slot)->acceptsInput());
    }
    QCOMPARE(f.window->findChild<QLabel *>(QStringLiteral("Label2"))->text(),
             QStringLiteral("1枚　 2枚　 4枚　　8枚　 8枚小"));
    QCOMPARE(f.window->findChild<QLabel *>(QStringLiteral("Label1(0)"))->text(), QStringLiteral("いんさつ"));
    QCOMPARE(f.window->findChild<QPushButton *>(QStringLiteral("Command7"))->text(),
             QStringLiteral("フォルダ"));
}

namespace {

// The menu that the user opens by these captions from the menu bar; an empty path is
// the slot menu, which opens on a slot.
QMenu *menuAt(MainWindow &window, const QStringList &path)
{
    // Starts with the slot menu and the items of the menu bar; each caption then replaces both by
    // the submenu found. With "編集（へんしゅう）" and "けいせん・一括" the first round finds the edit menu in the
    // bar and the second its submenu. An empty path skips the loop and leaves the slot menu.
    QMenu *menu = window.slotMenu();
    QList<QAction *> items = window.menuBar()->actions();
    for (const QString &caption : path) {
        // Hidden items are passed over even when the caption matches, because a user could not
        // open them. A caption that is not found, or that belongs to an item without a submenu,
        // gives null, which the callers check.
        const auto found = std::find_if(items.begin(), items.end(), [&caption](const QAction *item) {
            return item->isVisible() && item->text() == caption;
        });
        if (found == items.end() || !(*found)->menu())
            return nullptr;
        menu = (*found)->menu();
        items = menu->actions();
    }
    return menu;
}

QStringList shownCaptions(const QMenu &menu)
{
    // Keeps the menu's order, so the comparison in menus() also fails when items merely change
    // places. Separators are left out.
    QStringList captions;
    for (const QAction *item : menu.actions())
        if (item->isVisible() && !item->isSeparator())
            captions << item->text();
    return captions;
}

// Gives null when no visible item carries the caption; the caller has to check before triggering.
QAction *shownItem(const QMenu &menu, const QString &caption)
{
    for (QAction *item : menu.actions())
        if (item->isVisible() && item->text() == caption)
            return item;
    return nullptr;
}

} // namespace

void TestMainWindow::menus_data()
{
    QTest::addColumn<QStringList>("path");
    QTest::addColumn<QStringList>("captions");
    QTest::newRow("ファイル") << QStringList{"ファイル"} << QStringList{"開く", "保存", "設定", "終わり"};
    QTest::newRow("編集") << QStringList{"編集（へんしゅう）"}
                        << QStringList{"消す・一括", "画像ふっかつ・一括", "けいせん・一括"};
    QTest::newRow("けいせん・一括") << QStringList{"編集（へんしゅう）", "けいせん・一括"}
                                 << QStringList{"下けいせん", "右けいせん"};
    QTest::newRow("ヘルプ") << QStringList{"ヘルプ"} << QStringList{"ヘルプ", "バージョン"};
    QTest::newRow("slot menu") << QStringList{}
                               << QStringList{"文・書く", "文・ふっかつ", "画像・ふっかつ", "けいせん", "消す",
                                              "はりつけ"};
}

void TestMainWindow::menus()
{
    QFETCH(QStringList, path);
    QFETCH(QStringList, captions);
    BoardFixture f;
    const QMenu *menu = menuAt(*f.window, path);
    QVERIFY(menu);
    QCOMPARE(shownCaptions(*menu), captions);
}

// Names the outcome to check, so that one test body can serve rows whose effects differ.
// Registering the type lets the enum travel through QTest's data table as a column.
enum class MenuEffect { ClearAll, RestoreAll, RestoreActive, ClearActive, WriteText, Close };
Q_DECLARE_METATYPE(MenuEffect)

void TestMainWindow::menuItemsDoWhatTheySay_data()
{
    QTest::addColumn<QStringList>("path");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<MenuEffect>("effect");
    const QStringList edit{"編集（へんしゅう）"};
    QTest::newRow("消す・一括") << edit << "消す・一括" << MenuEffect::ClearAll;
    QTest::newRow("画像ふっかつ・一括") << edit << "画像ふっかつ・一括" << MenuEffect::RestoreAll;
    QTest::newRow("画像・ふっかつ") << QStringList{} << "画像・ふっかつ" << MenuEffect::RestoreActive;
    QTest::newRow("消す") << QStringList{} << "消す" << MenuEffect::ClearActive;
    QTest::newRow("文・書く") << QStringList{} << "文・書く" << MenuEffect::WriteText;
    QTest::newRow("終わり") << QStringList{"ファイル"} << "終わり" << MenuEffect::Close;
}

// Brings the board into a known state, triggers the item found by its caption and checks the
// effect the row names. The menu is never opened: triggering the action is enough, and the items
// of the slot menu work on the active slot, here slot 1. Slot 4 is the control that shows whether
// an item reached further than it should.
void TestMainWindow::menuItemsDoWhatTheySay()
{
    QFETCH(QStringList, path);
    QFETCH(QString, caption);
    QFETCH(MenuEffect, effect);
    BoardFixture f;
    f.window->show();
    BoardModel &b = f.board();
    // Pictures in slots 1 and 4, slot 1 active and holding a memo.
    for (const int slot : {1, 4})
        testutils::placeFile(
            b, testutils::writePicture(f.dir.path(), QStringLiteral("p%1.jpg").arg(slot), QSize(80, 60)),
            slot);
    b.setSlotText(1, QStringLiteral("memo"));
    b.setActiveSlot(1);
    // Restoring can be seen only if the pictures are gone first. They come back from the temporary
    // copies, which is why the paths expected below point into the temporary folder and not to the
    // JPEG files.
    if (effect == MenuEffect::RestoreAll || effect == MenuEffect::RestoreActive)
        b.clearAllSlots(); // the temporary copies stay
    // Connected after the setup, so that the spy counts only what the menu item causes.
    QSignalSpy closing(&f.window->closingNotice(), &WindowClosing::closing);

    QMenu *menu = menuAt(*f.window, path);
    QVERIFY(menu);
    QAction *item = shownItem(*menu, caption);
    QVERIFY(item);
    item->trigger();

    switch (effect) {
    case MenuEffect::ClearAll:
        QVERIFY(!b.slot(1).hasPicture() && !b.slot(4).hasPicture());
        QVERIFY(b.slotFilePath(1).isEmpty() && b.slotFilePath(4).isEmpty());
        // Clearing everything in one go removes pictures but keeps memos, unlike clearing the
        // active slot, which empties its text too.
        QCOMPARE(b.slot(1).text, QStringLiteral("memo"));
        break;
    case MenuEffect::RestoreAll:
        QVERIFY(b.slot(1).hasPicture() && b.slot(4).hasPicture());
        QCOMPARE(b.slotFilePath(4), f.tempFolder() + QStringLiteral("/4.bmp"));
        break;
    case MenuEffect::RestoreActive:
        QVERIFY(b.slot(1).hasPicture());
        // Slot 4 has a copy as well, so its staying empty shows that the item restores the active
        // slot alone.
        QVERIFY(!b.slot(4).hasPicture());
        QCOMPARE(b.slotFilePath(1), f.tempFolder() + QStringLiteral("/1.bmp"));
        break;
    case MenuEffect::ClearActive:
        QVERIFY(!b.slot(1).hasPicture() && b.slotFilePath(1).isEmpty());
        QVERIFY(b.slot(1).text.isEmpty());
        QVERIFY(b.slot(4).hasPicture());
        break;
    case MenuEffect::WriteText:
        // A slot holds either a picture or a text being written: starting to write drops the
        // picture and its path.
        QVERIFY(!b.slot(1).hasPicture() && b.slotFilePath(1).isEmpty());
        QVERIFY(f.window->textBox(1)->isVisible());
        QVERIFY(f.window->textBox(1)->acceptsInput());
        QVERIFY(b.slot(4).hasPicture());
        break;
    case MenuEffect::Close:
        QCOMPARE(closing.count(), 1);
        QVERIFY(!f.window->isVisible());
        break;
    }
    if (effect != MenuEffect::Close)
        QCOMPARE(closing.count(), 0);
    QVERIFY2(f.dialogs.messages().isEmpty(), qPrintable(f.dialogs.messages().join('|')));
}

void TestMainWindow::hiddenThingsNeverShow()
{
    BoardFixture f;
    f.window->show();
    QStringList bar;
    for (QAction *a : f.window->menuBar()->actions())
        if (a->isVisible())
            bar << a->text();
    QCOMPARE(bar, QStringList({QStringLiteral("ファイル"), QStringLiteral("編集（へんしゅう）"),
                               QStringLiteral("ヘルプ")}));
    // The ruled-line and print-progress buttons that were never seen are no controls at all.
    for (const char *name : {"Command8(0)", "Command8(1)", "Command10"})
        QVERIFY2(!f.window->findChild<QWidget *>(QLatin1String(name)), name);
    // Present in the menus as objects but disabled at start; control() finds them by name whether
    // or not they are visible.
    QVERIFY(!f.window->control<QAction>(QStringLiteral("mn_close"))->isEnabled());
    QVERIFY(!f.window->control<QAction>(QStringLiteral("mn_play"))->isEnabled());
}

void TestMainWindow::windowIsFixedAndOnTop()
{
    BoardFixture f;
    const Qt::WindowFlags flags = f.window->windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    // Equal minimum and maximum sizes are what keep the window from being resized.
    QCOMPARE(f.window->minimumSize(), f.window->maximumSize());
    QCOMPARE(f.window->centralWidget()->width(), boardgeometry::px(3930));
}

void TestMainWindow::ownTitleBar_data()
{
    QTest::addColumn<QString>("printer");
    QTest::addColumn<bool>("whole"); // the whole title fits
    QTest::newRow("no printer") << QString() << true;
    QTest::newRow("printer of a usual name") << QStringLiteral("Canon_G3060_series") << true;
    QTest::newRow("printer of a very long name")
        << QStringLiteral("Brother_MFC_J7300CDW_Printer_in_the_second_floor_office") << false;
}

void TestMainWindow::ownTitleBar()
{
    QFETCH(QString, printer);
    QFETCH(bool, whole);
    BoardFixture f;
    f.window->setPrinterCaption(printer);
    // Measured before the bar is added, as the reference for how much the window grows. The
    // caption is set first, so that the bar starts out with the title under test.
    const QSize plain = f.window->size();
    f.window->drawOwnTitleBar();
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    // If there is no bar, or it is of another type, the cast gives null and the check below ends
    // the test before the bar is used.
    auto *bar = qobject_cast<platform::WindowTitleBar *>(f.window->ownTitleBar());
    QVERIFY(bar);
    // Above the menu bar, across the window, which grows by its height and keeps its
    // fixed size and its place over other windows; no frame of the compositor's.
    const int height = bar->height();
    QVERIFY(height >= bar->fontMetrics().height());
    QCOMPARE(bar->geometry(), QRect(0, 0, plain.width(), height));
    QCOMPARE(f.window->size(), plain + QSize(0, height));
    QCOMPARE(f.window->minimumSize(), f.window->maximumSize());
    const QRect menu = f.window->menuBar()->geometry();
    QCOMPARE(menu, QRect(0, height, plain.width(), f.window->menuBar()->sizeHint().height()));
    // QRect's bottom() is the last row inside, so the next widget starts at bottom() + 1. For the
    // same reason the client area has to end at height() - 1 to leave no gap.
    QCOMPARE(f.window->centralWidget()->geometry(),
             QRect(0, menu.bottom() + 1, plain.width(), f.window->centralWidget()->height()));
    QCOMPARE(f.window->centralWidget()->geometry().bottom(), f.window->height() - 1);
    QVERIFY(f.window->windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(f.window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // The title as set, cut short only when it cannot fit, and inside the bar beside the
    // close box.
    const QString title = f.window->windowTitle();
    // Compared with the column, not merely tested for truth: a title that fits must appear
    // unshortened, and one that does not fit must really have been cut.
    QCOMPARE(bar->shownTitle() == title, whole);
    if (!whole)
        QVERIFY(bar->shownTitle().endsWith(QChar(0x2026)));
    // The shortened text is measured with the bar's own font, ellipsis included, so that it cannot
    // run on under the close box.
    QVERIFY(bar->fontMetrics().horizontalAdvance(bar->shownTitle()) <= bar->titleRect().width());
    QVERIFY(bar->rect().contains(bar->titleRect()) && bar->rect().contains(bar->closeRect()));
    QVERIFY(!bar->titleRect().intersects(bar->closeRect()));
    // A new title shows at once.
    f.window->setPrinterCaption(QString());
    QCOMPARE(bar->shownTitle(), QStringLiteral("プリンタ：PDFファイル"));
    // The close box closes the window, as the compositor's would.
    QSignalSpy closing(&f.window->closingNotice(), &WindowClosing::closing);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->closeRect().center());
    QCOMPARE(closing.count(), 1);
    QVERIFY(!f.window->isVisible());
}

void TestMainWindow::printCaptionsStandOverTheirButtons()
{
    BoardFixture f;
    f.window->show();
    const auto *label = f.window->findChild<QLabel *>(QStringLiteral("Label2"));
    QCOMPARE(label->geometry(), boardgeometry::twipsRect(960, 6030, 2655, 255));
    // The drawn words, read from the screen above the buttons and left of the rounded
    // corner of the print area (radius 10 pixels): runs of columns with dark pixels, words apart by gaps of
    // four pixels or more.
    const int aboveButtons = boardgeometry::px(6240) - label->y();
    // 240 + 3375 is also where the label ends, 960 + 2655 = 3615 twips; 12 pixels are taken off so
    // that the border of the print area is not read as a word.
    const int insideBorder = boardgeometry::px(240 + 3375) - 12 - label->x();
    const QImage strip = f.window->centralWidget()
                             ->grab(QRect(label->x(), label->y(), insideBorder, aboveButtons))
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    QList<std::pair<int, int>> words; // first and last column, in the client area
    // Far enough to the left that the first dark column always opens a word; words.last() below
    // therefore never meets an empty list.
    int lastInk = -100;
    for (int x = 0; x < strip.width(); ++x) {
        bool ink = false;
        for (int y = 0; y < strip.height() && !ink; ++y)
            ink = qGray(strip.pixel(x, y)) < 90;
        if (!ink)
            continue;
        // The distance is measured between dark columns: after ink at column 10, ink at 13 still
        // belongs to the same word, while ink at 14 starts the next one.
        if (x - lastInk >= 4)
            words.append({label->x() + x, label->x() + x});
        words.last().second = label->x() + x;
        lastInk = x;
    }
    // Checked before the loop below, which reads five entries without looking at the size.
    QCOMPARE(words.size(), 5);
    const int buttonLefts[] = {840, 1320, 1800, 2280, 2760};
    for (int i = 0; i < 5; ++i) {
        const double buttonCentre = boardgeometry::px(buttonLefts[i]) + boardgeometry::px(435) / 2.0;
        // The middle between the first and last dark columns, so a word from 60 to 69 is centred
        // at 64.5. Both centres are kept as fractions, since rounding would use up part of the
        // narrow tolerance.
        const double wordCentre = (words.at(i).first + words.at(i).second) / 2.0;
        // The first word keeps inside the label, whose left edge lies right of the
        // first button's.
        QVERIFY2(std::abs(wordCentre - buttonCentre) <= (i == 0 ? 4.0 : 2.0),
                 qPrintable(QStringLiteral("word %1 centred at %2, its button at %3")
                                .arg(i)
                                .arg(wordCentre)
                                .arg(buttonCentre)));
    }
    // Clear of the rounded border of the print area.
    QVERIFY(words.last().second < label->x() + insideBorder - 4);
}

void TestMainWindow::arrowKeysMoveTheFrame_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("result");
    // Up and down step by two slots, left and right by one, and both wrap around the eight: up
    // from 0 gives 0 - 2 + 8 = 6, down from 7 gives 9 - 8 = 1. Vertical steps therefore stay in
    // their column, while horizontal ones run on through all slots.
    QTest::newRow("up on 0") << 0 << int(Qt::Key_Up) << 6;
    QTest::newRow("up on 1") << 1 << int(Qt::Key_Up) << 7;
    QTest::newRow("down on 6") << 6 << int(Qt::Key_Down) << 0;
    QTest::newRow("down on 7") << 7 << int(Qt::Key_Down) << 1;
    QTest::newRow("right on 7") << 7 << int(Qt::Key_Right) << 0;
    QTest::newRow("left on 0") << 0 << int(Qt::Key_Left) << 7;
    QTest::newRow("other key") << 3 << int(Qt::Key_A) << 3;
}

void TestMainWindow::arrowKeysMoveTheFrame()
{
    QFETCH(int, start);
    QFETCH(int, key);
    QFETCH(int, result);
    BoardFixture f;
    f.window->show();
    f.board().setActiveSlot(start);
    // Only the release is sent, because the frame moves on the release of the key and not on the
    // press.
    QTest::keyRelease(f.window->centralWidget(), Qt::Key(key));
    QCOMPARE(int(f.board().activeSlot()), result);
    QCOMPARE(f.board().frameSlot(), result);
}

void TestMainWindow::arrowKeysStayInAnEditableTextBox()
{
    BoardFixture f;
    f.window->show();
    f.board().setActiveSlot(2);
    f.board().makeActiveTextSlot();
    QVERIFY(f.window->textBox(2)->isVisible());
    // Sent to the text box itself, where the keys move the text cursor. If the release reached the
    // board as well, the active slot would become 3.
    QTest::keyRelease(f.window->textBox(2), Qt::Key_Right);
    QCOMPARE(int(f.board().activeSlot()), 2);
}

void TestMainWindow::mouseReleaseSelectsAndMakesDragSource()
{
    BoardFixture f;
    f.window->show();
    QWidget *view = f.window->pictureView(5);
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(int(f.board().activeSlot()), 5);
    QCOMPARE(f.board().frameSlot(), 5);
    // The left button both selects the slot and makes its view a drag source; the middle button
    // below selects without doing the latter.
    QVERIFY(f.window->isDragSource(view));
    QTest::mouseRelease(f.window->pictureView(4), Qt::MiddleButton, {}, QPoint(5, 5));
    QCOMPARE(int(f.board().activeSlot()), 4);
    QVERIFY(!f.window->isDragSource(f.window->pictureView(4)));

    // A text box shown over a picture without accepting input still selects its slot.
    f.board().setSlotText(2, QStringLiteral("<2.bmp>は非表示、印刷はできます。"));
    f.board().setTextShown(2, true);
    // A scrolling text widget receives the mouse on its viewport, so the event has to be sent
    // there and not to the box itself.
    QTest::mouseRelease(f.window->textBox(2)->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(int(f.board().activeSlot()), 2);
}

void TestMainWindow::rightReleaseOpensSlotMenuForThatSlot()
{
    BoardFixture f;
    f.window->show();
    f.board().setSlotText(3, QStringLiteral("text"));
    f.board().setTextShown(3, true);
    // With text shown and enabled the box accepts input, the case in which a text widget would
    // otherwise offer its own context menu.
    f.board().setTextEnabled(3, true);
    bool menuOpened = false;
    // Runs in the menu's own event loop, as soon as that loop runs.
    QTimer::singleShot(0, f.window.get(), [&] {
        // The timer has to be set before the release, since that call does not return until the
        // menu is closed. Closing it here is also what lets the test go on.
        QMenu *menu = f.window->slotMenu();
        menuOpened = menu->isVisible();
        menu->close();
        // Triggered without naming a slot, so the text of slot 3 disappears only if the right
        // release made that slot active first.
        f.window->control<QAction>(QStringLiteral("pop_Clear"))->trigger();
    });
    QTest::mouseRelease(f.window->textBox(3)->viewport(), Qt::RightButton, {}, QPoint(5, 5));
    // Stays false if the timer fired without the menu being open, or did not fire at all.
    QVERIFY(menuOpened);
    QCOMPARE(int(f.board().activeSlot()), 3);
    QVERIFY(f.board().slot(3).text.isEmpty());
    QVERIFY(!f.board().slot(3).textShown);
}

void TestMainWindow::frameIsDrawnOnTheActiveSlot()
{
    BoardFixture f;
    f.window->show();
    f.board().setActiveSlot(3);
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    const QImage shot = f.window->centralWidget()->grab().toImage();
    using namespace boardgeometry;
    // One pixel in from the left edge, on the frame's line, and 20 pixels down, well away from the
    // corner.
    const QPoint corner(px(slotLeft(3)) + 1, px(slotTop(3)) + 20);
    QCOMPARE(shot.pixelColor(corner), QColor(255, 128, 128));
    // The same point on slot 0, which was active when the window opened: the frame has to leave
    // its old place, not just appear at the new one.
    const QPoint other(px(slotLeft(0)) + 1, px(slotTop(0)) + 20);
    QVERIFY(shot.pixelColor(other) != QColor(255, 128, 128));
}

void TestMainWindow::typedTextReachesTheModel()
{
    BoardFixture f;
    f.window->show();
    QSignalSpy changes(&f.board(), &BoardModel::textChanged);
    // Slot 0 is active at start, so it is the one that becomes the text slot and receives the
    // keys.
    f.board().makeActiveTextSlot();
    QTest::keyClicks(f.window->textBox(0), QStringLiteral("ab"));
    QTest::keyClick(f.window->textBox(0), Qt::Key_Return);
    QTest::keyClicks(f.window->textBox(0), QStringLiteral("c"));
    // The model stores line ends as a carriage return and a line feed, although Return is a single
    // key.
    QCOMPARE(f.board().slot(0).text, QStringLiteral("ab\r\nc"));
    // One signal per key: a, b, Return and c. The two-character line end counts once.
    QCOMPARE(changes.count(), 4);
}

// Supplies main() with an application object and runs the tests; the moc file has to be included
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
