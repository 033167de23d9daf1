// The built program under a Wayland compositor: weston's headless backend (drawing with
// pixman), its socket in the test's own runtime folder. What the program asks of the
// compositor is read from weston's protocol log, what it draws from weston's
// screenshooter (weston --debug). weston draws no title bars for its clients, so the
// window draws its own: the test compares it with the same window drawn offscreen.
#include "board/slotwidgets.h"
#include "platform/fonts.h"
#include "platform/printercatalogue.h"
#include "platform/settingsstore.h"
#include "testutils.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

const QColor kFrame(255, 128, 128);
const QColor kGreen(40, 160, 40);
const QColor kBlue(40, 40, 200);
const QString kSocket = QStringLiteral("verdalo-test");
// Slot n sits 1800 twips (120 pixels) right of slot n - 1 and 1320 twips (88 pixels)
// down; an empty slot's view is 107 x 80 pixels with a one-pixel black border.
constexpr int kColumnStep = 120;
constexpr int kRowStep = 88;
constexpr QSize kEmptySlot(107, 80);

int distance(QRgb pixel, QColor colour)
{
    return std::abs(qRed(pixel) - colour.red()) + std::abs(qGreen(pixel) - colour.green()) +
           std::abs(qBlue(pixel) - colour.blue());
}

bool near(QRgb pixel, QColor colour, int tolerance = 40)
{
    return distance(pixel, colour) <= tolerance;
}

QRect colourBox(const QImage &image, QColor colour)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == colour.rgb())
                box |= QRect(x, y, 1, 1);
    return box;
}

/// The columns that the title's characters cover inside `area`, counted from its left
/// edge: pixels at least half as far from the bar's background (what the bar shows at
/// `area`'s left edge) as the title's strongest, whatever colours the title is drawn in.
std::pair<int, int> inkColumns(const QImage &image, const QRect &area)
{
    const QColor background = image.pixelColor(area.left(), area.top() + 1);
    int strongest = 0;
    for (int x = area.left(); x <= area.right(); ++x)
        for (int y = area.top(); y <= area.bottom(); ++y)
            if (image.valid(x, y))
                strongest = std::max(strongest, distance(image.pixel(x, y), background));
    int left = -1;
    int right = -1;
    for (int x = area.left(); x <= area.right(); ++x)
        for (int y = area.top(); y <= area.bottom(); ++y)
            if (image.valid(x, y) && strongest > 60 &&
                distance(image.pixel(x, y), background) * 2 >= strongest) {
                if (left < 0)
                    left = x;
                right = x;
                break;
            }
    return {left - area.left(), right - area.left()};
}

} // namespace

class TestWayland : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void asksForItsTitle();
    void drawsTheBoardsSlots();
    void drawsTheWholeTitle();

private:
    QProcessEnvironment waylandEnvironment() const;
    QString westonLog() const
    {
        return QString::fromUtf8(testutils::fileBytes(m_home.filePath("weston.log")));
    }
    /// A screenshot of the whole output, or a null image when none could be taken.
    QImage screenshot();
    /// Takes screenshots until `done` holds for one, for at most 60 seconds.
    bool waitForScreen(const std::function<bool(const QImage &)> &done, QImage *last);
    QPoint slotCorner(int n) const { return m_slot0 + QPoint(kColumnStep * (n % 2), kRowStep * (n / 2)); }
    QPoint slotCentre(int n) const { return slotCorner(n) + QPoint(53, 40); }

    QTemporaryDir m_home;
    QProcess m_weston;
    QProcess m_program;
    QString m_caption;
    QImage m_shot;  ///< the board with both photos shown
    QPoint m_slot0; ///< slot 0's top-left corner on the output
};

