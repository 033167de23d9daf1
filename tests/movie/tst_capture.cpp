// Frame capture: real movies played by the player program, grabbed into the slots.

#include "movie/moviewindow.h"
#include "movie/movieplayer.h"
#include "movie/screengrab.h"
#include "movietestutils.h"
#include "imaging/picturefile.h"

#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

using movietest::click;
using movietest::MovieFixture;

class TestCapture : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void waitSecondsWaitsUntilTheClockPassesItsTarget_data();
    void waitSecondsWaitsUntilTheClockPassesItsTarget();
    void captureIntoSlot7_data();
    void captureIntoSlot7();
    void captureKeepsAPlayingMovieOnThePausedFrame();
    void unwritableTempFolderStillShowsTheFrame();
    void eightCapturesFillTheBoard();
    void captureUnderATextKeepsTheTextBox();
    void captureWithoutPlayerChangesNothing();
    void hiddenPlayerWindowIsNotCaptured();

private:
    /// Opens the movie and waits until it shows frames.
    static movie::MovieWindow *openPlaying(MovieFixture &f, const QString &movie);

    QTemporaryDir m_movies;
    QString m_mpg;
};

void TestCapture::initTestCase()
{
    QVERIFY(m_movies.isValid());
    m_mpg = movietest::makeMovie(m_movies.path(), QStringLiteral("pattern.mpg"), QStringLiteral("mpeg1video"),
                                 QSize(320, 240), 20);
    QVERIFY(!m_mpg.isEmpty());
}

movie::MovieWindow *TestCapture::openPlaying(MovieFixture &f, const QString &movie)
{
    f.movies().openMovie(movie);
    movie::MovieWindow *window = f.movies().existingMovieWindow();
    if (!window)
        return nullptr;
    if (!QTest::qWaitFor([&] { return !window->player().view().frame().isNull(); },
                         movietest::kFrameTimeoutMs))
        return nullptr;
    return window;
}

void TestCapture::waitSecondsWaitsUntilTheClockPassesItsTarget_data()
{
    QTest::addColumn<int>("seconds");
    QTest::newRow("0: the next second") << 0;
    QTest::newRow("2") << 2;
}

void TestCapture::waitSecondsWaitsUntilTheClockPassesItsTarget()
{
    QFETCH(int, seconds);
    // A clock that moves on by a second each time events run: the wait ends only
    // through the events it processes.
    constexpr qint64 kStart = 1000;
    qint64 now = kStart;
    QTimer events;
    events.setInterval(0);
    QObject::connect(&events, &QTimer::timeout, [&now] { ++now; });
    events.start();
    QList<qint64> read;
    movie::waitSeconds(seconds, [&] {
        read.append(now);
        return now;
    });
    // The target comes from the clock as the wait begins; the wait reads the clock
    // until the first reading past the target, and no longer.
    QCOMPARE(read.first(), kStart);
    QVERIFY2(read.size() >= 2, "the clock was read again after the target");
    QVERIFY2(read.last() > kStart + seconds, qPrintable(QString::number(read.last())));
    for (qsizetype i = 1; i + 1 < read.size(); ++i)
        QVERIFY2(read.at(i) <= kStart + seconds, qPrintable(QString::number(read.at(i))));
}

void TestCapture::captureIntoSlot7_data()
{
    QTest::addColumn<QString>("codec");
    QTest::addColumn<QString>("name");
    QTest::newRow("mpeg1 in .mpg") << QStringLiteral("mpeg1video") << QStringLiteral("m.mpg");
    QTest::newRow("mpeg4 in .avi") << QStringLiteral("mpeg4") << QStringLiteral("m4.avi");
    QTest::newRow("mjpeg in .avi") << QStringLiteral("mjpeg") << QStringLiteral("mj.avi");
}

