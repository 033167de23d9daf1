// "保存": the preview page, WebExportDialog and the two exports, on real folders.
#include "pagestestutils.h"

#include "board/boardmodel.h"
#include "pages/webexportdialog.h"
#include "imaging/picturefile.h"

#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>

#include <cerrno>
#include <cstring>

using namespace testutils;

namespace {
// Shown once an export has finished. Tests compare the whole message list with it, so one extra
// warning beside it fails them.
const QString kSaved = QStringLiteral("HTMLに保存しました。");
// Compared character for character with the caption of the dialog that OKButton opens, full-width
// letters and brackets included.
const QString kCaption = QStringLiteral("ホームページ書き出し（拡張子（.ｈｔｍｌ）で入力））");
} // namespace

// Tests of the web export from the menu action to the files on disk. Each test builds its own
// PagesFixture, so boards, folders and recorded dialogs are not shared between tests or data rows.
// Most go through openDialog() and click(), with the answer to the file dialog queued in
// f.dialogs.fileAnswers beforehand; two call f.html directly, where only the exporter matters.
class TestWebExport : public QObject {
    Q_OBJECT

private:
    // Looks the dialog up right after trigger() returns, so the action must show it without
    // blocking. With a dialog already open the same call finds that one, which
    // saveAgainKeepsOpenDialog() relies on.
    WebExportDialog *openDialog(PagesFixture &f)
    {
        f.window->control<QAction>("mn_WriteHTML")->trigger();
        return f.window->findChild<WebExportDialog *>("webExportDialog");
    }
    // Puts pictures in slots 0 and 3 and text in slot 1, leaving the others empty so that tests
    // can also see that empty slots produce no copies.
    void fillBoard(PagesFixture &f, bool phonePhotos = false)
    {
        if (phonePhotos) {
            // A HEIC photo and a WebP one stored on its side: copied like JPEG photos.
            for (const auto &[slot, name] :
                 {std::pair{0, "landscape.heic"}, std::pair{3, "portrait-exif6.webp"}}) {
                const QString photo = f.dir.filePath(QLatin1String(name));
                QVERIFY(
                    QFile::copy(testutils::testData(QStringLiteral("phone/") + QLatin1String(name)), photo));
                f.placePicture(slot, photo);
            }
        } else {
            // One picture lies and the other stands, so swapped slots show up in their sizes as
            // well as their names.
            f.placePicture(0, writePicture(f.dir.path(), "a.bmp", QSize(160, 120)));
            f.placePicture(3, writePicture(f.dir.path(), "b.jpg", QSize(120, 160), QColor(20, 200, 20)));
        }
        // The line break splits the phrase, which is why dialogShowsPreview() looks for the first
        // two characters only.
        f.setText(1, "旅行\r\nの写真");
    }
    // The dialog may be gone when this returns, so callers that look at it afterwards hold it in a
    // QPointer.
    static void click(WebExportDialog *dialog, const char *name)
    {
        QTest::mouseClick(dialog->findChild<QPushButton *>(name), Qt::LeftButton);
        // A test function does not return to an event loop between its steps, so a deleteLater()
        // would stay pending and the QPointer checks would still see a closed dialog. Naming the
        // event type makes Qt deliver these deletions here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

private Q_SLOTS:
    void dialogShowsPreview();
    void saveAgainKeepsOpenDialog();
    void newFolderExport_data();
    void newFolderExport();
    void emptyNameKeepsDialogOpen();
    void pageThatCannotBeCreated();
    void folderThatCannotBeMadeSaysWhy_data();
    void folderThatCannotBeMadeSaysWhy();
    void overwriteKeepsStaleCopies();
    void exportBesideTempFolderNamesJpeg();
    void conversionFailureIsReported();
    void cancelWritesNothing();
};

void TestWebExport::dialogShowsPreview()
{
    PagesFixture f;
    fillBoard(f);
    WebExportDialog *dialog = openDialog(f);
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->windowTitle(), QString("ホームページへの書き出し"));
    // Opening the dialog is enough to write the preview page. It names .bmp copies, whereas
    // exported pages name .jpg files.
    const QByteArray preview = fileBytes(f.tempFolder() + "/Print8.html");
    QVERIFY(preview.contains("src =\"0.bmp\""));
    QVERIFY(preview.contains("src =\"3.bmp\""));
    // The preview decodes the page's code page 932 text and draws its pictures small.
    QVERIFY(dialog->browser()->toPlainText().contains("旅行"));
    // Asks the browser by the relative name used in the page, so this also checks that it resolves
    // names against the preview's folder. Slot 3 holds the 120 × 160 picture; slot 0's would come
    // back as 160 × 120.
    const QImage picture =
        dialog->browser()->loadResource(QTextDocument::ImageResource, QUrl("3.bmp")).value<QImage>();
    QCOMPARE(picture.size(), QSize(120, 160));
    QVERIFY(dialog->findChild<QLineEdit *>("Text1")->text().isEmpty());
    QVERIFY(dialog->findChild<QLineEdit *>("Text2")->text().isEmpty());
}

