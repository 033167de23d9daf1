// Movie mode of the main window and the player window's life: real movies played by
// the player program.

#include "movie/moviewindow.h"
#include "movie/movieplayer.h"
#include "movietestutils.h"

#include <QAction>
#include <QPointer>
#include <QSlider>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using movietest::click;
using movietest::MovieFixture;

// Drives the main window and the movie controller as a user would, by clicking, dropping files or
// opening a movie directly, then reads the result back from the board, the player window and the
// player program. Qt Test runs initTestCase first, which makes the movies the cases share; a slot
// ending in _data supplies the rows for the slot of the same name. Cases that need a window build
// a MovieFixture of their own, so slots, dialogs and movie mode start fresh each time. What the
// test's own process decides is checked at once, while what the player program must do or report
// is awaited with the QTRY macros.
class TestMovieMode : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void openAndCancelLeavesSlot0Active();
    void openShowsCloseButtonAndEnablesCapture();
    void closeBoxLeavesMovieMode();
    void playerWindowAtDesign();
    void secondDropReusesTheWindow();
    void moviesByTheirUsualNamesPlay_data();
    void moviesByTheirUsualNamesPlay();
    void panelDrivesThePlayerProgram();
    void unplayableFileShowsAMessage_data();
    void unplayableFileShowsAMessage();
    void clearButton_data();
    void clearButton();
    void slotButtonsWrap_data();
    void slotButtonsWrap();
    void closingTheMainWindowClosesThePlayer();

private:
    // The folder is deleted with the test object. The clips of moviesByTheirUsualNamesPlay are
    // written here too, so a new name must not collide with the shared movies.
    QTemporaryDir m_movies;
    // 320 x 240 and four seconds long, from makeMovie's defaults; the size is compared with the
    // player's pictureSize().
    QString m_mpg;
    // Deliberately a different size, 160 x 120, so that the reported picture size tells this movie
    // from m_mpg when one replaces the other.
    QString m_avi;
    QString m_clock; ///< long enough for a clock (movietest::MovieClock)
};

namespace {

// isHidden() asks about the button itself. isVisible() would also be false whenever the main
// window is not on screen, and these cases do not show it themselves.
bool inMovieMode(MainWindow &window)
{
    return window.control<QToolButton>(QStringLiteral("CmdMovie(2)"))->isEnabled() &&
           !window.control<QToolButton>(QStringLiteral("BtCloseMov"))->isHidden();
}

// Not the plain opposite of inMovieMode(): a window that switched only some of its buttons
// satisfies neither, so a half-finished change of mode fails whichever one a case checks.
bool outOfMovieMode(MainWindow &window)
{
    return !window.control<QToolButton>(QStringLiteral("CmdMovie(2)"))->isEnabled() &&
           window.control<QToolButton>(QStringLiteral("BtCloseMov"))->isHidden() &&
           !window.control<QToolButton>(QStringLiteral("ButOpenMovie"))->isHidden();
}

} // namespace

// A failed check here makes Qt Test skip the cases, so an ffmpeg that is missing or lacks an
// encoder shows up once, as an empty path, rather than as a string of timeouts.
void TestMovieMode::initTestCase()
{
    QVERIFY(m_movies.isValid());
    m_mpg = movietest::makeMovie(m_movies.path(), QStringLiteral("first.mpg"), QStringLiteral("mpeg1video"));
    m_avi = movietest::makeMovie(m_movies.path(), QStringLiteral("second.avi"), QStringLiteral("mpeg4"),
                                 QSize(160, 120));
    // Twenty seconds also serve panelDrivesThePlayerProgram, which moves the slider to 15000 ms
    // and needs movie left beyond that.
    m_clock = movietest::makeMovie(m_movies.path(), QStringLiteral("clock.mpg"), QStringLiteral("mpeg1video"),
                                   QSize(160, 120), 20);
    QVERIFY(!m_mpg.isEmpty());
    QVERIFY(!m_avi.isEmpty());
    QVERIFY(!m_clock.isEmpty());
}

