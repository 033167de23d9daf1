// Pictures shown again from their temporary copies or a board page (restore, the copy
// between slots, page reading) look exactly as the same photo dropped on the slot, and
// none of them touches a slot's memo file.
#include "pagestestutils.h"

#include "board/boardmodel.h"
#include "board/slotwidgets.h"
#include "imaging/picturefile.h"

#include <QDir>
#include <QMap>
#include <QStandardPaths>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace testutils;

namespace {

// The memos as they lie on disk, for the two slots that the operations below fill. <BR> stands for
// the line end that the restored text has again.
const QByteArray kMemo2 = "my words for two<BR>second line\r\n";
const QByteArray kMemo5 = "five\r\n";

// Every memo file of the temporary folder with its bytes.
QMap<QString, QByteArray> memoFiles(const QString &folder)
{
    // Keyed by name, so comparing two of these maps catches a memo that was added, lost or
    // changed. Hidden files are listed too, as entryList would otherwise leave them out.
    QMap<QString, QByteArray> memos;
    for (const QString &name : QDir(folder).entryList({QStringLiteral("*.txt")}, QDir::Files | QDir::Hidden))
        memos.insert(name, fileBytes(QDir(folder).filePath(name)));
    return memos;
}

// The users' own texts, stored before the board gets its pictures.
bool writeMemos(const PagesFixture &f)
{
    return writeBytes(f.tempFolder() + QStringLiteral("/2.txt"), kMemo2) &&
           writeBytes(f.tempFolder() + QStringLiteral("/5.txt"), kMemo5);
}

// Draws the slot's view as the user sees it, scaling included. meanDifference() reads the rows as
// QRgb, so the picture must be in a 32-bit format.
QImage grabSlot(const PagesFixture &f, int n)
{
    return f.window->pictureView(n)->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Mean absolute difference per channel of two pictures of the same size, else 255.
double meanDifference(const QImage &a, const QImage &b)
{
    // 255 is the largest difference there is, so a wrong size fails every bound. Two null pictures
    // have equal sizes and need the second test, or the division below would be by zero.
    if (a.size() != b.size() || a.isNull())
        return 255.0;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *p = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *q = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            sum += std::abs(qRed(p[x]) - qRed(q[x])) + std::abs(qGreen(p[x]) - qGreen(q[x])) +
                   std::abs(qBlue(p[x]) - qBlue(q[x]));
    }
    // For a 2 x 1 picture with one pixel off by 6 in red alone, this gives 6 / (3 * 2 * 1) = 1.
    return sum / (3.0 * a.width() * a.height());
}

// The ways a picture comes back to a slot. The data rows carry the value and the tests switch on
// it, so a new way needs a row and a branch.
enum class ShownAgain { RestoreAll, RestoreOne, CopyToSlot5, PreviewPage, ExportedPage };

} // namespace

// Lets the enum travel through the QVariant that holds QTest's data columns; it has to stand
// outside the unnamed namespace.
Q_DECLARE_METATYPE(ShownAgain)

class TestShownAgain : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cameraPhotoShownAsDropped_data();
    void cameraPhotoShownAsDropped();
    void pictureBeyondTheBoundShowsTheNotice_data();
    void pictureBeyondTheBoundShowsTheNotice();
    void noticesOfADropLeaveTheMemo();
    void slotsFillInOrderWhileTheWindowPaints_data();
    void slotsFillInOrderWhileTheWindowPaints();

private:
    // Lives as long as the test object, so the big photo is written once and read by each row. The
    // tests add their own smaller photos here.
    QTemporaryDir m_photos;
    QString m_photo; ///< a 6000 x 4000 camera photo
};

void TestShownAgain::initTestCase()
{
    // Points the standard locations to test folders, so the user's own settings and data stay
    // untouched. It must come before the first fixture asks for them.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_photos.isValid());
    m_photo = writePicture(m_photos.path(), QStringLiteral("camera.jpg"), QSize(6000, 4000));
    QVERIFY(!m_photo.isEmpty());
}

