// The command line: its options and errors, and files from a file manager's "open with"
// filling the board as a drop on slot 0 does.
#include "app/commandline.h"
#include "app/launchfiles.h"
#include "pages/boardpages.h"
#include "app/wiring.h"
#include "pages/pages.h"
#include "testutils.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <sys/stat.h>

using launch::ParseResult;
using testutils::BoardFixture;

// Lets the parse table carry the expected action in a column of its own.
Q_DECLARE_METATYPE(ParseResult::Action)

class TestCommandLine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Must come before any fixture is built, so that boards in these tests use test locations and
    // not the user's folders.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void parse_data();
    void parse();
    void printValues_data();
    void printValues();
    void filePaths();
    void programRejectsBadCommandLines_data();
    void programRejectsBadCommandLines();
    void programHelp();

    void filesFillSlotsFromSlotZero();
    void missingFilesAreNamedAndLeftOut();
    void fileProblems_data();
    void fileProblems();
    void moreFilesThanSlots();
    void movieOpensThePlayer_data();
    void movieOpensThePlayer();
    void boardPageOpensAsRead();
};

void TestCommandLine::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<ParseResult::Action>("action");
    // It is empty for rows that must not fail. Failing rows give only the telling part, such as
    // the bad value in its brackets, so the rest of the wording may change.
    QTest::addColumn<QString>("error"); // a part of the message

    using A = ParseResult::Action;
    QTest::newRow("no arguments") << QStringList{} << A::Run << QString();
    QTest::newRow("files") << QStringList{"a.jpg", "b.gif"} << A::Run << QString();
    QTest::newRow("help") << QStringList{"--help"} << A::Help << QString();
    QTest::newRow("short help") << QStringList{"-h"} << A::Help << QString();
    QTest::newRow("version") << QStringList{"--version"} << A::Version << QString();
    QTest::newRow("restore alone") << QStringList{"--restore"} << A::Run << QString();
    // The file name after it is valid, but one unknown option is enough to refuse the whole line.
    QTest::newRow("unknown long") << QStringList{"--colour", "a.jpg"} << A::Fail << QString("--colour");
    QTest::newRow("unknown short") << QStringList{"-x"} << A::Fail << QString("-x");
    QTest::newRow("print without layout") << QStringList{"--print"} << A::Fail << QString("値がありません");
    // Being a number is not enough: 3 names no layout, while the tables here accept 1, 4, 8 and 9.
    QTest::newRow("layout 3") << QStringList{"--print", "3"} << A::Fail << QString("「3」");
    QTest::newRow("layout word") << QStringList{"--print", "eight"} << A::Fail << QString("「eight」");
    // The three targets --printer, --pdf and --preview exclude each other. This row and the two
    // below cover each pair.
    QTest::newRow("printer and pdf") << QStringList{"--print", "8", "--printer", "P", "--pdf", "o.pdf"}
                                     << A::Fail << QString("同時に");
    QTest::newRow("preview and pdf") << QStringList{"--print", "8", "--preview", "p.png", "--pdf", "o.pdf"}
                                     << A::Fail << QString("--preview と --pdf は同時に");
    QTest::newRow("preview and printer")
        << QStringList{"--print", "8", "--preview", "p.png", "--printer", "P"} << A::Fail
        << QString("--preview と --printer は同時に");
    QTest::newRow("preview without print")
        << QStringList{"--preview", "p.png"} << A::Fail << QString("--preview は --print");
    QTest::newRow("empty preview") << QStringList{"--print", "8", "--preview", ""} << A::Fail
                                   << QString("名前がありません");
    // Options that shape a print run are refused without --print rather than ignored; --zoom below
    // is treated the same.
    QTest::newRow("pdf without print")
        << QStringList{"--pdf", "o.pdf"} << A::Fail << QString("--pdf は --print");
    QTest::newRow("zoom without print") << QStringList{"--zoom", "90"} << A::Fail << QString("--zoom は");
    QTest::newRow("zoom fraction") << QStringList{"--print", "8", "--zoom", "12.5"} << A::Fail
                                   << QString("整数");
    // 40000 is a whole number but above 32767, the largest signed 16-bit value, so the parser
    // gives the same error as for 12.5. Compare 500 in printValues_data, which it accepts.
    QTest::newRow("zoom beyond 16 bits")
        << QStringList{"--print", "8", "--zoom", "40000"} << A::Fail << QString("整数");
    QTest::newRow("paper A3") << QStringList{"--print", "8", "--paper", "A3"} << A::Fail << QString("「A3」");
    QTest::newRow("orientation") << QStringList{"--print", "8", "--orientation", "縦"} << A::Fail
                                 << QString("portrait か landscape");
    QTest::newRow("empty printer") << QStringList{"--print", "8", "--printer", ""} << A::Fail
                                   << QString("名前がありません");
    // A restored board and files from the command line would both fill the slots, so they cannot
    // be combined. With --restore alone, as in a row above, the line is accepted.
    QTest::newRow("restore and files")
        << QStringList{"--print", "8", "--restore", "a.jpg"} << A::Fail << QString("--restore");
    // After a bare -- everything is a file name. Read as an option, this --print would fail for
    // want of a value.
    QTest::newRow("file after --") << QStringList{"--", "--print"} << A::Run << QString();
}

