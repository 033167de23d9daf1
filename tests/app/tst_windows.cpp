// The windows as a window manager sees them: the built program and the fixed dialogs
// under a real X server (xvfb-run) with a standards-following window manager (openbox),
// read back with xprop: titles exactly as the program sets them, and the hints that
// keep the fixed windows from being resized or maximised and ask for no minimise box.
#include "platform/printercatalogue.h"
#include "platform/settingsstore.h"
#include "printing/printprogressdialog.h"
#include "printing/printdialog.h"
#include "settings/aboutbox.h"
#include "settings/settingsdialog.h"
#include "testutils.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// _MOTIF_WM_HINTS fields (flags, functions, decorations) and their bits.
constexpr unsigned kHintsFunctions = 1u << 0;
constexpr unsigned kHintsDecorations = 1u << 1;
constexpr unsigned kFunctionMinimize = 1u << 3;
constexpr unsigned kFunctionMaximize = 1u << 4;
constexpr unsigned kFunctionClose = 1u << 5;
constexpr unsigned kDecorationMinimize = 1u << 5;
constexpr unsigned kDecorationMaximize = 1u << 6;

using testutils::tool;

/// The first visible window whose class name or title (`by`: "--classname", "--name")
/// matches, once it is there; empty after 20 seconds without one.
QString findWindow(const QString &by, const QString &pattern)
{
    // One search ends early, with nothing, when a window it looks at closes meanwhile (the
    // menu that closes as the box opens): searched again until the window is there.
    QString found;
    const bool seen = QTest::qWaitFor(
        [&] {
            found = tool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), by, pattern})
                        .section(QLatin1Char('\n'), 0, 0);
            return !found.isEmpty();
        },
        20000);
    return seen ? found : QString();
}

/// What the window manager reads from a client window and what it sets on it.
struct WindowHints {
    QString netName;       ///< _NET_WM_NAME
    QString name;          ///< WM_NAME
    QStringList allowed;   ///< _NET_WM_ALLOWED_ACTIONS, set by the window manager
    QStringList state;     ///< _NET_WM_STATE
    QList<unsigned> motif; ///< _MOTIF_WM_HINTS
    QSize minimum, maximum;
};

QString quoted(const QString &line)
{
    const qsizetype first = line.indexOf(QLatin1Char('"'));
    const qsizetype last = line.lastIndexOf(QLatin1Char('"'));
    return first >= 0 && last > first ? line.mid(first + 1, last - first - 1) : QString();
}

QStringList atoms(const QString &line)
{
    return line.section(QLatin1Char('='), 1)
        .split(QLatin1Char(','), Qt::SkipEmptyParts)
        .replaceInStrings(QRegularExpression(QStringLiteral("^\\s+|\\s+$")), QString());
}

QSize hintSize(const QString &hints, const char *which)
{
    const QRegularExpression pattern(
        QStringLiteral("program specified %1 size: (\\d+) by (\\d+)").arg(QLatin1String(which)));
    const QRegularExpressionMatch match = pattern.match(hints);
    return match.hasMatch() ? QSize(match.captured(1).toInt(), match.captured(2).toInt()) : QSize();
}

/// Reads the window's properties once the window manager manages it (it then sets the
/// allowed actions); events keep flowing meanwhile, so that windows of the test process
/// itself map. A window is managed within a second; the wait gives it twenty.
WindowHints readHints(const QString &window)
{
    WindowHints hints;
    QString allowed;
    const bool managed = QTest::qWaitFor(
        [&] {
            allowed = tool(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("-notype"),
                                                     QStringLiteral("_NET_WM_ALLOWED_ACTIONS")});
            return allowed.contains(QLatin1Char('='));
        },
        20000);
    if (!managed)
        return hints; // nothing to read: the caller reports it
    hints.allowed = atoms(allowed);
    const auto read = [&window](const char *property) {
        return tool(QStringLiteral("xprop"),
                    {QStringLiteral("-id"), window, QStringLiteral("-notype"), QLatin1String(property)});
    };
    hints.netName = quoted(read("_NET_WM_NAME"));
    hints.name = quoted(read("WM_NAME"));
    hints.state = atoms(read("_NET_WM_STATE"));
    for (const QString &field : atoms(read("_MOTIF_WM_HINTS")))
        hints.motif << field.toUInt(nullptr, 16);
    const QString normal = read("WM_NORMAL_HINTS");
    hints.minimum = hintSize(normal, "minimum");
    hints.maximum = hintSize(normal, "maximum");
    return hints;
}

