// The board page writer and reader, on real files.
#include "pagestestutils.h"

#include "board/boardmodel.h"
#include "pages/boardpage.h"
#include "imaging/picturefile.h"
#include "platform/regularfile.h"
#include "platform/textfile.h"

#include <QDir>
#include <QTest>

#include <sys/stat.h>

using namespace testutils;

namespace {

// Checks the board page in both directions: boards are written out and the bytes compared with a
// page spelled out here, then pages are written by hand and read into a board. Tests that need a
// board build their own PagesFixture, fill slots, call writePreview, exportIntoNewFolder or
// readPage, and then look at the file, the slots and the messages the dialogs recorded. Two tests
// call the line splitter directly. The bytes below are split into short literals because a hex
// escape would swallow a following letter such as F.
const QByteArray kLine1 =
    "<head> <META NAME=\"Description\" CONTENT=\""
    "\x83"
    "\x94"
    "\x83"
    "F\x83"
    "\x8b"
    "\x83"
    "_\x83"
    "\x8d"
    "\x91"
    "\xce"
    "\x89"
    "\x9e"
    "\x82"
    "\xcc"
    "HTML\x83"
    "y\x81"
    "[\x83"
    "W"
    "\"><meta http-equiv=\"Content-Type\" content=\"text/html;charset=Shift_JIS\"> <meta "
    "name=\"GENERATOR\" content=\"verdalo2\"><title>";
const QByteArray kSpace = "\x81\x40"; // U+3000 in code page 932

// Builds the page expected for a board with nothing in it. Its 21 lines are three of heading, four
// for each of the four table rows, and two closing ones, each ended by CR LF.
QByteArray emptyBoardPage()
{
    // The title is empty, so the line break follows directly on the title tag that ends kLine1.
    QByteArray page = kLine1 +
                      "\r\n</title></head> <BODY>\r\n"
                      "<TABLE style=\"BORDER-COLLAPSE: collapse\" cellSpacing=4 cellPadding=4 border=0 "
                      "width=\"600\">\r\n";
    for (int k = 0; k < 4; ++k) {
        // Row k holds slots 2k and 2k+1, so the last row, k = 3, holds slots 6 and 7. The two
        // cells differ in their markup: only the right one has a width and closes the row.
        const QByteArray l = QByteArray::number(2 * k), r = QByteArray::number(2 * k + 1);
        page += " <TR> <TD height=190> <P align=center>\r\n";
        page += "<p align=left><!area" + l + "><!" + l + "></p></P>" + kSpace + "</TD>\r\n";
        page += " <TD width=300 height=190><P align=center>\r\n";
        page += "<p align=left><!area" + r + "><!" + r + "></p></P>" + kSpace + "</TD></TR>\r\n";
    }
    return page + "</TABLE>\r\n</BODY></html>\r\n";
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// fills the table for its namesake, which then runs once for each row.
class TestBoardPage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void emptyBoardIsTwentyOneLines();
    void exampleLines();
    void cellsFollowPathsNotVisibility();
    void titleLine();
    void replacesExistingPage();
    void readsCells_data();
    void readsCells();
    void refusesPageWithoutMarker();
    void unreadablePageIsReported();
    void pageThatIsNotAFileIsRefused_data();
    void pageThatIsNotAFileIsRefused();
    void pageBeyondBoundIsRefused();
    void linesFromBytesAsFromText_data();
    void linesFromBytesAsFromText();
    void pageOfTooManyLinesIsRefused();
    void pagePictureThatIsAFifoIsRefused();
    void readsJpegPageOutsideTempFolder();
    void missingPictureIsReportedAndReadGoesOn();
    void roundTripOfFullBoard();
    void previewPageReadsBack();
};

// Compares whole files, so a change to a single space or line ending in the writer fails here.
void TestBoardPage::emptyBoardIsTwentyOneLines()
{
    PagesFixture f;
    QVERIFY(f.html->writePreview());
    QCOMPARE(fileBytes(f.tempFolder() + "/Print8.html"), emptyBoardPage());
}

// Pins one picture cell and one text cell, byte for byte. fileLines splits at LF only, so each
// expected line still ends in CR.
void TestBoardPage::exampleLines()
{
    PagesFixture f;
    f.placePicture(0, writePicture(f.dir.path(), "a.bmp", QSize(40, 30)));
    f.setText(1, "ab\r\ncd");
    QVERIFY(f.html->writePreview());
    const QList<QByteArray> lines = fileLines(f.tempFolder() + "/Print8.html");
    QCOMPARE(lines.size(), 21);
    QCOMPARE(lines[3], QByteArray(" <TR> <TD height=190> <P align=center>\r"));
    // The picture is named after its slot, 0.bmp, not after the file that was placed, a.bmp. A
    // picture cell also has no left-aligned paragraph around it, unlike the text cell two lines
    // on.
    QCOMPARE(lines[4], "<!area0><IMG height=190 src =\"0.bmp\"> <!0></P>" + kSpace + "</TD>\r");
    QCOMPARE(lines[5], QByteArray(" <TD width=300 height=190><P align=center>\r"));
    // The CR LF inside the text becomes a BR tag, so the cell stays on one line of the file.
    QCOMPARE(lines[6], "<p align=left><!area1>ab<BR>cd<!1></p></P>" + kSpace + "</TD></TR>\r");
}

// What a cell holds depends on the slot's file path first and its text second; whether the text
// box is shown plays no part.
void TestBoardPage::cellsFollowPathsNotVisibility()
{
    PagesFixture f;
    f.placePicture(2, writePicture(f.dir.path(), "a.jpg", QSize(40, 30)));
    f.board().setSlotText(2, "under the picture"); // a picture slot never writes its text
    f.board().setSlotText(3, "hidden");            // written although its box is hidden
    f.setText(4, "lone\nLF");
    // Confirms that setting the text did not also show the box, without which the check on slot 3
    // would prove nothing.
    QVERIFY(!f.board().slot(3).textShown);
    QVERIFY(f.html->writePreview());
    const QByteArray page = fileBytes(f.tempFolder() + "/Print8.html");
    QVERIFY(!page.contains("under the picture"));
    // The source was a .jpg file, yet the preview page names it 2.bmp.
    QVERIFY(page.contains("<!area2><IMG height=190 src =\"2.bmp\"> <!2>"));
    QVERIFY(page.contains("<p align=left><!area3>hidden<!3></p>"));
    // The lone LF splits the cell over two lines of the file.
    QVERIFY(page.contains("<p align=left><!area4>lone\nLF<!4></p>"));
    // Counts CR LF pairs only, so the lone LF in slot 4 adds nothing and the total stays that of
    // an empty board.
    QCOMPARE(page.count("\r\n"), 21);
}

// The second argument comes first in the title, between brackets, followed by seven wide spaces
// and then the first argument. All of it stays on line one, with the closing tag on the next.
void TestBoardPage::titleLine()
{
    PagesFixture f;
    f.html->setPageTitle("X", "Y");
    QVERIFY(f.html->writePreview());
    const QList<QByteArray> lines = fileLines(f.tempFolder() + "/Print8.html");
    const QByteArray expected = kLine1 + "\x81\x75Y\x81\x76" + kSpace.repeated(7) + "X\r";
    QCOMPARE(lines.first(), expected);
}

void TestBoardPage::replacesExistingPage()
{
    PagesFixture f;
    const QString path = f.tempFolder() + "/Print8.html";
    // The old file is far longer than the new page, so any tail left from it would show up in the
    // comparison.
    QVERIFY(writeBytes(path, QByteArray(20000, 'z')));
    QVERIFY(f.html->writePreview());
    QCOMPARE(fileBytes(path), emptyBoardPage());
}

// Each row gives the lines of a page, the slot to look at, and what that slot must hold
// afterwards. Rows expecting "old" describe cells the reader passes over without a message.
void TestBoardPage::readsCells_data()
{
    QTest::addColumn<QStringList>("page");
    QTest::addColumn<int>("slot");
    QTest::addColumn<QString>("text"); // expected text; "old" = untouched
    QTest::addColumn<bool>("shown");

    // The marker may stand anywhere in the page, here in a comment after the cell it vouches for.
    QTest::newRow("marker in a comment")
        << QStringList{"<p align=left><!area3>hello<!3></p>", "<!-- verdalo2 -->"} << 3 << "hello" << true;
    QTest::newRow("line breaks") << QStringList{"verdalo2", "<!area1>ab<BR>cd<BR><!1>"} << 1 << "ab\r\ncd\r\n"
                                 << true;
    QTest::newRow("empty content leaves the slot")
        << QStringList{"verdalo2", "<!area2><!2>"} << 2 << "old" << false;
    // The first line is exactly 12 characters, 8 for the start marker and 4 for the end marker. It
    // still counts as the slot's cell, so the later one with text is ignored.
    QTest::newRow("12-character line")
        << QStringList{"verdalo2", "<!area2><!2>", "<!area2>late<!2>"} << 2 << "old" << false;
    // The line with the start marker has only 10 characters and is passed over, although its end
    // marker follows. Compare the last row, where an 18-character first line does continue onto
    // the next.
    QTest::newRow("short line") << QStringList{"verdalo2", "<!area2>ab", "<!2>"} << 2 << "old" << false;
    QTest::newRow("first of two start markers")
        << QStringList{"verdalo2", "<!area4>first<!4>", "<!area4>second<!4>"} << 4 << "first" << true;
    // The tag's opening characters anywhere in the content are enough to keep it from being taken
    // as text.
    QTest::newRow("<IMG inside a text")
        << QStringList{"verdalo2", "<!area5>see <IMG here<!5>"} << 5 << "old" << false;
    QTest::newRow("cut at the end marker")
        << QStringList{"verdalo2", "<!area6>ab<!6>cd<!6>"} << 6 << "ab" << true;
    // Only BR tags are turned into something else; other tags and entities reach the slot as they
    // stand.
    QTest::newRow("markup kept") << QStringList{"verdalo2", "x<!area7><b>&amp;\"q\"<!7>y"} << 7
                                 << "<b>&amp;\"q\"" << true;
    QTest::newRow("no end marker") << QStringList{"verdalo2", "<!area0>never ends", "more"} << 0 << "old"
                                   << false;
    // The break between two lines of the file comes back as CR LF inside the text.
    QTest::newRow("cell over two lines")
        << QStringList{"verdalo2", "<!area0>first line", "two<!0>"} << 0 << "first line\r\ntwo" << true;
}

void TestBoardPage::readsCells()
{
    QFETCH(QStringList, page);
    QFETCH(int, slot);
    QFETCH(QString, text);
    QFETCH(bool, shown);
    PagesFixture f;
    // The earlier text tells a slot left alone from one that was emptied.
    f.board().setSlotText(slot, "old");
    const QString path = f.dir.path() + "/page.html";
    QVERIFY(platform::textfile::writeLines(path, page));
    f.html->readPage(path);
    QCOMPARE(f.dialogs.messages(), QStringList());
    QCOMPARE(f.board().slot(slot).text, text);
    QCOMPARE(f.board().slot(slot).textShown, shown);
    QCOMPARE(f.board().slot(slot).textEnabled, shown);
}

// Goes through the menu item and the file dialog instead of calling readPage, so the connection
// between them is tested as well.
void TestBoardPage::refusesPageWithoutMarker()
{
    PagesFixture f;
    f.board().setSlotText(0, "old");
    const QString path = f.dir.path() + "/page.html";
    // The marker is matched by case: neither of these spellings will do. The cell for slot 0 is
    // well formed, so only the missing marker can keep its text out.
    QVERIFY(platform::textfile::writeLines(path, {"VERDALO2 Verdalo2", "<!area0>new<!0>"}));
    f.window->control<QAction>("mn_ReadHTML"); // the menu item opens the same reader
    f.dialogs.fileAnswers = {path};
    f.window->control<QAction>("mn_ReadHTML")->trigger();
    QCOMPARE(f.dialogs.shown.first().kind, QString("open"));
    QCOMPARE(f.dialogs.shown.first().filter, QString("HTMLファイル (*.html)"));
    QCOMPARE(f.dialogs.messages(), QStringList{"このファイルは「ヴェルダロ」で、開くことができません。"});
    QCOMPARE(f.board().slot(0).text, QString("old"));
}

void TestBoardPage::unreadablePageIsReported()
{
    PagesFixture f;
    f.html->readPage(f.dir.path() + "/missing.html");
    QCOMPARE(f.dialogs.messages().size(), 1);
    QVERIFY(f.dialogs.messages().first().contains("missing.html"));
}

// Opening a FIFO for reading can block until a writer appears, and /dev/zero never reaches an end,
// so a reader that simply opened either could hang.
void TestBoardPage::pageThatIsNotAFileIsRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("link to /dev/zero") << "zero";
}