void TestShownAgain::cameraPhotoShownAsDropped_data()
{
    QTest::addColumn<ShownAgain>("operation");
    // The slot that must show the picture afterwards: 5 for the copy between slots, 2 for all the
    // others.
    QTest::addColumn<int>("slot");
    QTest::newRow("画像ふっかつ・一括") << ShownAgain::RestoreAll << 2;
    QTest::newRow("画像・ふっかつ") << ShownAgain::RestoreOne << 2;
    QTest::newRow("画像・移動") << ShownAgain::CopyToSlot5 << 5;
    QTest::newRow("preview page") << ShownAgain::PreviewPage << 2;
    QTest::newRow("exported page with jpg") << ShownAgain::ExportedPage << 2;
}

void TestShownAgain::cameraPhotoShownAsDropped()
{
    QFETCH(ShownAgain, operation);
    QFETCH(int, slot);
    PagesFixture f;
    f.window->show();
    // The memos must be there before the picture is placed, as the test has to show that the drop
    // leaves them alone as well.
    QVERIFY(writeMemos(f));
    BoardModel &b = f.board();

    f.placePicture(2, m_photo);
    const QImage dropped = grabSlot(f, 2);
    // A copy, not a reference: the operations below clear and refill the slot, and its first state
    // is needed for comparison.
    const SlotView droppedView = b.slot(2);
    // The photo is fitted to a width of 1600: 4000 * 1600 / 6000 = 1066.7, rounded to 1067. The
    // copy on disk keeps the full 6000 x 4000.
    QCOMPARE(QSize(droppedView.width, droppedView.height), QSize(1600, 1067));
    const QString copy = f.tempFolder() + QStringLiteral("/2.bmp");
    const QByteArray copyBytes = fileBytes(copy);
    QCOMPARE(imaging::pictureSize(copy), QSize(6000, 4000));
    const QMap<QString, QByteArray> memos = memoFiles(f.tempFolder());
    // Still just the two memos, so the drop itself wrote none.
    QCOMPARE(memos.size(), 2);

    switch (operation) {
    case ShownAgain::RestoreAll:
        // Without clearing, the picture left from the drop would pass every check below.
        b.clearAllSlots();
        b.pictures().restoreAllSlots();
        break;
    case ShownAgain::RestoreOne:
        b.setActiveSlot(2);
        f.window->control<QAction>(QStringLiteral("popRestore"))->trigger();
        break;
    case ShownAgain::CopyToSlot5:
        // The action takes its source from the active slot and its target from its own number,
        // here 5.
        b.setActiveSlot(2);
        f.window->control<QAction>(QStringLiteral("subm_mp(5)"))->trigger();
        break;
    case ShownAgain::PreviewPage:
        // The page has to be written while the board is still full; only then is the board cleared
        // and read back from it.
        QVERIFY(f.html->writePreview());
        b.clearAllSlots();
        f.html->readPage(f.html->previewPath());
        break;
    case ShownAgain::ExportedPage: {
        const QString folder = f.dir.filePath(QStringLiteral("page"));
        QVERIFY(QDir().mkpath(folder));
        // The photo itself is put beside the page under the slot's number, so the page shows the
        // very same JPEG bytes, without a second lossy coding.
        QVERIFY(QFile::copy(m_photo, folder + QStringLiteral("/2.jpg")));
        QVERIFY(f.html->writePage(folder + QStringLiteral("/page.html"), BoardPages::kPictureJpg));
        b.clearAllSlots();
        f.html->readPage(folder + QStringLiteral("/page.html"));
        break;
    }
    }

    QVERIFY(f.dialogs.shown.isEmpty());
    const SlotView &v = b.slot(slot);
    // Each way leads to slot 2's temporary copy; even slot 5 names 2.bmp, not a file of its own.
    QCOMPARE(b.slotFilePaths()[size_t(slot)], copy);
    QCOMPARE(QSize(v.width, v.height), QSize(droppedView.width, droppedView.height));
    // The natural size is kept in units of 15 to a pixel, so 90000 x 60000 here, while width and
    // height above are in pixels.
    QCOMPARE(v.natural, QSize(6000 * 15, 4000 * 15));
    QVERIFY(v.stretch);
    QVERIFY(!v.textShown);
    // The copy decodes to the photo's own pixels (the page's JPEG even to the same
    // decode), so the slot looks as the dropped photo does, whatever path it came by.
    const double difference = meanDifference(grabSlot(f, slot), dropped);
    // The page's JPEG is the dropped file again and may hardly differ at all; the other ways pass
    // through the bitmap copy and get half a step per channel.
    QVERIFY2(difference < (operation == ShownAgain::ExportedPage ? 0.001 : 0.5),
             qPrintable(QString::number(difference)));
    // The copy is what the drop wrote, at its natural size; the memo files are the users'.
    QCOMPARE(fileBytes(copy), copyBytes);
    QCOMPARE(memoFiles(f.tempFolder()), memos);
    // Names with a leading dot are listed only with QDir::Hidden; without it, leftover working
    // files would go unseen.
    QVERIFY(
        QDir(f.tempFolder()).entryList({QStringLiteral(".verdalo*")}, QDir::Files | QDir::Hidden).isEmpty());

    // "文・ふっかつ" still brings the user's text back.
    b.setActiveSlot(2);
    // Last on purpose, because restoring a text changes the slot and stores its memo again.
    f.window->control<QAction>(QStringLiteral("pop_txtRestore"))->trigger();
    QCOMPARE(b.slot(2).text, QStringLiteral("my words for two\r\nsecond line"));
}

