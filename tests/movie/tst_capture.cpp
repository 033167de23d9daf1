// Frame capture: real movies played by Qt Multimedia, grabbed into the slots.

#include "movie/displaymovie.h"
#include "movie/movieplayer.h"
#include "movie/screengrab.h"
#include "movietestutils.h"
#include "platform/picturefile.h"

#include <QDateTime>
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
    void waitSecondsWaitsForTheNextSecondAndRunsEvents();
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
    static movie::DisplayMovie *openPlaying(MovieFixture &f, const QString &movie);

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

movie::DisplayMovie *TestCapture::openPlaying(MovieFixture &f, const QString &movie)
{
    f.movies().openMovie(movie);
    movie::DisplayMovie *window = f.movies().existingPlayer();
    if (!window)
        return nullptr;
    // The first frame takes well under a second alone; a machine busy with a parallel
    // build or test run has been seen to take over 20 s.
    if (!QTest::qWaitFor([&] { return !window->ActiveMovie1().view().frame().isNull(); }, 60000))
        return nullptr;
    return window;
}

void TestCapture::waitSecondsWaitsForTheNextSecondAndRunsEvents()
{
    const qint64 start = QDateTime::currentSecsSinceEpoch();
    bool ran = false;
    QTimer::singleShot(0, [&ran] { ran = true; });
    movie::WaitSeconds(0);
    QVERIFY(QDateTime::currentSecsSinceEpoch() > start);
    QVERIFY(ran);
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
    movie::DisplayMovie *window = openPlaying(f, file);
    QVERIFY(window);
    f.board().setActiveSlot(7);

    click(*f.form, QStringLiteral("CmdMovie(2)"));

    const QString copy = f.tempFolder() + QStringLiteral("/7.bmp");
    QVERIFY(QFileInfo::exists(copy));
    QCOMPARE(f.board().GetStrFileName(7), copy);
    QCOMPARE(f.board().ActiveImageCount(), qint16(0));
    QCOMPARE(f.board().frameSlot(), 0);
    QVERIFY(f.dialogs.shown.isEmpty());

    // The copy is the client area at its pixel size: the movie's picture, nothing else.
    const platform::PictureLoad stored = platform::loadPicture(copy);
    QVERIFY(stored.ok());
    QCOMPARE(stored.naturalSize, QSize(320, 240));
    movie::VideoView &view = window->ActiveMovie1().view();
    QCOMPARE(window->ActiveMovie1().player().playbackState(), QMediaPlayer::PausedState);
    const QImage shown = view.grab().toImage();
    QVERIFY2(testutils::imageDifference(stored.image, shown) < 4.0, "the copy is not what the player shows");
    // Not an empty (black) window: the test pattern is colourful.
    QVERIFY(testutils::imageDifference(stored.image, QImage(stored.image.size(), QImage::Format_RGB32)) > 40);

    // The slot shows the frame fitted (4:3 fills the box) and the panel is back.
    const SlotView &v = f.board().slot(7);
    QVERIFY(v.hasPicture());
    QCOMPARE(QSize(v.width, v.height), QSize(1600, 1200));
    QVERIFY(testutils::imageDifference(v.picture, stored.image) < 6.0);
    QVERIFY(window->ActiveMovie1().controlPanelShown());
    QVERIFY(window->isVisible());
    QCOMPARE(window->size(), QSize(320, 240 + window->ActiveMovie1().controlPanel().height()));
    QVERIFY(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

void TestCapture::captureKeepsAPlayingMovieOnThePausedFrame()
{
    MovieFixture f;
    movie::DisplayMovie *window = openPlaying(f, m_mpg);
    QVERIFY(window);
    QMediaPlayer &player = window->ActiveMovie1().player();
    QCOMPARE(player.playbackState(), QMediaPlayer::PlayingState);
    click(*f.form, QStringLiteral("CmdMovie(2)"));
    QCOMPARE(player.playbackState(), QMediaPlayer::PausedState);
    const qint64 pausedAt = player.position();
    const QImage captured = f.board().slot(0).picture;
    // Time passes and the picture stays: still the captured frame.
    QTest::qWait(300);
    QCOMPARE(player.position(), pausedAt);
    QVERIFY(testutils::imageDifference(window->ActiveMovie1().view().grab().toImage(), captured) < 6.0);
    QCOMPARE(f.board().ActiveImageCount(), qint16(1));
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
    movie::DisplayMovie *window = openPlaying(f, m_mpg);
    QVERIFY(window);
    f.board().setActiveSlot(2);

    click(*f.form, QStringLiteral("CmdMovie(2)"));

    QVERIFY(f.board().slot(2).hasPicture());
    QCOMPARE(f.board().GetStrFileName(2), QStringLiteral("/earlier/2.bmp"));
    QCOMPARE(f.board().ActiveImageCount(), qint16(3));
    QVERIFY(f.dialogs.shown.isEmpty());
}

void TestCapture::eightCapturesFillTheBoard()
{
    MovieFixture f;
    movie::DisplayMovie *window = openPlaying(f, m_mpg);
    QVERIFY(window);
    for (int n = 0; n < 8; ++n) {
        QCOMPARE(int(f.board().ActiveImageCount()), n);
        window->ActiveMovie1().play(); // the next frame differs from the last
        click(*f.form, QStringLiteral("CmdMovie(2)"));
    }
    for (int n = 0; n < 8; ++n) {
        QCOMPARE(f.board().GetStrFileName(n), f.board().GetSaveFileName(n));
        QVERIFY(QFileInfo::exists(f.board().GetSaveFileName(n)));
        QVERIFY(f.board().slot(n).hasPicture());
    }
    QCOMPARE(f.board().ActiveImageCount(), qint16(0));
    QVERIFY(f.movies().inMovieMode());
}

void TestCapture::captureUnderATextKeepsTheTextBox()
{
    MovieFixture f;
    f.board().setSlotText(4, QStringLiteral("メモ"));
    f.board().setTextShown(4, true);
    f.board().setTextEnabled(4, true);
    QVERIFY(openPlaying(f, m_mpg));
    f.board().setActiveSlot(4);
    click(*f.form, QStringLiteral("CmdMovie(2)"));
    const SlotView &v = f.board().slot(4);
    QVERIFY(v.hasPicture());
    QVERIFY(v.textShown);
    QCOMPARE(v.text, QStringLiteral("メモ"));
    QCOMPARE(f.board().GetStrFileName(4), f.board().GetSaveFileName(4));
}

void TestCapture::captureWithoutPlayerChangesNothing()
{
    MovieFixture f;
    f.board().setActiveSlot(6);
    f.movies().CaptureButton_Click();
    QVERIFY(!f.movies().existingPlayer());
    QVERIFY(!f.board().slot(6).hasPicture());
    QCOMPARE(f.board().ActiveImageCount(), qint16(6));
}

void TestCapture::hiddenPlayerWindowIsNotCaptured()
{
    MovieFixture f;
    movie::DisplayMovie *window = openPlaying(f, m_mpg);
    QVERIFY(window);
    window->hide();
    f.board().setActiveSlot(3);
    click(*f.form, QStringLiteral("CmdMovie(2)"));
    QVERIFY(!f.board().slot(3).hasPicture());
    QVERIFY(f.board().GetStrFileName(3).isEmpty());
    QCOMPARE(f.board().ActiveImageCount(), qint16(3));
    QVERIFY(!QFileInfo::exists(f.board().GetSaveFileName(3)));
    QVERIFY(window->ActiveMovie1().controlPanelShown());
    QCOMPARE(window->ActiveMovie1().player().playbackState(), QMediaPlayer::PlayingState);
}

QTEST_MAIN(TestCapture)
#include "tst_capture.moc"