void TestBoardPage::pageThatIsNotAFileIsRefused()
{
    QFETCH(QString, kind);
    PagesFixture f;
    const QString page = f.dir.path() + "/p.html";
    if (kind == "fifo")
        QCOMPARE(mkfifo(QFile::encodeName(page).constData(), 0600), 0);
    else
        QVERIFY(QFile::link("/dev/zero", page));
    // The call has to return by itself: nothing ever writes to the FIFO.
    f.html->readPage(page);
    QCOMPARE(f.dialogs.messages().size(), 1);
    QVERIFY2(f.dialogs.messages().first().contains(platform::regularfile::notRegularRefusal(page)),
             qPrintable(f.dialogs.messages().first()));
}

void TestBoardPage::pageBeyondBoundIsRefused()
{
    PagesFixture f;
    const QString page = f.dir.path() + "/p.html";
    {
        // One line past the bound, written as a sparse file: its size is all that counts.
        QFile file(page);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The marker comes first so that its absence cannot be the reason for the refusal.
        QVERIFY(file.write("verdalo2\r\n") > 0);
        QVERIFY(file.resize(boardpage::kMaxPageBytes + 1));
    }
    f.board().setSlotText(0, "old");
    f.dialogs.clear();
    f.html->readPage(page);
    QCOMPARE(f.dialogs.messages().size(), 1);
    QVERIFY2(f.dialogs.messages().first().contains(
                 platform::regularfile::tooLargeRefusal(page, boardpage::kMaxPageBytes)),
             qPrintable(f.dialogs.messages().first()));
    QCOMPARE(f.board().slot(0).text, QString("old"));
}