void TestCommandLine::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(ParseResult::Action, action);
    QFETCH(QString, error);
    // The first entry is the program name, as in a real argument list. The second argument is the
    // folder that relative paths start from; no row here depends on which folder it is.
    const ParseResult result =
        launch::parseCommandLine(QStringList{QStringLiteral("verdalo")} + arguments, QDir::tempPath());
    QCOMPARE(result.action, action);
    // A result carries an error text exactly when its action is Fail; help and version must leave
    // it empty as well.
    if (action == ParseResult::Action::Fail)
        QVERIFY2(result.error.contains(error), qPrintable(result.error));
    else
        QVERIFY(result.error.isEmpty());
}

void TestCommandLine::printValues_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("layout");
    QTest::addColumn<int>("zoom"); // -1: not given
    QTest::addColumn<int>("paper");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<bool>("restore");

    QTest::newRow("layout only") << QStringList{"--print", "9"} << 9 << -1 << -1 << -1 << false;
    // Covers the joined form --print=1 beside values given as separate arguments. B4 becomes 12
    // and portrait becomes 1.
    QTest::newRow("all options") << QStringList{"--print=1", "--zoom",        "150",      "--paper",
                                                "B4",        "--orientation", "portrait", "--restore"}
                                 << 1 << 150 << 12 << 1 << true;
    // The paper name is matched without regard to case: a4 gives 9. Landscape gives 2.
    QTest::newRow("lower-case paper, landscape")
        << QStringList{"--print", "4", "--paper", "a4", "--orientation", "landscape"} << 4 << -1 << 9 << 2
        << false;
    // The parser checks only that the zoom is a whole number that fits, so 500 passes through
    // unchanged.
    QTest::newRow("zoom out of the run's range is the run's to refuse")
        << QStringList{"--print", "8", "--zoom", "500"} << 8 << 500 << -1 << -1 << false;
}

void TestCommandLine::printValues()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, layout);
    QFETCH(int, zoom);
    QFETCH(int, paper);
    QFETCH(int, orientation);
    QFETCH(bool, restore);
    const ParseResult result =
        launch::parseCommandLine(QStringList{QStringLiteral("verdalo")} + arguments, QDir::tempPath());
    QCOMPARE(result.action, ParseResult::Action::Run);
    // A reference into `result`, which must stay alive while the checks below use it.
    const launch::LaunchOptions &o = result.options;
    QVERIFY(o.print);
    QCOMPARE(o.layout, layout);
    // An option that was not given is an empty optional, distinct from any number the user typed.
    // -1 stands for it because the table's columns are plain int.
    QCOMPARE(o.zoom.value_or(-1), zoom);
    QCOMPARE(o.paperSize.value_or(-1), paper);
    QCOMPARE(o.orientation.value_or(-1), orientation);
    QCOMPARE(o.restore, restore);
}