void TestShownAgain::pictureBeyondTheBoundShowsTheNotice_data()
{
    QTest::addColumn<ShownAgain>("operation");
    QTest::addColumn<int>("slot");
    QTest::newRow("画像ふっかつ・一括") << ShownAgain::RestoreAll << 2;
    QTest::newRow("画像・ふっかつ") << ShownAgain::RestoreOne << 2;
    QTest::newRow("画像・移動") << ShownAgain::CopyToSlot5 << 5;
}

void TestShownAgain::pictureBeyondTheBoundShowsTheNotice()
{
    QFETCH(ShownAgain, operation);
    QFETCH(int, slot);
    PagesFixture f;
    QVERIFY(writeMemos(f));
    BoardModel &b = f.board();
    // One pixel wider than any picture the program places.
    const QString copy = f.tempFolder() + QStringLiteral("/2.bmp");
    // Just one side breaks the bound; with a height of 2 the file stays small.
    QImage wide(imaging::kMaxPictureSide + 1, 2, QImage::Format_RGB32);
    wide.fill(Qt::darkCyan);
    // Written straight into the temporary folder, where the operations look for slot 2's copy,
    // without going through a drop.
    QVERIFY(writeBytes(copy, plainBmp(wide, 24, false)));
    const QByteArray copyBytes = fileBytes(copy);
    const QMap<QString, QByteArray> memos = memoFiles(f.tempFolder());

    // Only the single restore depends on the active slot; the other two name their slots or take
    // all of them.
    b.setActiveSlot(2);
    if (operation == ShownAgain::RestoreAll)
        b.pictures().restoreAllSlots();
    else if (operation == ShownAgain::RestoreOne)
        b.pictures().restoreActiveSlot();
    else
        b.pictures().copySlotPicture(2, 5);

    QVERIFY(f.dialogs.shown.isEmpty());
    const SlotView &v = b.slot(slot);
    QVERIFY(!v.hasPicture());
    QVERIFY(v.textShown);
    // The notice names the copy 2.bmp, in slot 5 too, since that is the file the slot refers to.
    QCOMPARE(v.text, QStringLiteral("<2.bmp>は非表示、印刷はできます。"));
    // A notice fills 1600 x 1200, not a size worked out from the picture.
    QCOMPARE(QSize(v.width, v.height), QSize(1600, 1200));
    QCOMPARE(b.slotFilePaths()[size_t(slot)], copy);
    QCOMPARE(fileBytes(copy), copyBytes);
    // The notice is shown as the slot's text, but an ordinary text change would store it and
    // overwrite the user's words.
    QCOMPARE(memoFiles(f.tempFolder()), memos);
}

void TestShownAgain::noticesOfADropLeaveTheMemo()
{
    PagesFixture f;
    QVERIFY(writeMemos(f));
    const QMap<QString, QByteArray> memos = memoFiles(f.tempFolder());
    f.placePicture(2, writePicture(f.dir.path(), QStringLiteral("Chart.png"), QSize(30, 20)));
    // scan.tif is never created, so this notice can't come from the file's contents.
    f.placePicture(5, f.dir.filePath(QStringLiteral("scan.tif")));
    QCOMPARE(f.board().slot(2).text, QStringLiteral("<Chart.png>は非表示、印刷はできます。"));
    QCOMPARE(f.board().slot(5).text, QStringLiteral("<>はサポートしていない画像形式です。"));
    QCOMPARE(memoFiles(f.tempFolder()), memos);
}