// Rows on which splitting the bytes and decoding afterwards could differ from decoding first and
// splitting the result.
void TestBoardPage::linesFromBytesAsFromText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("CR LF lines") << QByteArray("verdalo2\r\n<!area1>a<!1>\r\n");
    QTest::newRow("last line without a break") << QByteArray("a\r\nb");
    // LF followed by CR is the reverse of a CR LF pair and must not be joined into one break.
    QTest::newRow("CR alone and LF alone") << QByteArray("a\rb\nc\n\rd");
    // In code page 932 the second byte of a character is 0x40 or higher, so a CR or LF byte is
    // never half of one.
    QTest::newRow("Japanese") << QByteArray("\x83\x94\x83\x46\x83\x8b\r\n\x87\x40\n");
    QTest::newRow("character references") << QByteArray("&#128512;x\r\n&amp;\r\n");
    // A reference contains no break byte, so a splitter that looks only at bytes would not notice
    // a break that decoding brings in.
    QTest::newRow("a reference to a line break") << QByteArray("a&#13;&#10;b\r\nc&#10;\r\nd");
    QTest::newRow("break bytes only") << QByteArray("\r\n\r\r\n\n");
}

// splitEncodedLines must give the same lines and the same breaks as splitLines does on the decoded
// text. The breaks are compared too, since a lone LF and a CR LF have to stay distinct.
void TestBoardPage::linesFromBytesAsFromText()
{
    QFETCH(QByteArray, bytes);
    const boardpage::Lines whole = boardpage::splitLines(platform::cp932::decode(bytes));
    const std::optional<boardpage::Lines> split =
        boardpage::splitEncodedLines(bytes, platform::cp932::decode);
    QVERIFY(split);
    QCOMPARE(split->lines, whole.lines);
    QCOMPARE(split->breaks, whole.breaks);
}