/// A fixed window: one size only, neither resizing nor maximising offered; the
/// Motif hints ask for a close box and no minimise or maximise box or function.
/// (openbox deliberately ignores the Motif minimise bit, so it still offers to
/// minimise; window managers that honour the hints do not.)
void verifyFixed(const WindowHints &hints)
{
    QVERIFY(hints.minimum.isValid());
    QCOMPARE(hints.minimum, hints.maximum);
    for (const char *action :
         {"_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT"})
        QVERIFY2(!hints.allowed.contains(QLatin1String(action)), action);
    QVERIFY(hints.allowed.contains(QStringLiteral("_NET_WM_ACTION_CLOSE")));
    QCOMPARE(hints.motif.size(), 5);
    const unsigned flags = hints.motif.at(0);
    const unsigned functions = hints.motif.at(1);
    const unsigned decorations = hints.motif.at(2);
    QVERIFY(flags & kHintsFunctions);
    QVERIFY(flags & kHintsDecorations);
    QVERIFY(functions & kFunctionClose);
    QVERIFY(!(functions & (kFunctionMinimize | kFunctionMaximize)));
    QVERIFY(!(decorations & (kDecorationMinimize | kDecorationMaximize)));
}

} // namespace

class TestWindows : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void programWindows();
    void fixedDialogs_data();
    void fixedDialogs();

private:
    QProcess m_windowManager;
};

void TestWindows::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "runs under xvfb-run");
    m_windowManager.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    m_windowManager.setStandardErrorFile(QProcess::nullDevice());
    m_windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    QVERIFY2(m_windowManager.waitForStarted(), "openbox runs (scripts/setup.sh installs it)");
    // openbox takes over within a second or two.
    QVERIFY2(QTest::qWaitFor(
                 [] {
                     return tool(QStringLiteral("xprop"),
                                 {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                         .contains(QLatin1String("window id"));
                 },
                 20000),
             "openbox took over the screen within 20 s");
}

void TestWindows::cleanupTestCase()
{
    m_windowManager.terminate();
    if (!m_windowManager.waitForFinished(5000)) {
        m_windowManager.kill();
        m_windowManager.waitForFinished();
    }
}

void TestWindows::programWindows()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QDir dir(home.path());
    for (const char *folder : {"config", "data", "cache", "runtime", "copies"})
        QVERIFY(dir.mkpath(QLatin1String(folder)));
    QFile::setPermissions(dir.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString ini = dir.filePath(QStringLiteral("config/VezOrar/VezOrar.ini"));
    platform::IniSettingsStore(ini).write(QStringLiteral("Folder"), QStringLiteral("tempDrive"),
                                          dir.filePath(QStringLiteral("copies")));
    const QString photo = testutils::writePicture(home.path(), QStringLiteral("photo.jpg"), QSize(320, 240));
    QVERIFY(!photo.isEmpty());

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("HOME"), home.path());
    for (const auto &[name, folder] :
         {std::pair{"XDG_CONFIG_HOME", "config"}, std::pair{"XDG_DATA_HOME", "data"},
          std::pair{"XDG_CACHE_HOME", "cache"}, std::pair{"XDG_RUNTIME_DIR", "runtime"}})
        env.insert(QLatin1String(name), dir.filePath(QLatin1String(folder)));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(VERDALO_BINARY_DIR "/app/verdalo"), {photo});
    QVERIFY(program.waitForStarted());
    const auto stop = qScopeGuard([&program] {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
    });

    const QString window = findWindow(QStringLiteral("--classname"), QStringLiteral("verdalo"));
    QVERIFY2(!window.isEmpty(), "the main window appeared within 20 s");
    const WindowHints main = readHints(window);
    QVERIFY2(!main.allowed.isEmpty(), "the window manager managed the main window within 20 s");
    // The caption and nothing else: the printer's name stays readable.
    const QString printer = platform::CupsPrinterCatalogue().defaultPrinter();
    const QString caption =
        QStringLiteral("プリンタ：") + (printer.isEmpty() ? platform::kPdfPrinterName : printer);
    QCOMPARE(main.netName, caption);
    QCOMPARE(main.name, caption);
    verifyFixed(main);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(main.state.contains(QStringLiteral("_NET_WM_STATE_ABOVE")));
    // The launcher entry finds its window by the class (StartupWMClass=verdalo).
    QCOMPARE(tool(QStringLiteral("xprop"),
                  {QStringLiteral("-id"), window, QStringLiteral("-notype"), QStringLiteral("WM_CLASS")}),
             QStringLiteral("WM_CLASS = \"verdalo\", \"VezOrar\""));

    // A confirmation box of the program: "編集（へんしゅう）" → "けいせん・一括" →
    // "下けいせん" asks first; its title is the one the program gives, nothing appended.
    int done = -1;
    tool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window},
         &done);
    QCOMPARE(done, 0);
    // The keys go to the menu once it shows. A click that lands while a slow (sanitizer)
    // build is still busy can be lost, so it is repeated while no menu shows.
    bool menuShown = false;
    for (int attempt = 0; attempt < 7 && !menuShown; ++attempt) {
        tool(QStringLiteral("xdotool"),
             {QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("110"),
              QStringLiteral("10"), QStringLiteral("click"), QStringLiteral("1")});
        menuShown =
            QTest::qWaitFor([] { return testutils::popupMenuShown(QStringLiteral("verdalo")); }, 3000);
    }
    QVERIFY2(menuShown, "the menu 編集（へんしゅう） opened within seven clicks 3 s apart");
    tool(QStringLiteral("xdotool"),
         {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("100"), QStringLiteral("Down"),
          QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Right"), QStringLiteral("Return")});
    const QString confirm = findWindow(QStringLiteral("--name"), QStringLiteral("^確認"));
    QVERIFY2(!confirm.isEmpty(), "the confirmation box appeared within 20 s");
    const WindowHints box = readHints(confirm);
    QVERIFY2(!box.allowed.isEmpty(), "the window manager managed the confirmation box within 20 s");
    QCOMPARE(box.netName, QStringLiteral("確認"));
    QCOMPARE(box.name, QStringLiteral("確認"));
    // "いいえ": the board stays as it is.
    tool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), confirm});
    tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});

    // Closed by the window manager (its close binding, as the close box does): the
    // program ends and has written the slot paths.
    QVERIFY2(QTest::qWaitFor(
                 [] {
                     return tool(QStringLiteral("xdotool"),
                                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                  QStringLiteral("--name"), QStringLiteral("^確認")})
                         .isEmpty();
                 },
                 20000),
             "the confirmation box closed within 20 s");
    tool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("alt+F4")});
    QVERIFY2(program.waitForFinished(30000), "the program ended within 30 s");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    const QVariantMap stored = testutils::iniFileValues(ini);
    QCOMPARE(stored.value(QStringLiteral("filePath/1")).toString(),
             dir.filePath(QStringLiteral("copies/0.bmp")));
    for (int key = 2; key <= 8; ++key) {
        const QString name = QStringLiteral("filePath/%1").arg(key);
        QVERIFY2(stored.contains(name), qPrintable(name));
        QCOMPARE(stored.value(name).toString(), QString());
    }
}

