// The Debian package: CPack packs this build tree into verdalo_VERSION_ARCH.deb; its
// control fields and files are checked with dpkg-deb, and the program unpacked with
// dpkg -x into a scratch root prints a photo headless with the unpacked data files.
#include "testutils.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

using testutils::ProgramRun;

// Callers that give no environment pass on the test's own; unpackedProgramPrints gives a changed
// one.
ProgramRun run(const QString &program, const QStringList &arguments,
               const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    return testutils::runProgram(program, arguments, env);
}

/// Package names of a Depends-like field, without versions and alternatives.
QStringList packageNames(const QString &field)
{
    QStringList names;
    // The alternatives go first, then the version, then the blanks: "libc6 (>= 2.34), a | b" gives
    // "libc6" and "a". Just the first alternative of an entry is kept, so a package named second
    // is not found.
    for (const QString &entry : field.split(QLatin1Char(','), Qt::SkipEmptyParts))
        names << entry.section(QLatin1Char('|'), 0, 0).section(QLatin1Char('('), 0, 0).trimmed();
    return names;
}

} // namespace

// Builds the package once in initTestCase and leaves its path in m_deb, which the tests then hand
// to dpkg-deb, lintian or dpkg. They don't depend on each other's results: each one queries or
// unpacks the package anew. Control fields go through field(), file checks go through the archive
// listing, and the last test unpacks the archive and runs the program from there.
class TestPackage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void controlFields_data();
    void controlFields();
    void dependencies_data();
    void dependencies();
    void files_data();
    void files();
    void everythingUnderUsr();
    void lintianFindsNoFault();
    void unpackedProgramPrints();

private:
    QString field(const QString &name) const;
    // Holds the package, the unpacked tree and the program's home folder; it is removed with the
    // test object.
    QTemporaryDir m_work;
    QString m_deb;
    QString m_architecture;
};

void TestPackage::initTestCase()
{
    QVERIFY(m_work.isValid());
    const ProgramRun arch = run(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")});
    QCOMPARE(arch.exitCode, 0);
    // The trailing newline has to go, since the value becomes part of a file name and is compared
    // with a control field.
    m_architecture = arch.out.trimmed();
    // The package of the tree that is already built, in a folder of the test's own.
    const ProgramRun cpack = run(QStringLiteral(CPACK_COMMAND),
                                 {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                                  QStringLiteral(VERDALO_BINARY_DIR "/CPackConfig.cmake"),
                                  QStringLiteral("-B"), m_work.filePath(QStringLiteral("out"))});
    QVERIFY2(cpack.exitCode == 0, qPrintable(cpack.out + cpack.err));
    // The name must match what CPack chooses: version 1.2 on amd64 gives
    // out/verdalo_1.2_amd64.deb.
    m_deb = m_work.filePath(
        QStringLiteral("out/verdalo_%1_%2.deb").arg(QStringLiteral(PACKAGE_VERSION), m_architecture));
    // A successful exit doesn't prove the expected name, so CPack's output is shown to reveal the
    // one it used.
    QVERIFY2(QFileInfo(m_deb).isFile(), qPrintable(cpack.out));
}

QString TestPackage::field(const QString &name) const
{
    // The exit status is not looked at: a field that is absent comes back as an empty string and
    // fails in the caller's comparison. Asked for a single field, dpkg-deb prints its value
    // without the name.
    return run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), m_deb, name}).out.trimmed();
}

void TestPackage::controlFields_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::newRow("Package") << "Package"
                             << "verdalo";
    // The same macro goes into the file name in initTestCase, so the name and the control field
    // are held to one version.
    QTest::newRow("Version") << "Version" << PACKAGE_VERSION;
    QTest::newRow("Section") << "Section"
                             << "graphics";
    QTest::newRow("Priority") << "Priority"
                              << "optional";
}

void TestPackage::controlFields()
{
    QFETCH(QString, name);
    QFETCH(QString, value);
    QCOMPARE(field(name), value);
    // From here on the checks don't depend on the row and are repeated for each.
    QCOMPARE(field(QStringLiteral("Architecture")), m_architecture);
    // The angle bracket stands for the "Name <address>" form that the field requires.
    QVERIFY(field(QStringLiteral("Maintainer")).contains(QLatin1Char('<')));
    QVERIFY(!field(QStringLiteral("Description")).isEmpty());
}