// The bound is inclusive: kMaxPageLines breaks are accepted and one more is refused.
void TestBoardPage::pageOfTooManyLinesIsRefused()
{
    QVERIFY(
        boardpage::splitEncodedLines(QByteArray(boardpage::kMaxPageLines, '\n'), platform::cp932::decode));
    QVERIFY(!boardpage::splitEncodedLines(QByteArray(boardpage::kMaxPageLines + 1, '\n'),
                                          platform::cp932::decode));
    PagesFixture f;
    const QString page = f.dir.path() + "/p.html";
    // The marker line has a break of its own, which puts the page exactly one over the bound.
    QVERIFY(writeBytes(page, "verdalo2\r\n" + QByteArray(boardpage::kMaxPageLines, '\n')));
    f.html->readPage(page);
    QCOMPARE(f.dialogs.messages().size(), 1);
    QVERIFY2(
        f.dialogs.messages().first().contains(QStringLiteral("「%1」は行が多すぎて読めません").arg(page)),
        qPrintable(f.dialogs.messages().first()));
}

// A bad picture costs only its own slot: one message names the file, slot 0 stays without a path,
// and slot 5 is still read.
void TestBoardPage::pagePictureThatIsAFifoIsRefused()
{
    PagesFixture f;
    const QString folder = f.dir.path() + "/web";
    QDir().mkpath(folder);
    QCOMPARE(mkfifo(QFile::encodeName(folder + "/0.jpg").constData(), 0600), 0);
    writePicture(folder, "5.jpg", QSize(64, 48));
    QVERIFY(platform::textfile::writeLines(folder + "/p.html",
                                           {"verdalo2", "<!area0><IMG height=190 src =\"0.jpg\"> <!0>",
                                            "<!area5><IMG height=190 src =\"5.jpg\"> <!5>"}));
    f.html->readPage(folder + "/p.html");
    QCOMPARE(f.dialogs.messages().size(), 1);
    QVERIFY2(
        f.dialogs.messages().first().contains(platform::regularfile::notRegularRefusal(folder + "/0.jpg")),
        qPrintable(f.dialogs.messages().first()));
    QVERIFY(f.board().slotFilePaths()[0].isEmpty());
    QVERIFY(f.board().slot(5).hasPicture());
}