void TestCommandLine::filePaths()
{
    // Relative names start from the given working folder and are tidied: ../other/a b.gif becomes
    // /home/user/other/a b.gif, and /abs/./x.bmp loses its dot. A file URL is turned into a local
    // path with its percent codes decoded as UTF-8. None of these files has to exist.
    const ParseResult result = launch::parseCommandLine(
        {"verdalo", "--print", "8", "--pdf", "out/page.pdf", "photo.jpg", "../other/a b.gif",
         "file:///srv/pictures/%E5%86%99%E7%9C%9F.jpg", "/abs/./x.bmp"},
        "/home/user/work");
    QCOMPARE(result.action, ParseResult::Action::Run);
    QCOMPARE(result.options.pdf, QStringLiteral("/home/user/work/out/page.pdf"));
    // Needs a parse of its own, because --preview and --pdf may not stand on the same line.
    QCOMPARE(
        launch::parseCommandLine({"verdalo", "--print", "4", "--preview", "../page 1.png"}, "/home/user/work")
            .options.preview,
        QStringLiteral("/home/user/page 1.png"));
    QCOMPARE(result.options.files, (QStringList{"/home/user/work/photo.jpg", "/home/user/other/a b.gif",
                                                QStringLiteral("/srv/pictures/写真.jpg"), "/abs/x.bmp"}));
}

namespace {

using Run = testutils::ProgramRun;

// Starts the real program as a separate process, so exit code and both output streams are tested
// as a shell would see them. It inherits the environment of the test.
Run runProgram(const QStringList &arguments)
{
    return testutils::runVerdalo(arguments, QProcessEnvironment::systemEnvironment(), {}, 60000);
}

} // namespace

void TestCommandLine::programRejectsBadCommandLines_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("why");
    // The three rows stand for the three kinds of error: an unknown option, a value out of the
    // list, and an option that lacks the one it depends on.
    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << QString("「--frobnicate」");
    QTest::newRow("bad layout") << QStringList{"--print", "5", "--pdf", "x.pdf"} << QString("「5」");
    QTest::newRow("print option alone") << QStringList{"--paper", "B4"} << QString("--paper は --print");
}

void TestCommandLine::programRejectsBadCommandLines()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, why);
    const Run run = runProgram(arguments);
    // A fixed code lets a calling script tell a wrong command line from other failures.
    QCOMPARE(run.exitCode, launch::kUsageExitCode);
    QVERIFY2(run.err.contains(why), qPrintable(run.err));
    QVERIFY2(run.err.contains(QStringLiteral("使い方: verdalo")), qPrintable(run.err));
    // Short: a usage text, not the whole help.
    QVERIFY(run.err.count(QLatin1Char('\n')) <= 6);
    // Errors go to the error stream alone, so a script that reads the output gets nothing it could
    // take for a result.
    QVERIFY(run.out.isEmpty());
}

void TestCommandLine::programHelp()
{
    const Run help = runProgram({QStringLiteral("--help")});
    QCOMPARE(help.exitCode, 0);
    // The option is also the failure message, so a failed run names the one missing from the help
    // text.
    for (const char *option :
         {"--print", "--printer", "--pdf", "--preview", "--zoom", "--paper", "--orientation", "--restore"})
        QVERIFY2(help.out.contains(QLatin1String(option)), option);
    const Run version = runProgram({QStringLiteral("--version")});
    QCOMPARE(version.exitCode, 0);
    QVERIFY(version.out.startsWith(QStringLiteral("verdalo ")));
}

