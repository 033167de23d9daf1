// The install tree: `cmake --install` of this build into a temporary prefix puts every
// file where the desktop and the program look for it, and the desktop files validate.
#include "testutils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Installs the build once into a temporary prefix, after which most tests read files back from
// that tree. initTestCase fills the prefix; QtTest runs it first and skips the tests if it fails.
// Paths are joined from the INSTALL_ macros and the application id, which names the desktop file,
// icon and metainfo and also appears inside two of them, so a change of id shows up in several
// tests. Outside validators judge the desktop file and metainfo. The last test reads the data
// folder of the source tree instead of the prefix.
const QString kAppId = QStringLiteral("io.github.verdalo.Verdalo");

/// Output of a tool, standard output and error together.
struct Tool {
    int exitCode = -1;
    QString output;
};

// Standard output comes first, then errors, not interleaved as the tool wrote them. desktopFile
// relies on the join: its check for silence covers both streams.
Tool runTool(const QString &program, const QStringList &arguments)
{
    const testutils::ProgramRun run = testutils::runProgram(program, arguments);
    return {run.exitCode, run.out + run.err};
}

/// Key=value lines of the [Desktop Entry] group, read literally (no list splitting).
QMap<QString, QString> desktopEntry(const QString &path)
{
    QMap<QString, QString> entry;
    QFile file(path);
    // An unreadable file gives an empty map, so the failure appears at the caller's first
    // comparison.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return entry;
    bool inGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        // Each header line switches the state, so a later group such as an action with its own
        // Name or Exec can't overwrite the main entry. Within the group a repeated key keeps its
        // last value, and the split is at the first equals sign: "Exec=a b=c" gives "Exec" and "a
        // b=c".
        if (line.startsWith(QLatin1Char('[')))
            inGroup = line == QLatin1String("[Desktop Entry]");
        else if (inGroup && line.contains(QLatin1Char('=')))
            entry.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
    }
    return entry;
}

} // namespace

class TestInstall : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void filesInPlace_data();
    void filesInPlace();
    void desktopFile();
    void metainfoValidates();
    void iconIsScalable();
    void windowIconIsTheScalableIcon_data();
    void windowIconIsTheScalableIcon();

private:
    // The path must be relative: QDir::filePath returns an absolute one unchanged, which would
    // point outside the prefix.
    QString installed(const QString &relative) const { return QDir(m_prefix.path()).filePath(relative); }
    // Lives as long as the test object, so the installed tree stays until the last test and is
    // then removed.
    QTemporaryDir m_prefix;
};

void TestInstall::initTestCase()
{
    QVERIFY(m_prefix.isValid());
    // --prefix replaces the prefix configured in the build tree for this run.
    const Tool install =
        runTool(QStringLiteral(CMAKE_COMMAND),
                {"--install", QStringLiteral(VERDALO_BINARY_DIR), "--prefix", m_prefix.path()});
    QVERIFY2(install.exitCode == 0, qPrintable(install.output));
}

void TestInstall::filesInPlace_data()
{
    QTest::addColumn<QString>("path");
    const QString bin = QStringLiteral(INSTALL_BINDIR "/");
    const QString share = QStringLiteral(INSTALL_DATADIR "/");
    QTest::newRow("program") << bin + "verdalo";
    // The movie player's window library and its player program, side by side, as the
    // window looks for the program beside itself.
    const QString privateDir = QStringLiteral(INSTALL_PRIVATE_LIBDIR "/");
    QTest::newRow("player window") << privateDir + "libverdalomovieplayer.so";
    QTest::newRow("player program") << privateDir + "verdalo-player";
    QTest::newRow("ruled lines") << share + "verdalo/keisen1.gif";
    QTest::newRow("help") << share + "verdalo/VERDALO2.html";
    QTest::newRow("desktop file") << share + "applications/" + kAppId + ".desktop";
    QTest::newRow("icon") << share + "icons/hicolor/scalable/apps/" + kAppId + ".svg";
    QTest::newRow("metainfo") << share + "metainfo/" + kAppId + ".metainfo.xml";
}

void TestInstall::filesInPlace()
{
    QFETCH(QString, path);
    const QFileInfo file(installed(path));
    QVERIFY2(file.isFile(), qPrintable(file.filePath()));
    // An empty file would pass isFile, so the size is checked too.
    QVERIFY(file.size() > 0);
    // The slash makes this match a whole file name: "bin/verdalo" matches,
    // "share/verdalo/keisen1.gif" does not. The folder test further down is the reverse: it needs
    // a slash after the name, so it takes the gif and passes over the program.
    if (path.endsWith(QLatin1String("/verdalo")) || path.endsWith(QLatin1String("/verdalo-player")))
        QVERIFY(file.isExecutable());
    // The same data beside the executable in the build tree.
    if (path.contains(QLatin1String("verdalo/")))
        QVERIFY(QFileInfo::exists(QStringLiteral(VERDALO_BINARY_DIR "/app/") + file.fileName()));
}

