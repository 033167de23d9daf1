// Opening movies as people have them: movies with a sound track on a machine without a
// sound server (the suite's own environment), from each way a movie opens, and the
// endings that the open dialog lists, and a player program that falls while the movie
// plays. Real movies made with ffmpeg, played by the player program (Qt Multimedia in a
// process of its own); the tests check that it is still the same process at the end,
// since a crash of it no longer ends the test program.

#include "app/launchfiles.h"
#include "movie/moviewindow.h"
#include "movie/movieplayer.h"
#include "movie/playbackhost.h"
#include "movietestutils.h"
#include "imaging/picturefile.h"

#include <QDir>
#include <cstdlib>
#include <QFileInfo>
#include <csignal>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using movietest::click;
using movietest::MovieFixture;

class TestMovieOpen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void theSuiteHasNoSoundOutput();
    void movieWithSoundPlaysAndIsCaptured_data();
    void movieWithSoundPlaysAndIsCaptured();
    void secondMovieWithSoundReplacesTheFirst();
    void fallenPlayerLeavesTheBoard_data();
    void fallenPlayerLeavesTheBoard();
    void pausedPlayerIsNotTakenForHung();
    void openDialogListsEveryMovieEnding();

private:
    QTemporaryDir m_movies;
    QString m_mp4;
    QString m_mpg;
};

namespace {

/// A movie of a moving test pattern with a sine tone as its sound track.
QString makeMovieWithSound(const QString &folder, const QString &name, const QStringList &codecs)
{
    const QString path = QDir(folder).filePath(name);
    QStringList args{QStringLiteral("-loglevel"),
                     QStringLiteral("error"),
                     QStringLiteral("-y"),
                     QStringLiteral("-f"),
                     QStringLiteral("lavfi"),
                     QStringLiteral("-i"),
                     QStringLiteral("testsrc=size=320x240:rate=25:duration=20"),
                     QStringLiteral("-f"),
                     QStringLiteral("lavfi"),
                     QStringLiteral("-i"),
                     QStringLiteral("sine=frequency=440:sample_rate=44100:duration=20")};
    args << codecs << QStringLiteral("-shortest") << path;
    const testutils::ProgramRun ffmpeg = testutils::runProgram(QStringLiteral("ffmpeg"), args);
    if (ffmpeg.exitCode != 0) {
        qWarning("ffmpeg failed: %s", qPrintable(ffmpeg.out + ffmpeg.err));
        return {};
    }
    return path;
}

} // namespace

void TestMovieOpen::initTestCase()
{
    QVERIFY(m_movies.isValid());
    // What phones and cameras write (H.264 with AAC in MP4), and an MPEG-1 movie with
    // MPEG audio layer II, the classic .mpg.
    m_mp4 = makeMovieWithSound(m_movies.path(), QStringLiteral("phone.mp4"),
                               {QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-pix_fmt"),
                                QStringLiteral("yuv420p"), QStringLiteral("-c:a"), QStringLiteral("aac")});
    m_mpg = makeMovieWithSound(m_movies.path(), QStringLiteral("classic.mpg"),
                               {QStringLiteral("-c:v"), QStringLiteral("mpeg1video"), QStringLiteral("-q:v"),
                                QStringLiteral("3"), QStringLiteral("-c:a"), QStringLiteral("mp2")});
    QVERIFY(!m_mp4.isEmpty());
    QVERIFY(!m_mpg.isEmpty());
}

// The cases below are about a machine without sound; the suite points the sound client
// at a server that does not exist, so this holds on a desktop with sound as well.
void TestMovieOpen::theSuiteHasNoSoundOutput()
{
    QVERIFY2(!movie::soundOutputWorks(), "a sound output opens: the suite should run without a sound server");
}

void TestMovieOpen::movieWithSoundPlaysAndIsCaptured_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("kind");
    for (const char *route : {"open button", "command line", "drop"})
        for (const char *kind : {"mp4 with AAC", "mpg with MP2"})
            QTest::addRow("%s, %s", route, kind) << QString::fromLatin1(route) << QString::fromLatin1(kind);
}