void TestCommandLine::filesFillSlotsFromSlotZero()
{
    BoardFixture f;
    QTemporaryDir pictures;
    // Three kinds of file in a known order: a JPEG, a BMP and a PNG. The board takes the first two
    // as pictures and treats the PNG differently, as checked below.
    const QStringList files{testutils::writePicture(pictures.path(), "first.jpg", {400, 300}, Qt::red),
                            testutils::writePicture(pictures.path(), "second.bmp", {300, 300}, Qt::green),
                            testutils::writePicture(pictures.path(), "third.png", {200, 100}, Qt::blue)};
    // Slot 5 is active beforehand to show that filling starts at slot 0 and not at the active
    // slot.
    f.board().setActiveSlot(5);
    // There is no page reader, and none is needed, as no HTML page is among the files.
    launch::openFiles(*f.window, nullptr, files);

    QVERIFY2(f.dialogs.messages().isEmpty(), qPrintable(f.dialogs.messages().join('|')));
    for (int n : {0, 1}) {
        // The slot refers to the board's temporary copy, not to the file the user named.
        QCOMPARE(f.board().slotFilePaths()[size_t(n)], f.board().tempCopyPath(n));
        QVERIFY(QFileInfo::exists(f.board().tempCopyPath(n)));
        QVERIFY(f.board().slot(n).hasPicture());
    }
    // The sizes fit a frame of 1600 by 1200 with the proportions kept: 400 by 300 grows four times
    // to 1600 by 1200, and 300 by 300 also grows four times, to 1200 wide, because its height
    // reaches the limit first.
    QCOMPARE(f.board().slot(0).width, 1600);
    QCOMPARE(f.board().slot(0).height, 1200);
    QCOMPARE(f.board().slot(1).width, 1200);
    // The PNG: its lower-cased path, no picture, and the kind message in the text box.
    QCOMPARE(f.board().slotFilePaths()[2].compare(files[2], Qt::CaseInsensitive), 0);
    QVERIFY(!f.board().slot(2).hasPicture());
    QCOMPARE(f.board().slot(2).text, SlotPlacement::hiddenPictureMessage(QStringLiteral("third.png")));
    // The files are not repeated or spread out: the slots after the third stay empty.
    for (int n = 3; n < BoardModel::kSlotCount; ++n)
        QVERIFY(f.board().slotFilePaths()[size_t(n)].isEmpty());
}

void TestCommandLine::missingFilesAreNamedAndLeftOut()
{
    BoardFixture f;
    QTemporaryDir pictures;
    const QString gone = pictures.filePath(QStringLiteral("gone.jpg"));
    const QString folder = pictures.filePath(QStringLiteral("folder.jpg"));
    // A folder named like a picture, so the check cannot rest on the file extension.
    QVERIFY(QDir().mkpath(folder));
    const QString kept = testutils::writePicture(pictures.path(), "kept.bmp", {160, 120});
    QVERIFY(!kept.isEmpty());
    launch::openFiles(*f.window, nullptr, {gone, folder, kept});

    // Both bad paths are named in one message, so the user has a single dialog to close however
    // many files are wrong.
    QCOMPARE(f.dialogs.messages().size(), 1);
    const QString message = f.dialogs.messages().first();
    QVERIFY(message.contains(QStringLiteral("見つかりません")));
    QVERIFY(message.contains(gone));
    QVERIFY(message.contains(folder));
    QVERIFY(!message.contains(kept));
    // The good file was third in the list but lands in slot 0: rejected files are taken out before
    // slots are given and leave no gap.
    QCOMPARE(f.board().slotFilePaths()[0], f.board().tempCopyPath(0));
    QVERIFY(f.board().slotFilePaths()[1].isEmpty());
}