void TestMovieMode::openAndCancelLeavesSlot0Active()
{
    MovieFixture f;
    f.board().setMovieStartFolder(m_movies.path());
    // Any slot but 0 would do: starting at 5 shows that the button itself moves the active slot to
    // 0, before and regardless of the dialog's answer.
    f.board().setActiveSlot(5);
    click(*f.window, QStringLiteral("ButOpenMovie")); // no answer queued: the dialog is cancelled

    QCOMPARE(f.board().activeSlot(), qint16(0));
    QCOMPARE(f.board().frameSlot(), 0);
    QVERIFY(outOfMovieMode(*f.window));
    QVERIFY(!f.movies().existingMovieWindow());
    QCOMPARE(f.dialogs.shown.size(), 1);
    QCOMPARE(f.dialogs.shown[0].kind, QStringLiteral("open"));
    QCOMPARE(f.dialogs.shown[0].folder, m_movies.path());
    QCOMPARE(f.dialogs.shown[0].filter, movie::kMovieFilter);
}

void TestMovieMode::openShowsCloseButtonAndEnablesCapture()
{
    MovieFixture f;
    QVERIFY(outOfMovieMode(*f.window));
    QVERIFY(!f.window->control<QAction>(QStringLiteral("mn_capture"))->isEnabled());

    f.dialogs.fileAnswers = {m_mpg};
    click(*f.window, QStringLiteral("ButOpenMovie"));
    QVERIFY(inMovieMode(*f.window));
    QVERIFY(f.window->control<QAction>(QStringLiteral("mn_capture"))->isEnabled());
    // A QPointer turns null when its object is destroyed, which is what lets the test ask about
    // the window after the movie is closed; a plain pointer would dangle there.
    QPointer<movie::MovieWindow> window = f.movies().existingMovieWindow();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QVERIFY(window->windowFlags().testFlag(Qt::Tool));
    QCOMPARE(window->windowTitle(), m_mpg);
    QVERIFY(window->player().controlPanelShown());
    // The movie really plays: frames arrive and the player takes the movie's size.
    QTRY_VERIFY2_WITH_TIMEOUT(!window->player().view().frame().isNull(), "the player showed a frame",
                              movietest::kFrameTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(window->player().pictureSize(), QSize(320, 240), movietest::kFrameTimeoutMs);
    QCOMPARE(window->player().process().playbackState(), movie::PlaybackState::Playing);
    // Calling it again in movie mode changes nothing.
    f.movies().enterMovieMode();
    QVERIFY(inMovieMode(*f.window));

    click(*f.window, QStringLiteral("BtCloseMov"));
    QVERIFY(outOfMovieMode(*f.window));
    // Checked without a wait: the close button has to destroy the window before the click returns,
    // unlike the window's own close box in closeBoxLeavesMovieMode.
    QVERIFY(!window); // destroyed with the movie
    QVERIFY(!f.movies().existingMovieWindow());

    // The next use makes a new window, with its load steps.
    f.dialogs.fileAnswers = {m_avi};
    click(*f.window, QStringLiteral("ButOpenMovie"));
    QVERIFY(f.movies().existingMovieWindow());
    QCOMPARE(f.movies().existingMovieWindow()->windowTitle(), m_avi);
    QVERIFY(inMovieMode(*f.window));
}

void TestMovieMode::closeBoxLeavesMovieMode()
{
    MovieFixture f;
    f.movies().openMovie(m_mpg);
    QPointer<movie::MovieWindow> window = f.movies().existingMovieWindow();
    QVERIFY(window);
    // close() returns true only if the window accepted the close event.
    QVERIFY(window->close());
    QVERIFY(outOfMovieMode(*f.window));
    QVERIFY(!f.movies().existingMovieWindow());
    // The controller has already let go of the window above, but the object itself may live until
    // events run, hence the waiting form.
    QTRY_VERIFY(!window);
}

void TestMovieMode::playerWindowAtDesign()
{
    MovieFixture f;
    movie::MovieWindow &window = f.movies().movieWindow(); // first use makes it
    QCOMPARE(f.movies().existingMovieWindow(), &window);
    QCOMPARE(window.windowTitle(), QStringLiteral("ムービー"));
    QVERIFY(window.isVisible());
    // The design is in twips, 15 to a pixel: 5220 / 15 = 348 and 4185 / 15 = 279.
    QCOMPARE(window.size(), QSize(348, 279));                            // 5220 x 4185 twips
    // The player starts above the window's top edge: -360 / 15 = -24, so its first 24 rows are cut
    // off.
    QCOMPARE(window.player().geometry(), QRect(0, -24, 239, 227));       // 0, -360, 3585 x 3405
    QVERIFY(window.player().controlPanelShown());
    QVERIFY(outOfMovieMode(*f.window)); // making the window is not opening a movie

    window.fitToPlayer();
    // The fitted window ends where the player ends: full width 239, and 227 less the 24 rows above
    // the edge, which is 203.
    QCOMPARE(window.size(), QSize(239, 227 - 24));
}

void TestMovieMode::secondDropReusesTheWindow()
{
    MovieFixture f;
    const QString picture = testutils::writePicture(f.dir.path(), QStringLiteral("p.jpg"), QSize(80, 60));
    testutils::placeFile(f.board(), picture, 5); // slot 5 holds a picture
    // Remembered before the drop, to show that a movie dropped on a filled slot makes it active
    // but leaves its picture and file path alone.
    const QString slot5 = f.board().slotFilePath(5);

    f.window->dropFiles(5, {m_mpg});
    QCOMPARE(f.board().activeSlot(), qint16(5));
    QVERIFY(inMovieMode(*f.window));
    QPointer<movie::MovieWindow> window = f.movies().existingMovieWindow();
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), m_mpg);
    QCOMPARE(f.board().slotFilePath(5), slot5);
    QVERIFY(f.board().slot(5).hasPicture());
    // Waiting for a frame makes sure the second drop replaces a movie that is really showing, not
    // one still starting up.
    QTRY_VERIFY2_WITH_TIMEOUT(!window->player().view().frame().isNull(), "the player showed a frame",
                              movietest::kFrameTimeoutMs);

    f.window->dropFiles(2, {m_avi});
    QCOMPARE(f.movies().existingMovieWindow(), window.data());
    QCOMPARE(window->windowTitle(), m_avi);
    QCOMPARE(window->player().fileName(), m_avi);
    QVERIFY(window->isVisible());
    QCOMPARE(f.board().activeSlot(), qint16(2));
    // Title and file name change without anything being decoded; only the size going from 320 x
    // 240 to 160 x 120 shows that the second movie reached the player.
    QTRY_COMPARE_WITH_TIMEOUT(window->player().pictureSize(), QSize(160, 120), movietest::kFrameTimeoutMs);
    QVERIFY(inMovieMode(*f.window));
}