void TestMovieOpen::movieWithSoundPlaysAndIsCaptured()
{
    QFETCH(QString, route);
    QFETCH(QString, kind);
    const QString file = kind.startsWith(QLatin1String("mp4")) ? m_mp4 : m_mpg;
    MovieFixture f;
    f.window->show();
    if (route == QLatin1String("open button")) {
        f.dialogs.fileAnswers = {file};
        click(*f.window, QStringLiteral("ButOpenMovie"));
    } else if (route == QLatin1String("command line")) {
        launch::openFiles(*f.window, nullptr, {file});
    } else {
        f.window->dropFiles(5, {file});
    }
    QVERIFY(f.dialogs.shown.size() <= 1); // the open dialog, and no message
    QPointer<movie::MovieWindow> window = f.movies().existingMovieWindow();
    QVERIFY(window);
    QCOMPARE(window->player().fileName(), file);
    movie::PlayerProcess &player = window->player().process();
    movietest::PlayWatch plays(player, [](qint64 ms) { return ms >= 2000; });

    QTRY_VERIFY2_WITH_TIMEOUT(player.processId() > 0, "the player program to start", 60000);
    const qint64 pid = player.processId();
    // The movie has its sound track and opens without sound: there is nothing to play it on.
    QTRY_VERIFY2_WITH_TIMEOUT(player.soundTrackCount() > 0, "the movie's tracks to be known", 60000);
    QVERIFY(!player.playsSound());
    // The picture plays on, well past the moment the sound would have started.
    QTRY_VERIFY2_WITH_TIMEOUT(!window->player().view().frame().isNull(), "the first frame", 60000);
    const QImage first = window->player().view().frame();
    QTRY_VERIFY2_WITH_TIMEOUT(plays.played(),
                              qPrintable(QStringLiteral("two seconds of the movie to play; ") + plays.seen()), 60000);
    QTRY_VERIFY2_WITH_TIMEOUT(testutils::imageDifference(window->player().view().frame(), first) > 1.0,
                              "a later frame that differs from the first", 60000);
    QVERIFY(window->player().view().message().isEmpty());

    // A frame is captured into the active slot and its copy written.
    const int slot = f.board().activeSlot();
    click(*f.window, QStringLiteral("CmdMovie(2)"));
    QVERIFY(f.board().slot(slot).hasPicture());
    const QString copy = f.board().tempCopyPath(slot);
    QCOMPARE(f.board().slotFilePath(slot), copy);
    const imaging::PictureLoad stored = imaging::loadPicture(copy);
    QVERIFY(stored.ok());
    QCOMPARE(stored.naturalSize, QSize(320, 240));
    QVERIFY2(testutils::imageDifference(stored.image, window->player().view().grab().toImage()) < 4.0,
             "the copy is not what the player shows");
    QImage black(stored.image.size(), QImage::Format_RGB32);
    black.fill(Qt::black);
    QVERIFY2(testutils::imageDifference(stored.image, black) > 40,
             "the copy is black, not the colourful pattern");

    // The program is still up, in movie mode, and the movie plays on from the player's
    // own play button.
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QVERIFY(f.movies().inMovieMode());
    QCOMPARE(player.playbackState(), movie::PlaybackState::Paused);
    auto *play = window->player().controlPanel().findChild<QToolButton *>(QStringLiteral("play"));
    QVERIFY(play);
    play->click();
    QCOMPARE(player.playbackState(), movie::PlaybackState::Playing);
    QTRY_VERIFY2_WITH_TIMEOUT(testutils::imageDifference(window->player().view().frame(), stored.image) > 1.0,
                              "a frame after the captured one", 60000);
    // All of it in the one player program, which never fell.
    QVERIFY(player.running());
    QCOMPARE(player.processId(), pid);
    QVERIFY(window->player().view().message().isEmpty());
    click(*f.window, QStringLiteral("BtCloseMov"));
    QVERIFY(!window);
    QVERIFY(f.window->isVisible());
}