void TestCommandLine::fileProblems_data()
{
    // A word that tells the test what to create at the path; the second column is the exact text
    // expected, empty for a file that can be opened.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("problem");
    QTest::newRow("regular file") << "file" << QString();
    QTest::newRow("missing") << "missing" << QStringLiteral("見つかりません");
    QTest::newRow("inside a file") << "inside" << QStringLiteral("見つかりません");
    QTest::newRow("folder") << "folder" << QStringLiteral("フォルダです");
    QTest::newRow("FIFO") << "fifo" << QStringLiteral("名前付きパイプ（FIFO）で、ファイルではありません");
    QTest::newRow("device") << "device"
                            << QStringLiteral("装置などの特殊なファイルで、ふつうのファイルではありません");
    QTest::newRow("link loop") << "loop" << QStringLiteral("リンクがループしています");
    QTest::newRow("dangling link") << "dangling" << QStringLiteral("リンク先がありません");
    QTest::newRow("link to a file") << "link" << QString();
}

void TestCommandLine::fileProblems()
{
    QFETCH(QString, kind);
    QFETCH(QString, problem);
    QTemporaryDir dir;
    const QString regular = testutils::writePicture(dir.path(), "photo.bmp", {16, 12});
    // Nothing is created at this path yet, so the kind "missing" needs no branch below.
    QString path = dir.filePath(QStringLiteral("x.jpg"));
    // Each branch creates one kind of entry or picks another path. "inside" uses a regular file as
    // if it were a folder, which counts as not found. An ordinary open of a FIFO for reading waits
    // for a writer, so a check that opened it that way would hang here. The "loop" link points to
    // itself.
    if (kind == QLatin1String("file"))
        path = regular;
    else if (kind == QLatin1String("inside"))
        path = regular + QStringLiteral("/x.jpg");
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(path));
    else if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == QLatin1String("device"))
        path = QStringLiteral("/dev/null");
    else if (kind == QLatin1String("loop"))
        QVERIFY(QFile::link(path, path));
    else if (kind == QLatin1String("dangling"))
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone.jpg")), path));
    else if (kind == QLatin1String("link"))
        QVERIFY(QFile::link(regular, path));
    QCOMPARE(launch::fileProblem(path), problem);
    // Both functions must agree: a path is listed as missing exactly when it has a problem text,
    // so a good link is not listed.
    QCOMPARE(launch::missingFiles({path}).size(), problem.isEmpty() ? 0 : 1);
    // For a path that is simply not found no exact text is compared here. The other problems get
    // the general heading, with the reason in brackets after the path.
    if (!problem.isEmpty() && problem != QStringLiteral("見つかりません"))
        QCOMPARE(launch::missingFilesMessage({path}),
                 QStringLiteral("次のファイルを開けません。\n%1（%2）").arg(path, problem));
}

void TestCommandLine::moreFilesThanSlots()
{
    BoardFixture f;
    QTemporaryDir pictures;
    QStringList files;
    // The hue moves by 36 degrees for each file, from 0 to 324, so the ten colours all differ and
    // a picture in the wrong slot can be noticed.
    for (int i = 0; i < 10; ++i)
        files.append(testutils::writePicture(pictures.path(), QStringLiteral("p%1.jpg").arg(i), {80, 60},
                                             QColor::fromHsv(36 * i, 200, 200)));
    launch::openFiles(*f.window, nullptr, files);
    // Surplus files are dropped silently: no message tells the user about them.
    QVERIFY2(f.dialogs.messages().isEmpty(), qPrintable(f.dialogs.messages().join('|')));
    // Temporary copies are numbered from 0, so a ninth file would have been stored as number 8.
    QVERIFY(!QFile::exists(f.tempFolder() + QStringLiteral("/8.bmp")));
    for (int n = 0; n < BoardModel::kSlotCount; ++n) {
        QVERIFY(f.board().slot(n).hasPicture());
        // Each slot shows the file of its position: compare colours with the source.
        QImage source(files[n]);
        // A limit on the difference is used rather than equality, so the shown picture need not
        // match its source bit for bit.
        QVERIFY(testutils::imageDifference(f.board().slot(n).picture, source) < 12);
    }
}