// Each row pairs an ending with an encoder whose output that container can hold; WebM, for
// instance, does not take mpeg4. The capital MP4 checks that the case of the ending does not
// matter.
void TestMovieMode::moviesByTheirUsualNamesPlay_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("codec");
    QTest::newRow("MP4") << QStringLiteral("clip.MP4") << QStringLiteral("mpeg4");
    QTest::newRow("m4v") << QStringLiteral("clip.m4v") << QStringLiteral("mpeg4");
    QTest::newRow("QuickTime") << QStringLiteral("clip.mov") << QStringLiteral("mjpeg");
    QTest::newRow("Matroska") << QStringLiteral("clip.mkv") << QStringLiteral("mpeg4");
    QTest::newRow("WebM") << QStringLiteral("clip.webm") << QStringLiteral("libvpx");
    QTest::newRow("Windows Media") << QStringLiteral("clip.wmv") << QStringLiteral("wmv2");
}

// Dropped like an .mpg: the player window opens the movie and shows its frames.
void TestMovieMode::moviesByTheirUsualNamesPlay()
{
    QFETCH(QString, name);
    QFETCH(QString, codec);
    const QString path = movietest::makeMovie(m_movies.path(), name, codec, {160, 120}, 2);
    QVERIFY(!path.isEmpty());
    MovieFixture f;
    f.window->dropFiles(3, {path});
    QCOMPARE(f.board().activeSlot(), qint16(3));
    QVERIFY(inMovieMode(*f.window));
    QPointer<movie::MovieWindow> window = f.movies().existingMovieWindow();
    QVERIFY(window);
    QCOMPARE(window->player().fileName(), path);
    QTRY_COMPARE_WITH_TIMEOUT(window->player().pictureSize(), QSize(160, 120), movietest::kFrameTimeoutMs);
    QTRY_VERIFY2_WITH_TIMEOUT(!window->player().view().frame().isNull(), "the player showed a frame",
                              movietest::kFrameTimeoutMs);
    // The slot becomes active, but the movie's path is not stored as its file: that place is for
    // pictures.
    QVERIFY(f.board().slotFilePaths()[3].isEmpty());
}