void TestWebExport::saveAgainKeepsOpenDialog()
{
    PagesFixture f;
    WebExportDialog *first = openDialog(f);
    first->findChild<QLineEdit *>("Text1")->setText("typed");
    // Changed while the dialog is open, so the page on disk and the text in the browser can be
    // told apart below.
    f.setText(2, "later");
    WebExportDialog *second = openDialog(f);
    QCOMPARE(second, first);
    // findChild() returns a single match, so the pointer comparison alone would not reveal a
    // second dialog with the same name.
    QCOMPARE(f.window->findChildren<WebExportDialog *>().size(), 1);
    QCOMPARE(second->findChild<QLineEdit *>("Text1")->text(), QString("typed"));
    // The second trigger does rewrite the preview file, although the open dialog keeps what it has
    // loaded.
    QVERIFY(fileBytes(f.tempFolder() + "/Print8.html").contains("<!area2>later<!2>"));
    QVERIFY(!second->browser()->toPlainText().contains("later")); // not loaded again
}

// The expected page repeats the last part of the entered path: "web/trip" gives the folder
// web/trip and the page trip.html in it. An extension typed by the user is kept as part of the
// name, hence trip.html/trip.html.html.
void TestWebExport::newFolderExport_data()
{
    QTest::addColumn<QString>("entered"); // relative to the test folder
    QTest::addColumn<QString>("page");
    QTest::addColumn<bool>("folderExists");
    QTest::addColumn<bool>("pictures");
    QTest::addColumn<bool>("phonePhotos");
    QTest::newRow("new folder") << "web/trip"
                                << "web/trip/trip.html" << false << true << false;
    QTest::newRow("phone photos") << "web/phone"
                                  << "web/phone/phone.html" << false << true << true;
    QTest::newRow("existing folder") << "web/trip"
                                     << "web/trip/trip.html" << true << true << false;
    QTest::newRow("name with extension") << "web/trip.html"
                                         << "web/trip.html/trip.html.html" << false << true << false;
    QTest::newRow("board without pictures") << "web/text"
                                            << "web/text/text.html" << false << false << false;
}

void TestWebExport::newFolderExport()
{
    QFETCH(QString, entered);
    QFETCH(QString, page);
    QFETCH(bool, folderExists);
    QFETCH(bool, pictures);
    QFETCH(bool, phonePhotos);
    PagesFixture f;
    // The export makes only the last folder of the path, so its parent has to exist first.
    QDir().mkpath(f.dir.path() + "/web");
    if (folderExists) {
        QDir().mkpath(f.dir.filePath(entered));
        // A foreign file in the folder, to show that exporting into an existing folder does not
        // empty it.
        QVERIFY(writeBytes(f.dir.filePath(entered) + "/other.txt", "keep"));
    }
    if (pictures)
        fillBoard(f, phonePhotos);
    else
        f.setText(5, "only text");
    // The save dialog must open in this folder, which is checked through shown.first().folder.
    f.board().setSaveHtmlFolder(f.dir.path() + "/web");
    QPointer<WebExportDialog> dialog = openDialog(f);
    dialog->findChild<QLineEdit *>("Text1")->setText("X");
    dialog->findChild<QLineEdit *>("Text2")->setText("Y");
    // Drops whatever was recorded so far, so that shown.first() is the export's own save dialog.
    f.dialogs.clear();
    f.dialogs.fileAnswers = {f.dir.filePath(entered)};
    click(dialog, "OKButton");

    QCOMPARE(f.dialogs.shown.first().kind, QString("save"));
    QCOMPARE(f.dialogs.shown.first().text, kCaption);
    QCOMPARE(f.dialogs.shown.first().folder, f.dir.path() + "/web");
    QCOMPARE(f.dialogs.shown.first().filter, QString("フォルダ (*.)"));
    QCOMPARE(f.dialogs.messages(), QStringList{kSaved});
    QVERIFY(dialog.isNull());

    const QList<QByteArray> lines = fileLines(f.dir.filePath(page));
    // The count is the same with pictures or with text alone, so empty slots keep their lines and
    // the fixed indexes below hold.
    QCOMPARE(lines.size(), 21);
    // Text2's value comes first in the title and Text1's ends it. A hex escape in C++ takes every
    // hex digit that follows, so the sample letters must not be A to F: "\x75B" would be read as
    // one escape.
    QVERIFY(lines[0].endsWith(
        "<title>\x81\x75Y\x81\x76\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40X\r"));
    const QDir folder(f.dir.filePath(entered));
    if (folderExists)
        QVERIFY(folder.exists("other.txt"));
    if (pictures) {
        // Slots take two lines each here: slot 0 is at index 4, slot 3 at 4 + 2 × 3 = 10.
        QVERIFY(lines[4].startsWith("<!area0><IMG height=190 src =\"0.jpg\"> <!0>"));
        QVERIFY(lines[10].startsWith("<!area3><IMG height=190 src =\"3.jpg\"> <!3>"));
        for (int n : {0, 3}) {
            const QString jpg = folder.filePath(QString("%1.jpg").arg(n));
            // The first bytes of a JPEG file, so a bitmap merely renamed to .jpg fails.
            QVERIFY(fileBytes(jpg).startsWith("\xff\xd8\xff"));
            // JPEG is lossy, so the export is compared with the board's temporary copy within a
            // small difference, not for equality.
            QVERIFY(imageDifference(imaging::loadPicture(jpg).image,
                                    imaging::loadPicture(f.board().tempCopyPath(n)).image) < 6);
            if (phonePhotos) // the upright photo
                QCOMPARE(imaging::pictureSize(jpg), n == 0 ? QSize(48, 32) : QSize(32, 48));
        }
        QCOMPARE(folder.entryList({"*.jpg"}), QStringList({"0.jpg", "3.jpg"}));
    } else {
        QCOMPARE(folder.entryList(QDir::Files), QStringList(QFileInfo(page).fileName()));
    }
    // Every later page carries the title of the last export, the preview included.
    QVERIFY(f.html->writePreview());
    QVERIFY(fileLines(f.html->previewPath()).first().endsWith("X\r"));
}