void TestShownAgain::slotsFillInOrderWhileTheWindowPaints_data()
{
    QTest::addColumn<ShownAgain>("operation");
    QTest::newRow("画像ふっかつ・一括") << ShownAgain::RestoreAll;
    QTest::newRow("preview page") << ShownAgain::PreviewPage;
    QTest::newRow("exported page with jpg") << ShownAgain::ExportedPage;
}

void TestShownAgain::slotsFillInOrderWhileTheWindowPaints()
{
    // The pictures are read away from the user-interface thread: while the board fills,
    // its events are handled under the busy cursor, and the slots fill in their order.
    QFETCH(ShownAgain, operation);
    PagesFixture f;
    f.window->show();
    BoardModel &b = f.board();
    // Slots 0, 2 and 5 stay empty, so the order is also tested across gaps.
    const QList<int> filled{1, 3, 4, 6};
    const QString pageFolder = f.dir.filePath(QStringLiteral("page"));
    QVERIFY(QDir().mkpath(pageFolder));
    for (const int n : filled) {
        // The width differs for each slot, from 901 to 906, so no two photos are alike.
        const QString photo =
            writePicture(m_photos.path(), QStringLiteral("p%1.jpg").arg(n), QSize(900 + n, 600));
        f.placePicture(n, photo);
        QVERIFY(b.slot(n).hasPicture());
        QVERIFY(QFile::copy(photo, pageFolder + QStringLiteral("/%1.jpg").arg(n)));
    }
    QString page;
    if (operation == ShownAgain::PreviewPage) {
        QVERIFY(f.html->writePreview());
        page = f.html->previewPath();
    } else if (operation == ShownAgain::ExportedPage) {
        page = pageFolder + QStringLiteral("/page.html");
        QVERIFY(f.html->writePage(page, BoardPages::kPictureJpg));
    }
    // Takes the pictures off the board only; the temporary copies and the page stay for the
    // operation to read.
    b.clearAllSlots();

    // What the board looked like each time its events were handled meanwhile.
    struct Seen {
        bool busy;
        QList<int> shown;
    };
    QList<Seen> seen;
    bool running = true;
    QTimer watch;
    // An interval of 0 fires whenever events are handled. The test runs no event loop of its own,
    // so a tick can only come from inside the operation.
    watch.setInterval(0);
    connect(&watch, &QTimer::timeout, [&] {
        if (!running)
            return;
        // The pointer is null when no cursor is set, so it is tested before its shape.
        const QCursor *cursor = QGuiApplication::overrideCursor();
        QList<int> shown;
        for (int n = 0; n < BoardModel::kSlotCount; ++n)
            if (b.slot(n).hasPicture())
                shown << n;
        seen.append({cursor && cursor->shape() == Qt::WaitCursor, shown});
    });
    watch.start();
    if (operation == ShownAgain::RestoreAll)
        b.pictures().restoreAllSlots();
    else
        f.html->readPage(page);
    // Set before the stop, so that a late tick adds no entry from after the operation, when the
    // cursor is normal again.
    running = false;
    watch.stop();

    QVERIFY(f.dialogs.shown.isEmpty());
    for (const int n : filled)
        QVERIFY2(b.slot(n).hasPicture() && b.slot(n).stretch, qPrintable(QString::number(n)));
    // The busy cursor must be taken back once for each time it was set, or it would stay on.
    QVERIFY(!QGuiApplication::overrideCursor());
    // An operation that blocked the window would leave the list empty, and the loop below would
    // pass without checking anything.
    QVERIFY(!seen.isEmpty());
    for (const Seen &s : seen) {
        QVERIFY(s.busy);
        // What is shown must be the first part of the order: {1, 3} passes, {1, 4} fails, and an
        // empty board is fine too.
        QCOMPARE(s.shown, filled.mid(0, s.shown.size()));
    }
}

QTEST_MAIN(TestShownAgain)
#include "tst_shownagain.moc"