// The player's own buttons and position slider drive the movie in its player program:
// the program itself pauses, shows the picture where the slider puts it, stops and
// plays on.
void TestMovieMode::panelDrivesThePlayerProgram()
{
    MovieFixture f;
    f.movies().openMovie(m_clock);
    QPointer<movie::MovieWindow> window = f.movies().existingMovieWindow();
    QVERIFY(window);
    movie::MoviePlayer &control = window->player();
    movie::PlayerProcess &player = control.process();
    QWidget &panel = control.controlPanel();
    auto *pause = panel.findChild<QToolButton *>(QStringLiteral("pause"));
    auto *stop = panel.findChild<QToolButton *>(QStringLiteral("stop"));
    auto *play = panel.findChild<QToolButton *>(QStringLiteral("play"));
    auto *slider = panel.findChild<QSlider *>(QStringLiteral("position"));
    QVERIFY(pause && stop && play && slider);
    QTRY_VERIFY2_WITH_TIMEOUT(player.position() >= 500 && slider->isEnabled(), "half a second of the movie",
                              movietest::kFrameTimeoutMs);
    // The movie was made 20 s long; the range leaves room for how the container and the player
    // round the length.
    QVERIFY2(player.duration() > 19000 && player.duration() <= 20500,
             qPrintable(QString::number(player.duration())));
    // The slider counts in milliseconds, so a position can be set on it directly, as 15000 below.
    QCOMPARE(slider->maximum(), int(player.duration()));

    pause->click();
    // playbackState() changes with the click, whereas reportedState() follows only once the player
    // program has said so. Both are checked, since the first alone would pass even if the program
    // ignored the command.
    QCOMPARE(player.playbackState(), movie::PlaybackState::Paused);
    QTRY_VERIFY2_WITH_TIMEOUT(player.reportedState() == movie::PlaybackState::Paused,
                              "the player program to pause", movietest::kFrameTimeoutMs);
    const QImage paused = control.view().frame();
    const qint64 pausedAt = player.position();
    // Keeps the pause at least five seconds short of the slider's target, so that the jump is a
    // real one even on a slow machine.
    QVERIFY(pausedAt < 10000);

    // The slider moved while the movie is paused: the picture at the new place shows.
    slider->setSliderPosition(15000);
    QTRY_VERIFY2_WITH_TIMEOUT(testutils::imageDifference(control.view().frame(), paused) > 1.0,
                              "the picture fifteen seconds in", movietest::kFrameTimeoutMs);
    // A seek need not land exactly on the millisecond asked for, so a second either way is
    // accepted; 14960 would pass, 13900 would not.
    QVERIFY2(player.position() >= 14000 && player.position() <= 16000,
             qPrintable(QString::number(player.position())));
    QCOMPARE(slider->value(), int(player.position()));
    // Moving the slider must not set a paused movie going, neither in the window's view of it nor
    // in the player program.
    QCOMPARE(player.playbackState(), movie::PlaybackState::Paused);
    QCOMPARE(player.reportedState(), movie::PlaybackState::Paused);

    stop->click();
    QCOMPARE(player.playbackState(), movie::PlaybackState::Stopped);
    QCOMPARE(player.position(), 0);
    QTRY_VERIFY2_WITH_TIMEOUT(player.reportedState() == movie::PlaybackState::Stopped,
                              "the player program to stop", movietest::kFrameTimeoutMs);

    // The movie plays again from its start (and may have played to its end again by the
    // time a busy machine lets the test look).
    movietest::PlayWatch plays(player, [](qint64 ms) { return ms > 0; });
    // The watch has to exist before this click, because it notes only what the player reports from
    // its making on.
    play->click();
    QCOMPARE(player.playbackState(), movie::PlaybackState::Playing);
    // Copied right after the click with no wait between, as the reference that a frame of the new
    // run must differ from.
    const QImage stopped = control.view().frame();
    QTRY_VERIFY2_WITH_TIMEOUT(plays.played(), qPrintable(QStringLiteral("the movie to play again; ") + plays.seen()),
                              movietest::kFrameTimeoutMs);
    QTRY_VERIFY2_WITH_TIMEOUT(testutils::imageDifference(control.view().frame(), stopped) > 1.0,
                              "a picture of the movie playing again", movietest::kFrameTimeoutMs);
    QVERIFY(player.running());
}