void TestCommandLine::movieOpensThePlayer_data()
{
    QTest::addColumn<QString>("name");
    // The extensions come in upper and lower case, since the match must not depend on it.
    for (const char *name : {"Clip.AVI", "clip.mpeg", "IMG_0042.MOV", "clip.mp4", "clip.m4v", "clip.mkv",
                             "clip.webm", "clip.wmv"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestCommandLine::movieOpensThePlayer()
{
    QFETCH(QString, name);
    BoardFixture f;
    RecordingMovieOpener player;
    // The recorder takes the place of the player before any file is opened, so the request is only
    // noted and no movie is played.
    f.board().placement().setMovieOpener(&player);
    QTemporaryDir movies;
    const QString movie = movies.filePath(name);
    QFile file(movie);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The same four bytes are written under every name and are no playable movie, so the choice of
    // the player must rest on the name.
    file.write("RIFF");
    file.close();
    f.board().setActiveSlot(4);
    launch::openFiles(*f.window, nullptr, {movie});
    QCOMPARE(player.requests, QStringList{movie});
    // Slot 4 was active before. The movie is handled like a drop on slot 0, which makes slot 0
    // active but leaves it without a file.
    QCOMPARE(int(f.board().activeSlot()), 0);
    QVERIFY(f.board().slotFilePaths()[0].isEmpty());
}

void TestCommandLine::boardPageOpensAsRead()
{
    // A page written by an earlier board, with its pictures beside it.
    BoardFixture writer;
    // The writing board needs the pages subsystem as well, since it provides writePage.
    BoardPages &pageWriter = pages::attach(app::pagesWiring(*writer.window));
    QTemporaryDir pictures;
    writer.window->dropFiles(0, {testutils::writePicture(pictures.path(), "a.jpg", {400, 300}, Qt::red),
                                 testutils::writePicture(pictures.path(), "b.bmp", {300, 400}, Qt::blue)});
    // Text goes to slot 3 and slot 2 stays empty, so the page also has to keep the position of a
    // gap.
    writer.board().setSlotText(3, QStringLiteral("運動会"));
    writer.board().setTextShown(3, true);
    // The page is put in the writer's temporary folder, so `writer` must stay in scope until the
    // last read below. The upper-case extension must still be recognised as a page.
    const QString page = writer.tempFolder() + QStringLiteral("/Board.HTML");
    QVERIFY(pageWriter.writePage(page, BoardPages::kPictureBmp));

    BoardFixture f;
    BoardPages &pageReader = pages::attach(app::pagesWiring(*f.window));
    const QString photo = testutils::writePicture(pictures.path(), "c.jpg", {400, 300}, Qt::green);
    // The order matters: the page fills its slots first, then the photo replaces the red picture
    // in slot 0. The other way round the page would overwrite the photo.
    launch::openFiles(*f.window, &pageReader, {page, photo});
    QVERIFY2(f.dialogs.messages().isEmpty(), qPrintable(f.dialogs.messages().join('|')));
    // The page filled slots 0, 1 and 3; the photo was dropped on slot 0 after it.
    QCOMPARE(f.board().slotFilePaths()[1], f.board().tempCopyPath(1));
    QVERIFY(testutils::imageDifference(f.board().slot(1).picture, writer.board().slot(1).picture) < 8);
    QCOMPARE(f.board().slot(3).text, QStringLiteral("運動会"));
    // Slot 0 must now be the green photo, not the red picture that the page brought.
    QVERIFY(testutils::imageDifference(f.board().slot(0).picture, QImage(photo)) < 12);

    // Without the page reader (no pages subsystem) the page is refused with a message.
    BoardFixture bare;
    // A null reader is a valid argument: the page then causes one message, and none of its
    // pictures reaches the board.
    launch::openFiles(*bare.window, nullptr, {page});
    QCOMPARE(bare.dialogs.messages().size(), 1);
    QVERIFY(bare.board().slotFilePaths()[1].isEmpty());
}

// Provides main() with a QApplication, which the boards' windows need even though the parsing
// tests do not.
QTEST_MAIN(TestCommandLine)
#include "tst_commandline.moc"