// A second movie with sound in the open window gets a player of its own, again without
// sound, and shows its own picture.
void TestMovieOpen::secondMovieWithSoundReplacesTheFirst()
{
    MovieFixture f;
    f.movies().openMovie(m_mp4);
    movie::MovieWindow *window = f.movies().existingMovieWindow();
    QVERIFY(window);
    QTRY_VERIFY2_WITH_TIMEOUT(window->player().process().position() >= 1000, "the first movie to play",
                              60000);
    const qint64 first = window->player().process().processId();

    f.window->dropFiles(2, {m_mpg});
    QCOMPARE(f.movies().existingMovieWindow(), window);
    movie::PlayerProcess &second = window->player().process();
    // A second of the movie while the player program says it plays (which it need not
    // say any more when the test looks: a busy machine may have let it play to the end).
    movietest::PlayWatch plays(second, [](qint64 ms) { return ms >= 1000; });
    QCOMPARE(second.file(), QFileInfo(m_mpg).absoluteFilePath());
    QVERIFY(second.running());
    QVERIFY(second.processId() != first);
    QTRY_VERIFY2_WITH_TIMEOUT(second.soundTrackCount() > 0, "the second movie's tracks to be known", 60000);
    QVERIFY(!second.playsSound());
    QTRY_VERIFY2_WITH_TIMEOUT(plays.played(),
                              qPrintable(QStringLiteral("the second movie to play; ") + plays.seen()), 60000);
    QVERIFY(!window->player().view().frame().isNull());
    QVERIFY(second.running());
    QVERIFY(window->player().view().message().isEmpty());
}

void TestMovieOpen::fallenPlayerLeavesTheBoard_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("segmentation fault") << SIGSEGV;
    QTest::newRow("killed") << SIGKILL;
    QTest::newRow("aborted") << SIGABRT;
    // Alive but sending nothing while the movie plays: hung, told like a fall.
    QTest::newRow("hung (stopped)") << SIGSTOP;
}