void TestWayland::initTestCase()
{
    const QString weston = QStandardPaths::findExecutable(QStringLiteral("weston"));
    if (weston.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("weston-screenshooter")).isEmpty())
        QSKIP("weston and weston-screenshooter are not installed (scripts/setup.sh installs weston)");
    QVERIFY(m_home.isValid());
    for (const char *folder : {"config", "data", "cache", "runtime", "copies", "shots"})
        QVERIFY(QDir(m_home.path()).mkpath(QLatin1String(folder)));
    QFile::setPermissions(m_home.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    platform::installJapaneseFonts();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.filePath("runtime"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    m_weston.setProcessEnvironment(env);
    m_weston.setProcessChannelMode(QProcess::MergedChannels);
    m_weston.setStandardOutputFile(m_home.filePath("weston.out"));
    // The protocol log shows what the program asks for; the debug protocol lets the
    // screenshooter take the output.
    m_weston.start(weston,
                   {QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--use-pixman"),
                    QStringLiteral("--width=1280"), QStringLiteral("--height=1024"),
                    QStringLiteral("--socket=") + kSocket, QStringLiteral("--idle-time=0"),
                    QStringLiteral("--debug"), QStringLiteral("--log=") + m_home.filePath("weston.log"),
                    QStringLiteral("--logger-scopes=log,proto")});
    if (!m_weston.waitForStarted())
        QSKIP(qPrintable(QStringLiteral("weston could not be started: ") + m_weston.errorString()));
    const QString socket = m_home.filePath(QStringLiteral("runtime/") + kSocket);
    // weston takes the socket's lock file before it binds the socket: wait for the socket.
    const bool listening = QTest::qWaitFor(
        [&] { return m_weston.state() != QProcess::Running || QFile::exists(socket); }, 60000);
    if (m_weston.state() != QProcess::Running)
        QSKIP(qPrintable(QStringLiteral("weston cannot run here; it said:\n") +
                         QString::fromUtf8(testutils::fileBytes(m_home.filePath("weston.out"))).right(2000) +
                         westonLog().right(2000)));
    QVERIFY2(listening && QFile::exists(socket), "weston opened its socket within 60 s");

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
    const QString printer = platform::CupsPrinterCatalogue().defaultPrinter();
    m_caption = QStringLiteral("プリンタ：") + (printer.isEmpty() ? platform::kPdfPrinterName : printer);

    QProcessEnvironment programEnv = waylandEnvironment();
    programEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    programEnv.insert(QStringLiteral("HOME"), m_home.path());
    for (const auto &[name, folder] :
         {std::pair{"XDG_CONFIG_HOME", "config"}, std::pair{"XDG_DATA_HOME", "data"},
          std::pair{"XDG_CACHE_HOME", "cache"}})
        programEnv.insert(QLatin1String(name), m_home.filePath(QLatin1String(folder)));
    // The title bar the program chooses by itself, not one asked for in the test's
    // surroundings.
    programEnv.remove(QStringLiteral("QT_WAYLAND_DECORATION"));
    programEnv.remove(QStringLiteral("QT_WAYLAND_DISABLE_WINDOWDECORATION"));
    programEnv.remove(QStringLiteral("DISPLAY"));
    m_program.setProcessEnvironment(programEnv);
    m_program.setProcessChannelMode(QProcess::ForwardedChannels);
    m_program.start(QStringLiteral(VERDALO_BINARY_DIR "/app/verdalo"), photos);
    QVERIFY(m_program.waitForStarted());

    // The frame starts on slot 0 and the photos fill slots 0 and 1.
    QImage shot;
    const bool shown = waitForScreen(
        [this](const QImage &s) {
            const QRect frame = colourBox(s, kFrame);
            if (frame.isEmpty())
                return false;
            m_slot0 = frame.topLeft();
            return s.valid(slotCentre(1)) && near(s.pixel(slotCentre(0)), kGreen) &&
                   near(s.pixel(slotCentre(1)), kBlue);
        },
        &shot);
    QVERIFY2(shown, "the window showed the frame and both photos within 60 s");
    m_shot = shot;
}

void TestWayland::cleanupTestCase()
{
    for (QProcess *process : {&m_program, &m_weston}) {
        if (process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        if (!process->waitForFinished(10000)) {
            process->kill();
            process->waitForFinished();
        }
    }
}

QProcessEnvironment TestWayland::waylandEnvironment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.filePath("runtime"));
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), kSocket);
    return env;
}

QImage TestWayland::screenshot()
{
    QDir shots(m_home.filePath("shots"));
    for (const QString &old : shots.entryList({QStringLiteral("*.png")}, QDir::Files))
        shots.remove(old);
    QProcess shooter;
    shooter.setProcessEnvironment(waylandEnvironment());
    shooter.setWorkingDirectory(shots.path());
    shooter.setProcessChannelMode(QProcess::MergedChannels);
    shooter.start(QStringLiteral("weston-screenshooter"), {});
    if (!shooter.waitForFinished(20000)) {
        shooter.kill();
        shooter.waitForFinished();
        return {};
    }
    const QStringList taken = shots.entryList({QStringLiteral("*.png")}, QDir::Files);
    return taken.isEmpty() ? QImage()
                           : QImage(shots.filePath(taken.first())).convertToFormat(QImage::Format_RGB32);
}