void TestMovieMode::unplayableFileShowsAMessage_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("exists");
    QTest::newRow("text named .avi") << QByteArray("not a movie at all\n") << true;
    // The length is given because the text contains zero bytes: without it the array would end
    // after "RIFF" and one more byte. The header announces 16 bytes after its first 8, but only 8
    // follow.
    QTest::newRow("truncated header") << QByteArray("RIFF\x10\0\0\0AVI LIST", 16) << true;
    // The content is unused here, as no file is written for this row.
    QTest::newRow("missing file") << QByteArray() << false;
}

void TestMovieMode::unplayableFileShowsAMessage()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, exists);
    MovieFixture f;
    const QString path = f.dir.filePath(QStringLiteral("broken.avi"));
    // The file is closed at the end of this block, so its content is on disk before the player
    // program opens it.
    if (exists) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // A good movie first: its last frames must not cover the message.
    f.movies().openMovie(m_mpg);
    movie::MovieWindow *window = f.movies().existingMovieWindow();
    QVERIFY(window);
    QTRY_VERIFY2_WITH_TIMEOUT(!window->player().view().frame().isNull(), "the player showed a frame",
                              movietest::kFrameTimeoutMs);

    f.movies().openMovie(path);
    QCOMPARE(f.movies().existingMovieWindow(), window);
    QCOMPARE(window->windowTitle(), path);
    // Only the player program can find out that the file does not play, so the message arrives
    // some time after openMovie() returns.
    QTRY_VERIFY2_WITH_TIMEOUT(window->player().view().message().contains(QStringLiteral("再生できません")),
                              "the player said that it cannot play the file", movietest::kFrameTimeoutMs);
    // A late frame of the good movie would come within a frame's time or two: while
    // another player shows half a second of a movie, the message stays.
    movietest::MovieClock clock(m_clock);
    QVERIFY2(clock.waitPlayed(500), "a second player played 500 ms of a movie within a minute");
    QVERIFY(window->player().view().message().contains(QStringLiteral("broken.avi")));
    // The good movie's last frame must be gone, not merely covered by the message.
    QVERIFY(window->player().view().frame().isNull());
    // A file that does not play keeps the window and movie mode, so another movie can be opened
    // straight away.
    QVERIFY(inMovieMode(*f.window));
    // A good movie afterwards plays in the same window.
    f.movies().openMovie(m_avi);
    QTRY_VERIFY2_WITH_TIMEOUT(!window->player().view().frame().isNull(), "the player showed a frame",
                              movietest::kFrameTimeoutMs);
    QVERIFY(window->player().view().message().isEmpty());
}