// The player program falls while the movie with sound plays (as Qt 6.4's FFmpeg backend
// does in its audio thread when a sound output fails): the player window says so in
// place of the picture, the board keeps its pictures, texts and copies, and the next
// movie plays in a new player program.
void TestMovieOpen::fallenPlayerLeavesTheBoard()
{
    QFETCH(int, signalNumber);
    MovieFixture f;
    f.window->show();
    for (int n = 0; n < 3; ++n) {
        QString picture = testutils::writePicture(f.dir.path(), QStringLiteral("p%1.jpg").arg(n),
                                                  QSize(160, 120), QColor(60 * n, 200, 40));
        testutils::placeFile(f.board(), picture, n);
    }
    f.board().setSlotText(1, QStringLiteral("メモ"));
    f.board().setTextShown(1, true);
    f.window->dropFiles(3, {m_mp4});
    QPointer<movie::MovieWindow> window = f.movies().existingMovieWindow();
    QVERIFY(window);
    movie::PlayerProcess &player = window->player().process();
    QTRY_VERIFY2_WITH_TIMEOUT(!window->player().view().frame().isNull(), "the first frame", 60000);
    click(*f.window, QStringLiteral("CmdMovie(2)")); // a frame into slot 3
    QVERIFY(f.board().slot(3).hasPicture());
    QCOMPARE(player.playbackState(), movie::PlaybackState::Paused);
    // The movie plays on from where the capture held it: half a second away from it
    // while the player program says it plays (a movie that had ended starts anew). It
    // need not be playing still when the test looks: on a busy machine the movie may
    // have played to its end by then.
    const qint64 heldAt = player.position();
    movietest::PlayWatch playsOn(player, [heldAt](qint64 ms) { return std::abs(ms - heldAt) >= 500; });
    window->player().play();
    QTRY_VERIFY2_WITH_TIMEOUT(playsOn.played(),
                              qPrintable(QStringLiteral("the movie to play on after the capture; ") + playsOn.seen()),
                              60000);

    struct Slot {
        QImage picture;
        QString file;
        QString text;
        bool textShown;
    };
    QList<Slot> before;
    for (int n = 0; n < 8; ++n) {
        const SlotView &v = f.board().slot(n);
        before.append({v.picture, f.board().slotFilePath(n), v.text, v.textShown});
    }
    const qint16 active = f.board().activeSlot();

    const qint64 pid = player.processId();
    QVERIFY(pid > 0);
    // A hung player program is told after a short silence here, not the generous one
    // that keeps a slow machine from false alarms.
    player.setSilenceLimit(2000);
    QCOMPARE(::kill(pid_t(pid), signalNumber), 0);

    QTRY_VERIFY2_WITH_TIMEOUT(
        window->player().view().message().startsWith(QStringLiteral("動画の再生が止まりました。\nphone.mp4")),
        qPrintable(QStringLiteral("the window to say that the movie stopped; it says: ") +
                   window->player().view().message()),
        60000);
    QVERIFY(window->player().view().frame().isNull());
    QVERIFY(!player.running());
    QCOMPARE(player.playbackState(), movie::PlaybackState::Stopped);
    player.setSilenceLimit(movie::PlayerProcess::kSilenceLimitMs);
    // The hung player program is ended, not left behind.
    QTRY_VERIFY2_WITH_TIMEOUT(::kill(pid_t(pid), 0) != 0, "the player program to be gone", 60000);
    // What the window shows, a capture takes: the message, not a picture of the movie.
    const QImage shown = window->grabClientArea();
    QImage black(shown.size(), QImage::Format_RGB32);
    black.fill(Qt::black);
    QVERIFY2(testutils::imageDifference(shown, black) > 0.1, "the message is drawn");

    // The program and its board are as they were.
    QVERIFY(f.window->isVisible());
    QVERIFY(window->isVisible());
    QVERIFY(f.movies().inMovieMode());
    QCOMPARE(f.board().activeSlot(), active);
    for (int n = 0; n < 8; ++n) {
        const SlotView &v = f.board().slot(n);
        QCOMPARE(v.picture, before[n].picture);
        QCOMPARE(f.board().slotFilePath(n), before[n].file);
        QCOMPARE(v.text, before[n].text);
        QCOMPARE(v.textShown, before[n].textShown);
        if (!before[n].file.isEmpty())
            QVERIFY(QFileInfo(before[n].file).isFile());
    }
    QVERIFY(f.dialogs.shown.isEmpty());

    // The player's play button starts the movie anew, in a new player program.
    auto *play = window->player().controlPanel().findChild<QToolButton *>(QStringLiteral("play"));
    QVERIFY(play);
    play->click();
    QVERIFY(player.running());
    QVERIFY(player.processId() != pid);
    QTRY_VERIFY2_WITH_TIMEOUT(!window->player().view().frame().isNull(), "the movie's first frame again",
                              60000);
    QVERIFY(window->player().view().message().isEmpty());
    const qint64 again = player.processId();

    // The next movie plays in a new player program, in the same window.
    f.movies().openMovie(m_mpg);
    QCOMPARE(f.movies().existingMovieWindow(), window.data());
    QVERIFY(player.running());
    QVERIFY(player.processId() != again);
    QTRY_VERIFY2_WITH_TIMEOUT(!window->player().view().frame().isNull(), "the next movie's first frame",
                              60000);
    QVERIFY(window->player().view().message().isEmpty());
}