void TestPackage::dependencies_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("package");
    // From the linked libraries.
    for (const char *library : {"libc6", "libqt6core6", "libqt6gui6", "libqt6widgets6", "libqt6multimedia6",
                                "libcups2", "libturbojpeg0", "libheif1"})
        QTest::newRow(library) << "Depends" << library;
    // What the program loads or starts by name.
    for (const char *runtime :
         {"libqt6svg6", "fonts-noto-cjk", "xdg-utils", "qt6-translations-l10n", "qt6-image-formats-plugins"})
        QTest::newRow(runtime) << "Depends" << runtime;
    for (const char *backend : {"gstreamer1.0-plugins-base", "gstreamer1.0-plugins-good",
                                "gstreamer1.0-plugins-bad", "gstreamer1.0-libav"})
        QTest::newRow(backend) << "Recommends" << backend;
}

void TestPackage::dependencies()
{
    QFETCH(QString, field);
    QFETCH(QString, package);
    // The fetched variable hides the method of the same name, hence this->.
    const QStringList names = packageNames(this->field(field));
    // Whole names are compared: "libheif1-dev" would not count as "libheif1".
    QVERIFY2(names.contains(package), qPrintable(names.join(QLatin1String(", "))));
}

void TestPackage::files_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("executable");
    const QString id = QStringLiteral("io.github.verdalo.Verdalo");
    // Paths start with "./" because dpkg-deb lists them that way, and files() compares them
    // literally.
    QTest::newRow("program") << "./usr/bin/verdalo" << true;
    // The private folder's macro is relative to /usr here, and the adjacent literals join into one
    // path.
    QTest::newRow("player program") << "./usr/" INSTALL_PRIVATE_LIBDIR "/verdalo-player" << true;
    QTest::newRow("ruled lines") << "./usr/share/verdalo/keisen1.gif" << false;
    QTest::newRow("help") << "./usr/share/verdalo/VERDALO2.html" << false;
    QTest::newRow("desktop entry") << "./usr/share/applications/" + id + ".desktop" << false;
    QTest::newRow("icon") << "./usr/share/icons/hicolor/scalable/apps/" + id + ".svg" << false;
    QTest::newRow("metainfo") << "./usr/share/metainfo/" + id + ".metainfo.xml" << false;
    QTest::newRow("manual page") << "./usr/share/man/man1/verdalo.1.gz" << false;
    QTest::newRow("copyright") << "./usr/share/doc/verdalo/copyright" << false;
    QTest::newRow("changelog") << "./usr/share/doc/verdalo/changelog.Debian.gz" << false;
}

void TestPackage::files()
{
    QFETCH(QString, path);
    QFETCH(bool, executable);
    const ProgramRun listing = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), m_deb});
    QCOMPARE(listing.exitCode, 0);
    // "-rwxr-xr-x root/root 671008 2026-01-01 12:00 ./usr/bin/verdalo"
    QString line;
    // The blank before the path makes it match from its start, so a longer path with the same
    // ending isn't taken.
    for (const QString &l : listing.out.split(QLatin1Char('\n')))
        if (l.endsWith(QLatin1Char(' ') + path))
            line = l;
    QVERIFY2(!line.isEmpty(), qPrintable(listing.out));
    // The first character is the entry's type: a dash is a regular file, while a folder has "d"
    // and a symbolic link "l".
    QVERIFY(line.startsWith(QLatin1Char('-')));
    QVERIFY(line.contains(QLatin1String(" root/root ")));
    // Position 3 is the owner's execute bit: in "-rwxr-xr-x" it is "x", in "-rw-r--r--" it is "-".
    // The comparison works both ways, so a data file marked executable fails too.
    QCOMPARE(line.at(3) == QLatin1Char('x'), executable);
}