void TestWebExport::emptyNameKeepsDialogOpen()
{
    PagesFixture f;
    QPointer<WebExportDialog> dialog = openDialog(f);
    // No answer is queued for either button, which stands for a file dialog left without a name.
    for (const char *button : {"OKButton", "Command2"}) {
        f.dialogs.clear();
        click(dialog, button);
        QCOMPARE(f.dialogs.messages(), QStringList{"フォルダ名を入力してください。"});
        QVERIFY(!dialog.isNull());
    }
    // The record is cleared in each round, so this is the dialog of Command2, the last button
    // clicked.
    QCOMPARE(f.dialogs.shown.first().filter, QString("HTML (*.html)"));
}

void TestWebExport::pageThatCannotBeCreated()
{
    PagesFixture f;
    fillBoard(f);
    QPointer<WebExportDialog> dialog = openDialog(f);
    f.dialogs.clear();
    f.dialogs.fileAnswers = {f.dir.path() + "/no/such/parent/trip"};
    click(dialog, "OKButton");
    // A single message also rules out the success message after the failure.
    QCOMPARE(f.dialogs.messages().size(), 1);
    QVERIFY(f.dialogs.messages().first().contains(f.dir.path() + "/no/such/parent/trip/trip.html"));
    QVERIFY(!dialog.isNull());
}

void TestWebExport::folderThatCannotBeMadeSaysWhy_data()
{
    QTest::addColumn<QString>("folder");
    // The errno value expected from making the folder; the test turns it into text with
    // strerror().
    QTest::addColumn<int>("reason");
    QTest::newRow("parent missing") << "no/such/parent/trip" << ENOENT;
    QTest::newRow("file in its place") << "trip" << EEXIST;
}

void TestWebExport::folderThatCannotBeMadeSaysWhy()
{
    QFETCH(QString, folder);
    QFETCH(int, reason);
    PagesFixture f;
    fillBoard(f);
    const QString p = f.dir.filePath(folder);
    if (reason == EEXIST)
        QVERIFY(writeBytes(p, "a file, not a folder"));
    f.dialogs.clear();
    // Calls the exporter itself, so its return value can be checked along with the message.
    QVERIFY(!f.html->exportIntoNewFolder(p));
    // The page cannot be written because its folder cannot be made: the message says both.
    QCOMPARE(f.dialogs.messages(), QStringList{QString("HTMLファイルを書けません：%1/%2.html\n"
                                                       "フォルダを作れません：%1\n%3")
                                                   .arg(p, QFileInfo(p).fileName(),
                                                        QString::fromLocal8Bit(std::strerror(reason)))});
    // In the ENOENT row no "trip" was ever made and the result is empty; in the EEXIST row the
    // file must be unchanged.
    QCOMPARE(fileBytes(f.dir.filePath("trip")), reason == EEXIST ? QByteArray("a file, not a folder") : "");
    // A failed export leaves no half-made chain of parent folders behind.
    QVERIFY(!QFileInfo::exists(f.dir.filePath("no")));
}