// A paused movie sends nothing: a player program that stays silent then is not taken
// for hung, even when it cannot answer at all, and the movie plays on afterwards.
void TestMovieOpen::pausedPlayerIsNotTakenForHung()
{
    MovieFixture f;
    f.movies().openMovie(m_mpg);
    QPointer<movie::MovieWindow> window = f.movies().existingMovieWindow();
    QVERIFY(window);
    movie::MoviePlayer &control = window->player();
    movie::PlayerProcess &player = control.process();
    QTRY_VERIFY2_WITH_TIMEOUT(!control.view().frame().isNull(), "the first frame", 60000);
    constexpr int kLimitMs = 1000;
    player.setSilenceLimit(kLimitMs);
    control.pause();
    QTRY_VERIFY2_WITH_TIMEOUT(player.reportedState() == movie::PlaybackState::Paused,
                              "the player program reported the movie paused", 60000);
    const qint64 pid = player.processId();
    QCOMPARE(::kill(pid_t(pid), SIGSTOP), 0);

    // Three times the limit passes, as another player shows three seconds of a movie.
    movietest::MovieClock clock(m_mpg);
    QVERIFY2(clock.waitPlayed(3 * kLimitMs), "a second player played 3 s of the movie within a minute");
    QVERIFY(player.running());
    QCOMPARE(player.processId(), pid);
    QVERIFY2(control.view().message().isEmpty(), qPrintable(control.view().message()));
    QCOMPARE(player.playbackState(), movie::PlaybackState::Paused);

    // Going on, the same player program plays the movie on.
    player.setSilenceLimit(movie::PlayerProcess::kSilenceLimitMs);
    QCOMPARE(::kill(pid_t(pid), SIGCONT), 0);
    const qint64 heldAt = player.position();
    movietest::PlayWatch playsOn(player, [heldAt](qint64 ms) { return ms >= heldAt + 500; });
    control.play();
    QTRY_VERIFY2_WITH_TIMEOUT(playsOn.played(),
                              qPrintable(QStringLiteral("the movie to play on; ") + playsOn.seen()), 60000);
    QCOMPARE(player.processId(), pid);
    QVERIFY(control.view().message().isEmpty());
}

// Every ending that the program opens as a movie is in the dialog's movie filter, after
// the classic ones; the filter's patterns pick exactly those files from a folder.
void TestMovieOpen::openDialogListsEveryMovieEnding()
{
    const QString filter = movie::kMovieFilter;
    QVERIFY(filter.startsWith(QLatin1String("DirectShow files (*.mpg *.mpa *.mpv *.mov *.mpeg *.avi")));
    QVERIFY(filter.endsWith(QLatin1String(";;files (*)")));
    const QRegularExpressionMatch first =
        QRegularExpression(QStringLiteral("^[^(]*\\(([^)]*)\\)")).match(filter);
    QVERIFY(first.hasMatch());
    const QStringList patterns = first.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // And everything the dialog offers as a movie, the program opens as one.
    for (const QString &pattern : patterns) {
        QVERIFY2(pattern.startsWith(QLatin1String("*.")), qPrintable(pattern));
        QString name = QStringLiteral("/films/clip") + pattern.mid(1);
        QVERIFY2(SlotPlacement::pictureKind(name) == PictureKind::Movie, qPrintable(pattern));
    }

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QStringList movies;
    for (const char *ending :
         {".mpg", ".mpa", ".mpv", ".mpeg", ".avi", ".mov", ".mp4", ".m4v", ".mkv", ".webm", ".wmv", ".MP4"}) {
        QString name = QStringLiteral("clip") + QLatin1String(ending);
        QCOMPARE(SlotPlacement::pictureKind(name), PictureKind::Movie);
        movies << name;
    }
    QStringList others{QStringLiteral("photo.jpg"), QStringLiteral("notes.txt"), QStringLiteral("page.html")};
    for (const QString &name : movies + others) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QStringList listed = QDir(dir.path()).entryList(patterns, QDir::Files);
    listed.sort();
    movies.sort();
    QCOMPARE(listed, movies);
}

QTEST_MAIN(TestMovieOpen)
#include "tst_movieopen.moc"