void TestPackage::everythingUnderUsr()
{
    const ProgramRun listing = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), m_deb});
    QCOMPARE(listing.exitCode, 0);
    for (const QString &line : listing.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Takes the text after the last blank, so it relies on packaged names without blanks.
        const QString path = line.section(QLatin1Char(' '), -1);
        // "./" is the archive's root entry. The folder /usr itself is listed as "./usr/" and
        // passes by the second condition.
        QVERIFY2(path == QLatin1String("./") || path.startsWith(QLatin1String("./usr/")), qPrintable(line));
    }
}

void TestPackage::lintianFindsNoFault()
{
    // Warnings that remain are named with their reasons in the README.
    const QStringList explainedWarnings{QStringLiteral("initial-upload-closes-no-bugs")};
    // --no-cfg keeps a lintian configuration on the machine from changing the result.
    const ProgramRun lintian = run(QStringLiteral("lintian"), {QStringLiteral("--no-cfg"), m_deb});
    // Either status lets the test go on to judge the lines themselves; another one fails with
    // lintian's error text.
    QVERIFY2(lintian.exitCode == 0 || lintian.exitCode == 2, qPrintable(lintian.err));
    for (const QString &line : lintian.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // "E: verdalo: no-copyright-file", "W: verdalo: tag [detail]"
        QVERIFY2(!line.startsWith(QLatin1String("E: ")), qPrintable(lintian.out));
        // Fields count from 0: in "W: verdalo: tag detail" the tag is field 2, and the detail
        // plays no part. Lines with other prefixes than E and W are passed over.
        if (line.startsWith(QLatin1String("W: ")))
            QVERIFY2(explainedWarnings.contains(line.section(QLatin1Char(' '), 2, 2)), qPrintable(line));
    }
}

void TestPackage::unpackedProgramPrints()
{
    const QString root = m_work.filePath(QStringLiteral("root"));
    // -x extracts the files without installing the package, so it needs no root rights and runs no
    // maintainer scripts.
    const ProgramRun unpack = run(QStringLiteral("dpkg"), {QStringLiteral("-x"), m_deb, root});
    QVERIFY2(unpack.exitCode == 0, qPrintable(unpack.err));
    const QString program = root + QStringLiteral("/usr/bin/verdalo");
    QVERIFY(QFileInfo(program).isExecutable());

    const QString home = m_work.filePath(QStringLiteral("home"));
    QDir().mkpath(home + QStringLiteral("/runtime"));
    // The XDG rules require a runtime folder that its owner alone can access.
    QFile::setPermissions(home + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    // Settings, data and caches go below the scratch home, so the user's own files neither
    // influence the run nor get changed. The runtime folder is the one created beforehand.
    for (const auto &[name, folder] :
         {std::pair{"XDG_CONFIG_HOME", "/config"}, std::pair{"XDG_DATA_HOME", "/data"},
          std::pair{"XDG_CACHE_HOME", "/cache"}, std::pair{"XDG_RUNTIME_DIR", "/runtime"}})
        env.insert(QLatin1String(name), home + QLatin1String(folder));

    const ProgramRun version = run(program, {QStringLiteral("--version")}, env);
    QCOMPARE(version.exitCode, 0);
    QCOMPARE(version.out.trimmed(), QStringLiteral("verdalo " PROJECT_VERSION));

    const QString photo =
        testutils::writePicture(m_work.path(), QStringLiteral("photo.jpg"), QSize(640, 480));
    // An empty path means that the picture was not written; without this check the print step
    // would fail for a misleading reason.
    QVERIFY(!photo.isEmpty());
    const QString pdf = m_work.filePath(QStringLiteral("board.pdf"));
    const ProgramRun print = run(
        program, {QStringLiteral("--print"), QStringLiteral("8"), QStringLiteral("--pdf"), pdf, photo}, env);
    QVERIFY2(print.exitCode == 0, qPrintable(print.err));
    const ProgramRun info = run(QStringLiteral("pdfinfo"), {pdf});
    QVERIFY2(info.exitCode == 0, qPrintable(info.err));
    // pdfinfo pads its values with blanks, hence the \s+. The newline after the 1 keeps 10 or 12
    // pages from matching.
    QVERIFY2(info.out.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))), qPrintable(info.out));
}

QTEST_GUILESS_MAIN(TestPackage)
#include "tst_package.moc"