void TestBoardPage::readsJpegPageOutsideTempFolder()
{
    PagesFixture f;
    const QString folder = f.dir.path() + "/web";
    QDir().mkpath(folder);
    writePicture(folder, "1.jpg", QSize(300, 200));
    writePicture(folder, "4.jpg", QSize(200, 300), QColor(20, 20, 220));
    // No photo.jpg exists in the folder, yet no message is expected: the picture is found by slot
    // number, as 1.jpg, and not by the name in the tag.
    QVERIFY(platform::textfile::writeLines(folder + "/p.html",
                                           {"verdalo2", "<!area1><IMG height=190 src =\"photo.jpg\"> <!1>",
                                            "<!area4><IMG height=190 src =\"4.jpg\"> <!4>",
                                            "<p align=left><!area6>text<!6></p>"}));
    f.html->readPage(folder + "/p.html");
    QCOMPARE(f.dialogs.messages(), QStringList());
    QCOMPARE(f.html->pageFolder(), folder);
    for (int n : {1, 4}) {
        // The slot points at its copy in the temp folder, not at the file beside the page.
        QCOMPARE(f.board().slotFilePaths()[n], f.board().tempCopyPath(n));
        QVERIFY(f.board().slot(n).hasPicture());
        const imaging::PictureLoad copy = imaging::loadPicture(f.board().tempCopyPath(n));
        QVERIFY(copy.ok());
        QVERIFY(imageDifference(copy.image, imaging::loadPicture(folder + QString("/%1.jpg").arg(n)).image) <
                2);
    }
    // The 200 x 300 source is enlarged four times: 300 becomes 1200 and 200 becomes 800.
    QCOMPARE(f.board().slot(4).width, 800); // fitted: 1200 high, proportions kept
    QCOMPARE(f.board().slot(4).height, 1200);
    // The frame ends on the last slot that received a picture, not on the text slot.
    QCOMPARE(int(f.board().activeSlot()), 4);
    QCOMPARE(f.board().frameSlot(), 4);
    QVERIFY(f.board().frameShown());
}