void TestWindows::fixedDialogs_data()
{
    QTest::addColumn<QString>("title");
    QTest::newRow("PrintDialog") << QStringLiteral("印刷");
    QTest::newRow("PrintProgressDialog") << QStringLiteral("印刷処理中");
    QTest::newRow("about box") << QStringLiteral("ヴェルダロのﾊﾞｰｼﾞｮﾝ情報");
    QTest::newRow("settings dialog") << QStringLiteral("設定");
}

void TestWindows::fixedDialogs()
{
    QFETCH(QString, title);
    testutils::BoardFixture f;
    f.window->show();
    PrintState state;
    platform::Services services{f.settings, f.dialogs, f.printers, f.launcher, f.printJobs};
    std::unique_ptr<QDialog> dialog;
    const QString name = QString::fromLatin1(QTest::currentDataTag());
    if (name == QLatin1String("PrintDialog"))
        dialog = std::make_unique<PrintDialog>(state, services, f.window.get());
    else if (name == QLatin1String("PrintProgressDialog"))
        dialog = std::make_unique<PrintProgressDialog>(f.window.get());
    else if (name == QLatin1String("about box"))
        dialog = std::make_unique<AboutBox>(f.window.get());
    else
        dialog = std::make_unique<SettingsDialog>(f.settings, f.dialogs, f.board(), f.window.get());
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->show();
    const WindowHints hints = readHints(QString::number(dialog->winId()));
    QVERIFY2(!hints.allowed.isEmpty(), "the window manager managed the dialog within 20 s");
    QCOMPARE(hints.netName, title);
    verifyFixed(hints);
}

QTEST_MAIN(TestWindows)
#include "tst_windows.moc"