void TestCapture::captureIntoSlot7()
{
    QFETCH(QString, codec);
    QFETCH(QString, name);
    const QString file = movietest::makeMovie(m_movies.path(), name, codec, QSize(320, 240), 20);
    QVERIFY(!file.isEmpty());
    MovieFixture f;
    movie::MovieWindow *window = openPlaying(f, file);
    QVERIFY2(window, "the player showed the movie's first frame within a minute");
    f.board().setActiveSlot(7);

    click(*f.window, QStringLiteral("CmdMovie(2)"));

    const QString copy = f.tempFolder() + QStringLiteral("/7.bmp");
    QVERIFY(QFileInfo::exists(copy));
    QCOMPARE(f.board().slotFilePath(7), copy);
    QCOMPARE(f.board().activeSlot(), qint16(0));
    QCOMPARE(f.board().frameSlot(), 0);
    QVERIFY(f.dialogs.shown.isEmpty());

    // The copy is the client area at its pixel size: the movie's picture, nothing else.
    const imaging::PictureLoad stored = imaging::loadPicture(copy);
    QVERIFY(stored.ok());
    QCOMPARE(stored.naturalSize, QSize(320, 240));
    movie::VideoView &view = window->player().view();
    QCOMPARE(window->player().process().playbackState(), movie::PlaybackState::Paused);
    const QImage shown = view.grab().toImage();
    QVERIFY2(testutils::imageDifference(stored.image, shown) < 4.0, "the copy is not what the player shows");
    // Not an empty (black) window: the test pattern is colourful. The black picture is
    // filled: a new QImage's memory is left as it was, and may still hold the frame.
    QImage black(stored.image.size(), QImage::Format_RGB32);
    black.fill(Qt::black);
    QVERIFY2(testutils::imageDifference(stored.image, black) > 40, "the copy is black");

    // The slot shows the frame fitted (4:3 fills the box) and the panel is back.
    const SlotView &v = f.board().slot(7);
    QVERIFY(v.hasPicture());
    QCOMPARE(QSize(v.width, v.height), QSize(1600, 1200));
    QVERIFY(testutils::imageDifference(v.picture, stored.image) < 6.0);
    QVERIFY(window->player().controlPanelShown());
    QVERIFY(window->isVisible());
    QCOMPARE(window->size(), QSize(320, 240 + window->player().controlPanel().height()));
    QVERIFY(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

void TestCapture::captureKeepsAPlayingMovieOnThePausedFrame()
{
    MovieFixture f;
    movie::MovieWindow *window = openPlaying(f, m_mpg);
    QVERIFY2(window, "the player showed the movie's first frame within a minute");
    movie::PlayerProcess &player = window->player().process();
    QCOMPARE(player.playbackState(), movie::PlaybackState::Playing);
    click(*f.window, QStringLiteral("CmdMovie(2)"));
    QCOMPARE(player.playbackState(), movie::PlaybackState::Paused);
    // The player program itself pauses, not only the window's view of it.
    QTRY_VERIFY2_WITH_TIMEOUT(player.reportedState() == movie::PlaybackState::Paused,
                              "the player program reported the movie paused", movietest::kFrameTimeoutMs);
    const qint64 pausedAt = player.position();
    const QImage captured = f.board().slot(0).picture;
    // While another player of the movie shows 300 ms of it, this one shows no further
    // frame: still the captured one.
    movietest::MovieClock clock(m_mpg);
    QVERIFY2(clock.waitPlayed(300), "a second player played 300 ms of the movie within a minute");
    QCOMPARE(player.position(), pausedAt);
    QVERIFY(testutils::imageDifference(window->player().view().grab().toImage(), captured) < 6.0);
    QCOMPARE(f.board().activeSlot(), qint16(1));
}

void TestCapture::unwritableTempFolderStillShowsTheFrame()
{
    MovieFixture f;
    // A folder below a plain file can never be made, whoever runs the test.
    const QString blocker = f.dir.filePath(QStringLiteral("blocker"));
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    f.board().setTempFolder(blocker + QStringLiteral("/tmp"));
    f.board().setSlotFilePath(2, QStringLiteral("/earlier/2.bmp"));
    movie::MovieWindow *window = openPlaying(f, m_mpg);
    QVERIFY2(window, "the player showed the movie's first frame within a minute");
    f.board().setActiveSlot(2);

    click(*f.window, QStringLiteral("CmdMovie(2)"));

    QVERIFY(f.board().slot(2).hasPicture());
    QCOMPARE(f.board().slotFilePath(2), QStringLiteral("/earlier/2.bmp"));
    QCOMPARE(f.board().activeSlot(), qint16(3));
    QVERIFY(f.dialogs.shown.isEmpty());
}

void TestCapture::eightCapturesFillTheBoard()
{
    MovieFixture f;
    movie::MovieWindow *window = openPlaying(f, m_mpg);
    QVERIFY2(window, "the player showed the movie's first frame within a minute");
    for (int n = 0; n < 8; ++n) {
        QCOMPARE(int(f.board().activeSlot()), n);
        window->player().play(); // the next frame differs from the last
        click(*f.window, QStringLiteral("CmdMovie(2)"));
    }
    for (int n = 0; n < 8; ++n) {
        QCOMPARE(f.board().slotFilePath(n), f.board().tempCopyPath(n));
        QVERIFY(QFileInfo::exists(f.board().tempCopyPath(n)));
        QVERIFY(f.board().slot(n).hasPicture());
    }
    QCOMPARE(f.board().activeSlot(), qint16(0));
    QVERIFY(f.movies().inMovieMode());
}

void TestCapture::captureUnderATextKeepsTheTextBox()
{
    MovieFixture f;
    f.board().setSlotText(4, QStringLiteral("メモ"));
    f.board().setTextShown(4, true);
    f.board().setTextEnabled(4, true);
    QVERIFY2(openPlaying(f, m_mpg), "the player showed the movie's first frame within a minute");
    f.board().setActiveSlot(4);
    click(*f.window, QStringLiteral("CmdMovie(2)"));
    const SlotView &v = f.board().slot(4);
    QVERIFY(v.hasPicture());
    QVERIFY(v.textShown);
    QCOMPARE(v.text, QStringLiteral("メモ"));
    QCOMPARE(f.board().slotFilePath(4), f.board().tempCopyPath(4));
}

void TestCapture::captureWithoutPlayerChangesNothing()
{
    MovieFixture f;
    f.board().setActiveSlot(6);
    f.movies().captureFrame();
    QVERIFY(!f.movies().existingMovieWindow());
    QVERIFY(!f.board().slot(6).hasPicture());
    QCOMPARE(f.board().activeSlot(), qint16(6));
}

void TestCapture::hiddenPlayerWindowIsNotCaptured()
{
    MovieFixture f;
    movie::MovieWindow *window = openPlaying(f, m_mpg);
    QVERIFY2(window, "the player showed the movie's first frame within a minute");
    window->hide();
    f.board().setActiveSlot(3);
    click(*f.window, QStringLiteral("CmdMovie(2)"));
    QVERIFY(!f.board().slot(3).hasPicture());
    QVERIFY(f.board().slotFilePath(3).isEmpty());
    QCOMPARE(f.board().activeSlot(), qint16(3));
    QVERIFY(!QFileInfo::exists(f.board().tempCopyPath(3)));
    QVERIFY(window->player().controlPanelShown());
    QCOMPARE(window->player().process().playbackState(), movie::PlaybackState::Playing);
}

QTEST_MAIN(TestCapture)
#include "tst_capture.moc"