void TestMovieMode::clearButton_data()
{
    QTest::addColumn<bool>("filled");
    QTest::newRow("empty slot") << false;
    QTest::newRow("picture and old text") << true;
}

// Both rows must end in the same state: clearing an already empty slot gives the same size, border
// and text settings as clearing a filled one.
void TestMovieMode::clearButton()
{
    QFETCH(bool, filled);
    MovieFixture f;
    if (filled) {
        testutils::placeFile(
            f.board(), testutils::writePicture(f.dir.path(), QStringLiteral("p.bmp"), QSize(90, 60)), 3);
        f.board().setSlotText(3, QStringLiteral("old"));
        QVERIFY(f.board().slot(3).hasPicture());
    }
    f.board().setActiveSlot(3);
    click(*f.window, QStringLiteral("CmdMovie(5)"));
    const SlotView &v = f.board().slot(3);
    QVERIFY(!v.hasPicture());
    QCOMPARE(v.width, boardgeometry::kEmptyWidth);
    QCOMPARE(v.height, boardgeometry::kBoxHeight);
    QVERIFY(v.border);
    QVERIFY(v.text.isEmpty());
    QVERIFY(!v.textShown);
    QVERIFY(!v.textEnabled);
    QVERIFY(f.board().slotFilePath(3).isEmpty());
    // Clearing stays on its slot, whereas capturing a frame moves on to the next.
    QCOMPARE(f.board().activeSlot(), qint16(3));
    QVERIFY(f.dialogs.shown.isEmpty());
}

void TestMovieMode::slotButtonsWrap_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    // The eight slots form a ring, 0 to 7: one past 7 is 0 and one before 0 is 7. The rows from 3
    // check an ordinary step in each direction.
    QTest::newRow("next from 7 wraps to 0") << QStringLiteral("CmdMovie(4)") << 7 << 0;
    QTest::newRow("previous from 0 wraps to 7") << QStringLiteral("CmdMovie(3)") << 0 << 7;
    QTest::newRow("next from 3") << QStringLiteral("CmdMovie(4)") << 3 << 4;
    QTest::newRow("previous from 3") << QStringLiteral("CmdMovie(3)") << 3 << 2;
}

void TestMovieMode::slotButtonsWrap()
{
    QFETCH(QString, button);
    QFETCH(int, from);
    QFETCH(int, to);
    // No movie is opened: the slot buttons work outside movie mode as well.
    MovieFixture f;
    f.board().setActiveSlot(from);
    click(*f.window, button);
    QCOMPARE(int(f.board().activeSlot()), to);
    QCOMPARE(f.board().frameSlot(), to);
    QVERIFY(f.board().frameShown());
}

void TestMovieMode::closingTheMainWindowClosesThePlayer()
{
    MovieFixture f;
    f.movies().openMovie(m_mpg);
    QPointer<movie::MovieWindow> window = f.movies().existingMovieWindow();
    QVERIFY(window);
    f.window->close();
    // No wait here either: the player window has to be gone by the time close() returns, so it
    // cannot outlive the main window.
    QVERIFY(!window);
    QVERIFY(!f.movies().existingMovieWindow());
}

// Supplies main() with the application object that widgets need. The .moc file is included after
// it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestMovieMode)
#include "tst_moviemode.moc"