void TestInstall::desktopFile()
{
    const QString path = installed(QStringLiteral(INSTALL_DATADIR "/applications/") + kAppId + ".desktop");
    const Tool validate = runTool(QStringLiteral("desktop-file-validate"), {path});
    QVERIFY2(validate.exitCode == 0, qPrintable(validate.output));
    // A warning or hint can leave the exit status at 0, so any text at all counts as a failure.
    QVERIFY2(validate.output.trimmed().isEmpty(), qPrintable(validate.output));

    const QMap<QString, QString> entry = desktopEntry(path);
    QCOMPARE(entry.value("Type"), QStringLiteral("Application"));
    QCOMPARE(entry.value("Name"), QStringLiteral("ヴェルダロ"));
    QCOMPARE(entry.value("Exec"), QStringLiteral("verdalo %F"));
    // The bare id, without folder or extension, is what an icon theme lookup expects; it must
    // equal the stem of the installed SVG's name.
    QCOMPARE(entry.value("Icon"), kAppId);
    // The list usually ends in a semicolon, which would leave an empty last part. The loop asks
    // for the types it names and lets further ones pass.
    const QStringList types = entry.value("MimeType").split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const char *type :
         {"image/jpeg", "image/gif", "image/bmp", "image/png", "image/wmf", "image/heic", "image/heif",
          "image/avif", "image/webp", "video/mpeg", "video/x-msvideo", "video/mp4", "video/quicktime",
          "video/x-matroska", "video/webm", "video/x-ms-wmv"})
        QVERIFY2(types.contains(QLatin1String(type)), type);
    // The command that Exec names is the installed program.
    QVERIFY(QFileInfo(installed(QStringLiteral(INSTALL_BINDIR "/verdalo"))).isExecutable());
}

void TestInstall::metainfoValidates()
{
    const QString path = installed(QStringLiteral(INSTALL_DATADIR "/metainfo/") + kAppId + ".metainfo.xml");
    // --no-net keeps the result independent of a network connection, as web links are not
    // followed.
    const Tool validate = runTool(QStringLiteral("appstreamcli"), {"validate", "--no-net", path});
    QVERIFY2(validate.exitCode == 0, qPrintable(validate.output));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // Compared as plain text, so added blanks or attributes inside these two elements would fail
    // even where the XML means the same.
    QVERIFY(text.contains(QStringLiteral("<id>%1</id>").arg(kAppId)));
    QVERIFY(
        text.contains(QStringLiteral("<launchable type=\"desktop-id\">%1.desktop</launchable>").arg(kAppId)));
}

void TestInstall::iconIsScalable()
{
    QSvgRenderer icon(
        installed(QStringLiteral(INSTALL_DATADIR "/icons/hicolor/scalable/apps/") + kAppId + ".svg"));
    QVERIFY(icon.isValid());
    // The default size comes from the SVG's own dimensions, not from a size it is drawn at.
    QCOMPARE(icon.defaultSize(), QSize(128, 128));
}

void TestInstall::windowIconIsTheScalableIcon_data()
{
    QTest::addColumn<int>("size");
    for (const int size : {16, 32, 64, 128})
        QTest::addRow("%d", size) << size;
}

// The program's window icon comes from PNG files; they must be the scalable icon as
// it renders at their sizes.
void TestInstall::windowIconIsTheScalableIcon()
{
    QFETCH(int, size);
    const QString data = QStringLiteral(VERDALO_TEST_DATA_DIR "/../../data/") + kAppId;
    QSvgRenderer svg(data + ".svg");
    QVERIFY(svg.isValid());
    QImage rendered(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, and those the icon leaves uncovered would otherwise
    // differ at random.
    rendered.fill(Qt::transparent);
    QPainter painter(&rendered);
    // Without a target rectangle the icon is scaled to the whole image, so the 16 row draws it at
    // 16 x 16.
    svg.render(&painter);
    painter.end();
    // Both images need one format for their channels to be comparable. A missing PNG gives a null
    // image, which fails the size check below.
    const QImage png = QImage(data + QStringLiteral("-%1.png").arg(size)).convertToFormat(rendered.format());
    // Must precede the loop, which uses the same coordinates in both images.
    QCOMPARE(png.size(), rendered.size());
    int worst = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const QRgb a = png.pixel(x, y);
            const QRgb b = rendered.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
        }
    // One channel of one pixel decides: a red of 120 against 122 passes, 120 against 123 fails.
    QVERIFY2(worst <= 2, qPrintable(QStringLiteral("differs by up to %1 per channel").arg(worst)));
}

// No window is opened and painting goes to a QImage, so a core application is enough.
QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
