// The built program under a real X server (xvfb-run): real X input from xdotool, the
// screen read back with ImageMagick's import, and regions of it checked.
#include "platform/settingsstore.h"
#include "testutils.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

const QColor kFrame(255, 128, 128);
const QColor kGreen(40, 160, 40);
const QColor kBlue(40, 40, 200);
// Slot n sits 1800 twips (120 pixels) right of slot n - 1 and 1320 twips (88 pixels) down.
constexpr int kColumnStep = 120;
constexpr int kRowStep = 88;

using testutils::tool;

bool near(QRgb pixel, QColor colour, int tolerance = 40)
{
    return std::abs(qRed(pixel) - colour.red()) + std::abs(qGreen(pixel) - colour.green()) +
               std::abs(qBlue(pixel) - colour.blue()) <=
           tolerance;
}

QRect colourBox(const QImage &screen, QColor colour, int tolerance)
{
    QRect box;
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x)
            if (near(screen.pixel(x, y), colour, tolerance))
                box |= QRect(x, y, 1, 1);
    return box;
}

} // namespace

class TestEndToEnd : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void startsWithTheFilesInTheSlots();
    void arrowKeysMoveTheFrame_data();
    void arrowKeysMoveTheFrame();
    void popupMenuClearsTheSlot();

private:
    QImage screen();
    /// Takes screenshots until `done` holds for one, for at most 30 seconds (the screen
    /// changes within a second or two).
    bool waitForScreen(const std::function<bool(const QImage &)> &done, QImage *last = nullptr);
    QRect frame(const QImage &image) { return colourBox(image, kFrame, 0); }
    QPoint slotCentre(int n) const
    {
        return m_slot0 + QPoint(kColumnStep * (n % 2) + 53, kRowStep * (n / 2) + 40);
    }

    QTemporaryDir m_home;
    QProcess m_program;
    QString m_window;
    QPoint m_slot0; ///< top-left corner of slot 0 on the screen
};

void TestEndToEnd::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "runs under xvfb-run");
    QVERIFY(m_home.isValid());
    for (const char *folder : {"config", "data", "cache", "runtime", "copies"})
        QVERIFY(QDir(m_home.path()).mkpath(QLatin1String(folder)));
    QFile::setPermissions(m_home.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    platform::IniSettingsStore(m_home.filePath(QStringLiteral("config/VezOrar/VezOrar.ini")))
        .write(QStringLiteral("Folder"), QStringLiteral("tempDrive"),
               m_home.filePath(QStringLiteral("copies")));
    QStringList photos;
    for (const auto &[name, colour] : {std::pair{"green.jpg", kGreen}, std::pair{"blue.jpg", kBlue}}) {
        QImage photo(640, 480, QImage::Format_RGB32);
        photo.fill(colour);
        photos << m_home.filePath(QLatin1String(name));
        QVERIFY(photo.save(photos.last(), "JPEG", 95));
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("HOME", m_home.path());
    for (const auto &[name, folder] :
         {std::pair{"XDG_CONFIG_HOME", "config"}, std::pair{"XDG_DATA_HOME", "data"},
          std::pair{"XDG_CACHE_HOME", "cache"}, std::pair{"XDG_RUNTIME_DIR", "runtime"}})
        env.insert(QLatin1String(name), m_home.filePath(QLatin1String(folder)));
    m_program.setProcessEnvironment(env);
    m_program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_program.start(QStringLiteral(VERDALO_BINARY_DIR "/app/verdalo"), photos);
    QVERIFY(m_program.waitForStarted());

    // xdotool waits for the window itself; the tool's own timeout bounds the wait.
    m_window =
        tool("xdotool", {"search", "--sync", "--onlyvisible", "--classname", "verdalo"}).section('\n', 0, 0);
    QVERIFY2(!m_window.isEmpty(), "the main window appeared within 20 s");
    int focused = -1;
    tool("xdotool", {"windowfocus", "--sync", m_window}, &focused);
    QCOMPARE(focused, 0);

    // The frame starts on slot 0: its corner is slot 0's.
    QImage shot;
    QVERIFY2(waitForScreen([this](const QImage &s) { return !frame(s).isEmpty(); }, &shot),
             "the frame showed within 30 s");
    m_slot0 = frame(shot).topLeft();
}

void TestEndToEnd::cleanupTestCase()
{
    m_program.kill();
    m_program.waitForFinished();
}

QImage TestEndToEnd::screen()
{
    const QString path = m_home.filePath(QStringLiteral("screen.png"));
    QFile::remove(path);
    tool("import", {"-window", "root", path});
    return QImage(path).convertToFormat(QImage::Format_RGB32);
}

bool TestEndToEnd::waitForScreen(const std::function<bool(const QImage &)> &done, QImage *last)
{
    QImage shot;
    const bool shown = QTest::qWaitFor(
        [&] {
            shot = screen();
            return !shot.isNull() && done(shot);
        },
        30000);
    if (last)
        *last = shot;
    return shown;
}

void TestEndToEnd::startsWithTheFilesInTheSlots()
{
    QImage shot;
    const bool filled = waitForScreen(
        [this](const QImage &s) {
            return near(s.pixel(slotCentre(0)), kGreen) && near(s.pixel(slotCentre(1)), kBlue);
        },
        &shot);
    QVERIFY2(filled, "slots 0 and 1 showed the two files within 30 s");
    for (int n = 2; n < 8; ++n) {
        QVERIFY(!near(shot.pixel(slotCentre(n)), kGreen, 90));
        QVERIFY(!near(shot.pixel(slotCentre(n)), kBlue, 90));
    }
    // The window as the README shows it.
    const QString geometry = tool("xdotool", {"getwindowgeometry", "--shell", m_window});
    QMap<QString, int> g;
    for (const QString &line : geometry.split('\n'))
        g.insert(line.section('=', 0, 0), line.section('=', 1).toInt());
    const QImage window = shot.copy(g.value("X"), g.value("Y"), g.value("WIDTH"), g.value("HEIGHT"));
    QVERIFY(!window.isNull());
    QVERIFY(window.save(QStringLiteral(SCREENSHOT_PATH)));
}

void TestEndToEnd::arrowKeysMoveTheFrame_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("slot"); // where the frame ends up
    // One walk round the board, each step starting where the previous one ended.
    QTest::newRow("right") << "Right" << 1;
    QTest::newRow("down") << "Down" << 3;
    QTest::newRow("down again") << "Down" << 5;
    QTest::newRow("left") << "Left" << 4;
    QTest::newRow("up") << "Up" << 2;
    QTest::newRow("left to the previous slot") << "Left" << 1;
}