bool TestWayland::waitForScreen(const std::function<bool(const QImage &)> &done, QImage *last)
{
    QImage shot;
    const bool shown = QTest::qWaitFor(
        [&] {
            shot = screenshot();
            return !shot.isNull() && done(shot);
        },
        60000);
    *last = shot;
    return shown;
}

void TestWayland::asksForItsTitle()
{
    // e.g. `xdg_toplevel@14.set_title("プリンタ：PDFファイル")`
    const QString request = QStringLiteral(".set_title(\"%1\")").arg(m_caption);
    QVERIFY2(QTest::qWaitFor([&] { return westonLog().contains(request); }, 30000),
             qPrintable(QStringLiteral("weston's protocol log shows %1 within 30 s").arg(request)));
}

void TestWayland::drawsTheBoardsSlots()
{
    // Every slot's view at its place: the photos in slots 0 and 1, the empty slots'
    // black borders on all four sides, nothing of the photos in them.
    QVERIFY(near(m_shot.pixel(slotCentre(0)), kGreen));
    QVERIFY(near(m_shot.pixel(slotCentre(1)), kBlue));
    for (int n = 2; n < 8; ++n) {
        const QPoint corner = slotCorner(n);
        const QPoint right(kEmptySlot.width() - 1, 0);
        const QPoint bottom(0, kEmptySlot.height() - 1);
        for (const QPoint &edge : {corner + QPoint(0, 40), corner + right + QPoint(0, 40),
                                   corner + QPoint(53, 0), corner + bottom + QPoint(53, 0)})
            QVERIFY2(
                near(m_shot.pixel(edge), Qt::black, 60),
                qPrintable(QStringLiteral("slot %1's border at %2,%3").arg(n).arg(edge.x()).arg(edge.y())));
        QVERIFY(!near(m_shot.pixel(slotCentre(n)), kGreen, 90));
        QVERIFY(!near(m_shot.pixel(slotCentre(n)), kBlue, 90));
        QVERIFY(!near(m_shot.pixel(slotCentre(n)), Qt::black, 90));
    }
    QVERIFY(m_shot.save(m_home.filePath("board.png")));
}

void TestWayland::drawsTheWholeTitle()
{
    // weston 10 offers to draw no title bars (no xdg-decoration in its list of interfaces,
    // which the protocol log shows), so the window draws its own.
    if (westonLog().contains(QLatin1String("zxdg_decoration_manager_v1")))
        QSKIP("this weston draws the title bars of its windows itself; the window then draws none");
    // The same window offscreen, with the same title and its own title bar.
    testutils::BoardFixture f;
    f.window->setPrinterCaption(m_caption.mid(int(QStringLiteral("プリンタ：").size())));
    QCOMPARE(f.window->windowTitle(), m_caption);
    f.window->drawOwnTitleBar();
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    const auto *bar = f.window->ownTitleBar();
    QVERIFY(bar);
    const QImage offscreen = f.window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint slot0 = f.window->pictureView(0)->mapTo(f.window.get(), QPoint(0, 0));
    const QRect barRect = bar->geometry();
    // On the output: where the window's slot 0 is.
    const QPoint origin = m_slot0 - slot0;
    const std::pair<int, int> expected = inkColumns(offscreen, barRect.adjusted(0, 1, -30, -2));
    const std::pair<int, int> shown = inkColumns(m_shot, barRect.translated(origin).adjusted(0, 1, -30, -2));
    QVERIFY2(expected.first >= 0 && expected.second - expected.first > 60,
             "the offscreen window draws its title");
    // Fully shown: from its first character to its last, as offscreen (the title of an
    // inactive window, in another colour, may differ by a pixel at its edges).
    QVERIFY2(std::abs(shown.first - expected.first) <= 3 && std::abs(shown.second - expected.second) <= 3,
             qPrintable(QStringLiteral("title drawn over columns %1 to %2 of the bar, expected %3 to %4")
                            .arg(shown.first)
                            .arg(shown.second)
                            .arg(expected.first)
                            .arg(expected.second)));
}

QTEST_MAIN(TestWayland)
#include "tst_wayland.moc"