void TestBoardPage::missingPictureIsReportedAndReadGoesOn()
{
    PagesFixture f;
    const QString folder = f.dir.path() + "/web";
    QDir().mkpath(folder);
    writePicture(folder, "5.jpg", QSize(64, 48));
    QVERIFY(platform::textfile::writeLines(folder + "/p.html",
                                           {"verdalo2", "<!area2><IMG height=190 src =\"2.jpg\"> <!2>",
                                            "<!area5><IMG height=190 src =\"5.jpg\"> <!5>"}));
    f.html->readPage(folder + "/p.html");
    QCOMPARE(f.dialogs.messages().size(), 1);
    QVERIFY(f.dialogs.messages().first().contains(folder + "/2.jpg"));
    QVERIFY(f.board().slotFilePaths()[2].isEmpty());
    QVERIFY(f.board().slot(5).hasPicture());
    QCOMPARE(int(f.board().activeSlot()), 5);
}

void TestBoardPage::roundTripOfFullBoard()
{
    // Slots 0, 3 and 5 are blank here because they get pictures; slot 7 stays empty altogether.
    // The others hold mixed line breaks, characters code page 932 lacks, and markup, and must come
    // back unchanged.
    const QStringList texts = {"",           "ab\r\ncd", "lone\nLF and lone\rCR", "",
                               "😀𠮷 ①～ 髙", "",         "<b>&amp;\"q\"</b>\r\n", ""};
    PagesFixture f;
    f.placePicture(0, writePicture(f.dir.path(), "p0.bmp", QSize(120, 90)));
    f.placePicture(3, writePicture(f.dir.path(), "p3.jpg", QSize(90, 120), QColor(30, 200, 30)));
    f.placePicture(5, writePicture(f.dir.path(), "p5.jpg", QSize(100, 100), QColor(30, 30, 200)));
    for (int n = 0; n < 8; ++n)
        if (!texts[n].isEmpty())
            f.setText(n, texts[n]);
    const QString web = f.dir.path() + "/web/trip";
    // Only the parent is created; the export makes the trip folder itself and names the page after
    // it.
    QDir().mkpath(f.dir.path() + "/web");
    QVERIFY(f.html->exportIntoNewFolder(web));

    // A second fixture has its own board, so whatever it shows came from the exported files.
    PagesFixture g;
    g.board().setSlotText(7, "kept");
    g.html->readPage(web + "/trip.html");
    QCOMPARE(g.dialogs.messages(), QStringList());
    for (int n = 0; n < 8; ++n) {
        if (n == 0 || n == 3 || n == 5) {
            QVERIFY(g.board().slot(n).hasPicture());
            QCOMPARE(g.board().slot(n).width, f.board().slot(n).width);
            QCOMPARE(g.board().slot(n).height, f.board().slot(n).height);
            // The limit is looser than in the preview test because exported pictures are JPEG
            // files, which lose some detail.
            QVERIFY(imageDifference(g.board().slot(n).picture, f.board().slot(n).picture) < 8);
        } else if (n == 7) {
            // An empty cell does not clear the slot, so the text set before reading survives.
            QCOMPARE(g.board().slot(n).text, QString("kept"));
        } else {
            QCOMPARE(g.board().slot(n).text, texts[n]);
            QVERIFY(g.board().slot(n).textShown);
        }
    }
}

void TestBoardPage::previewPageReadsBack()
{
    PagesFixture f;
    f.placePicture(6, writePicture(f.dir.path(), "p6.jpg", QSize(80, 60)));
    // Slot 1 is filled after slot 6, yet reading must leave slot 6 active, as the highest slot
    // with a picture.
    f.placePicture(1, writePicture(f.dir.path(), "p.bmp", QSize(60, 80)));
    f.setText(2, "two");
    const QImage before = f.board().slot(6).picture;
    QVERIFY(f.html->writePreview());
    // Emptied so that the checks below can only pass on what the page brings back.
    f.board().clearAllSlots();
    f.html->readPage(f.html->previewPath());
    QCOMPARE(f.dialogs.messages(), QStringList());
    QVERIFY(f.board().slot(1).hasPicture());
    QVERIFY(imageDifference(f.board().slot(6).picture, before) < 2);
    QCOMPARE(f.board().slot(2).text, QString("two"));
    QCOMPARE(int(f.board().activeSlot()), 6);
}

QTEST_MAIN(TestBoardPage)
#include "tst_boardpage.moc"