void TestEndToEnd::arrowKeysMoveTheFrame()
{
    QFETCH(QString, key);
    QFETCH(int, slot);
    tool("xdotool", {"key", "--clearmodifiers", key});
    const QPoint expected = m_slot0 + QPoint(kColumnStep * (slot % 2), kRowStep * (slot / 2));
    QImage shot;
    const bool moved = waitForScreen([&](const QImage &s) { return frame(s).topLeft() == expected; }, &shot);
    QVERIFY2(moved, qPrintable(QStringLiteral("frame at %1,%2 after 30 s, expected %3,%4")
                                   .arg(frame(shot).left())
                                   .arg(frame(shot).top())
                                   .arg(expected.x())
                                   .arg(expected.y())));
    // The frame moves, the pictures stay.
    QVERIFY(near(shot.pixel(slotCentre(0)), kGreen));
    QVERIFY(near(shot.pixel(slotCentre(1)), kBlue));
}

void TestEndToEnd::popupMenuClearsTheSlot()
{
    // Right click on slot 0 makes it the active slot and opens the slot menu; "消す" is
    // the item just above the last one ("はりつけ"), whatever items above are shown.
    const QPoint target = slotCentre(0);
    tool("xdotool", {"mousemove", "--sync", QString::number(target.x()), QString::number(target.y())});
    tool("xdotool", {"click", "3"});
    QImage shot;
    QVERIFY2(waitForScreen([this](const QImage &s) { return frame(s).topLeft() == m_slot0; }, &shot),
             "the frame moved to slot 0 within 30 s");
    // The keys go to the menu once it shows.
    QVERIFY2(QTest::qWaitFor([] { return testutils::popupMenuShown(QStringLiteral("verdalo")); }, 20000),
             "the slot menu opened within 20 s");
    // Up from no highlighted item goes to the last item, then to the one above it.
    tool("xdotool", {"key", "--delay", "150", "Up", "Up", "Return"});
    const bool cleared =
        waitForScreen([this](const QImage &s) { return !near(s.pixel(slotCentre(0)), kGreen, 90); }, &shot);
    QVERIFY2(cleared, "slot 0 lost its picture within 30 s");
    QVERIFY(near(shot.pixel(slotCentre(1)), kBlue));
    QCOMPARE(frame(shot).topLeft(), m_slot0);
}

QTEST_GUILESS_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