void TestWebExport::overwriteKeepsStaleCopies()
{
    PagesFixture f;
    const QString web = f.dir.path() + "/web";
    QDir().mkpath(web);
    for (int n = 0; n < 8; ++n)
        QVERIFY(writeBytes(web + QString("/%1.jpg").arg(n), "stale"));
    // One long line without breaks, so the count of 21 further down shows that the new page took
    // its place.
    QVERIFY(writeBytes(web + "/page.html", QByteArray(5000, 'x')));
    f.placePicture(2, writePicture(f.dir.path(), "a.bmp", QSize(50, 40)));
    QPointer<WebExportDialog> dialog = openDialog(f);
    f.dialogs.clear();
    // Command2 takes the page file itself and writes beside it, where OKButton takes a folder to
    // make.
    f.dialogs.fileAnswers = {web + "/page.html"};
    click(dialog, "Command2");
    QCOMPARE(f.dialogs.messages(), QStringList{kSaved});
    QCOMPARE(f.html->pageFolder(), web);
    QCOMPARE(fileLines(web + "/page.html").size(), 21);
    QVERIFY(fileBytes(web + "/page.html").contains("src =\"2.jpg\""));
    QVERIFY(fileBytes(web + "/2.jpg").startsWith("\xff\xd8\xff"));
    // Only slot 2 holds a picture, so the other seven files keep their old bytes: the export
    // neither deletes nor rewrites copies for empty slots.
    for (int n : {0, 1, 3, 4, 5, 6, 7})
        QCOMPARE(fileBytes(web + QString("/%1.jpg").arg(n)), QByteArray("stale"));
}

// A plain prefix comparison of paths would take tmp2 for a place inside tmp and could name the
// .bmp copies there.
void TestWebExport::exportBesideTempFolderNamesJpeg()
{
    // The temporary folder is <dir>/tmp; <dir>/tmp2 merely begins with its name.
    PagesFixture f;
    fillBoard(f);
    QDir().mkpath(f.dir.path() + "/tmp2");
    QVERIFY(f.html->exportIntoNewFolder(f.dir.path() + "/tmp2/trip"));
    const QByteArray page = fileBytes(f.dir.path() + "/tmp2/trip/trip.html");
    QVERIFY(page.contains("src =\"0.jpg\""));
    QVERIFY(!page.contains(".bmp"));
    QVERIFY(QFile::exists(f.dir.path() + "/tmp2/trip/0.jpg"));
    // Even inside the temporary folder an export names the copies it writes.
    QVERIFY(f.html->exportIntoNewFolder(f.tempFolder() + "/sub"));
    QVERIFY(fileBytes(f.tempFolder() + "/sub/sub.html").contains("src =\"3.jpg\""));
}

void TestWebExport::conversionFailureIsReported()
{
    PagesFixture f;
    fillBoard(f);
    f.board().setSlotFilePath(6, f.dir.path() + "/gone.bmp"); // a path whose file has gone
    QVERIFY(writeBytes(f.dir.path() + "/notes.txt", "not a picture"));
    f.board().setSlotFilePath(7, f.dir.path() + "/notes.txt");
    QPointer<WebExportDialog> dialog = openDialog(f);
    f.dialogs.clear();
    f.dialogs.fileAnswers = {f.dir.path() + "/trip"};
    // The export carries on past both bad slots: their messages come in slot order, and the
    // success message still follows.
    click(dialog, "OKButton");
    // Each message names the file it is about.
    QCOMPARE(f.dialogs.messages(),
             QStringList({"BMP読み込みエラー（saveJPG）\n" + f.dir.path() + "/gone.bmp",
                          "BMP読み込みエラー（saveJPG）\n" + f.dir.path() + "/notes.txt", kSaved}));
    QVERIFY(QFile::exists(f.dir.path() + "/trip/3.jpg"));
    QVERIFY(!QFile::exists(f.dir.path() + "/trip/6.jpg"));
}

void TestWebExport::cancelWritesNothing()
{
    PagesFixture f;
    fillBoard(f);
    QPointer<WebExportDialog> dialog = openDialog(f);
    f.dialogs.clear();
    // An answer is queued although none should be used: if Cancel did start an export, it would
    // have a folder to write and the last check would catch it.
    f.dialogs.fileAnswers = {f.dir.path() + "/trip"};
    click(dialog, "CancelButton");
    QVERIFY(dialog.isNull());
    QVERIFY(f.dialogs.shown.isEmpty());
    QVERIFY(!QFile::exists(f.dir.path() + "/trip"));
}

QTEST_MAIN(TestWebExport)
#include "tst_webexport.moc"
