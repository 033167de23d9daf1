// `verdalo --print`: the real program, started without a display, printing to a PDF file
// that poppler then measures.
#include "pages/boardpage.h"
#include "pdfcheck.h"
#include "platform/settingsstore.h"
#include "platform/textfile.h"
#include "testutils.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Run = testutils::ProgramRun;

QByteArray fileHash(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

/// The bounding box of the pixels close to `colour`, in the pixels of `page`.
QRect colourBox(const QImage &page, QColor colour, int tolerance = 60)
{
    QRect box;
    for (int y = 0; y < page.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(page.constScanLine(y));
        for (int x = 0; x < page.width(); ++x) {
            const QRgb p = line[x];
            if (std::abs(qRed(p) - colour.red()) + std::abs(qGreen(p) - colour.green()) +
                    std::abs(qBlue(p) - colour.blue()) <=
                tolerance)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

/// A BMP of one colour in 8-bit run-length coding: a few bytes a row, whatever its size.
QByteArray rle8Bmp(QSize size)
{
    QByteArray rows;
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); x += 255)
            rows.append(char(std::min(255, size.width() - x))).append(char(1));
        rows.append(char(0)).append(char(0)); // end of row
    }
    rows.append(char(0)).append(char(1)); // end of picture
    QByteArray palette(256 * 4, '\0');
    palette[4] = char(200); // colour 1: blue
    const quint32 offset = 14 + 40 + quint32(palette.size());
    QByteArray bmp("BM");
    const auto put32 = [&bmp](quint32 v) {
        for (int i = 0; i < 4; ++i)
            bmp.append(char((v >> (8 * i)) & 0xFF));
    };
    const auto put16 = [&bmp](quint16 v) { bmp.append(char(v & 0xFF)).append(char(v >> 8)); };
    put32(offset + quint32(rows.size()));
    put32(0);
    put32(offset);
    put32(40);
    put32(quint32(size.width()));
    put32(quint32(size.height()));
    put16(1);
    put16(8);
    put32(1); // BI_RLE8
    put32(quint32(rows.size()));
    put32(2835);
    put32(2835);
    put32(256);
    put32(0);
    return bmp + palette + rows;
}

} // namespace

class TestHeadlessPrint : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void layoutEightOnA4();
    void optionsOverridePresets();
    void restorePrintsTheLastBoard();
    void boardPagePrints();
    void previewWritesPageOne();
    void phonePhotosPrint_data();
    void phonePhotosPrint();
    void failingPrints_data();
    void failingPrints();
    void refusalNamesEachUnplacedFile();
    void unreadableLaterSlotFailsNamingIt_data();
    void unreadableLaterSlotFailsNamingIt();
    void eachRefusalGivesItsOwnReason_data();
    void eachRefusalGivesItsOwnReason();
    void pdfFollowsTheUmask();
    void photoNamedInLatin1Prints_data();
    void photoNamedInLatin1Prints();
    void fullDiskFailsAndKeepsTheOldPdf_data();
    void fullDiskFailsAndKeepsTheOldPdf();
    void fullDiskFailsThePreviewWithTheReason();

private:
    /// A user without a display, at home in this test's folder.
    QProcessEnvironment userEnvironment() const;
    /// Runs the program as that user, in this test's home.
    Run print(const QStringList &arguments);
    QString userTempFolder() const { return m_home->filePath(QStringLiteral("copies")); }
    QString photo(const QString &name, QColor colour, QSize size = {800, 600});

    std::unique_ptr<QTemporaryDir> m_home;
};

void TestHeadlessPrint::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    for (const char *folder : {"config", "data", "cache", "runtime", "copies", "photos"})
        QVERIFY(QDir(m_home->path()).mkpath(QLatin1String(folder)));
    QFile::setPermissions(m_home->filePath("runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    platform::IniSettingsStore store(m_home->filePath(QStringLiteral("config/VezOrar/VezOrar.ini")));
    store.write(QStringLiteral("Folder"), QStringLiteral("tempDrive"), userTempFolder());
    // The computer name stays out of the pictures' way; file names off (the default).
    store.write(QStringLiteral("CpName"), QStringLiteral("Check"), QStringLiteral("0"));
}

QProcessEnvironment TestHeadlessPrint::userEnvironment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    env.insert("HOME", m_home->path());
    env.insert("XDG_CONFIG_HOME", m_home->filePath("config"));
    env.insert("XDG_DATA_HOME", m_home->filePath("data"));
    env.insert("XDG_CACHE_HOME", m_home->filePath("cache"));
    env.insert("XDG_RUNTIME_DIR", m_home->filePath("runtime"));
    // No print server answers here, whatever the machine runs: no print reaches a real
    // printer, and every run meets the same print system.
    env.insert("CUPS_SERVER", m_home->filePath("no-print-server.sock"));
    return env;
}

Run TestHeadlessPrint::print(const QStringList &arguments)
{
    return testutils::runVerdalo(QStringList{"--print"} + arguments, userEnvironment(), m_home->path());
}

QString TestHeadlessPrint::photo(const QString &name, QColor colour, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    const QString path = m_home->filePath(QStringLiteral("photos/") + name);
    return image.save(path, "JPEG", 90) ? path : QString();
}

void TestHeadlessPrint::layoutEightOnA4()
{
    const QColor red(220, 30, 30), green(30, 170, 40), blue(30, 40, 220);
    const QStringList photos{photo("red.jpg", red), photo("green.jpg", green), photo("blue.jpg", blue)};
    // The user's last board: a copy that printing other files must leave alone.
    const QString lastBoard = testutils::writePicture(userTempFolder(), "0.bmp", {64, 48});
    const QByteArray lastBoardHash = fileHash(lastBoard);
    const QString pdf = m_home->filePath(QStringLiteral("out.pdf"));

    const Run run = print(QStringList{"8", "--pdf", pdf} + photos);
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
    QCOMPARE(fileHash(lastBoard), lastBoardHash);
    QVERIFY(!QFileInfo::exists(userTempFolder() + "/1.bmp"));

    const pdfcheck::Info info = pdfcheck::info(pdf);
    QCOMPARE(info.pages, 1);
    const QSizeF size = info.size;
    QVERIFY2(std::abs(size.width() - 595.3) < 1 && std::abs(size.height() - 841.9) < 1,
             qPrintable(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height())));

    // Layout 8 at 130 %: columns A and C 29 characters (177.75 pt), B 3 (21.75 pt); rows
    // 20 / 135 pt; margins 0.7 inch left, 1 cm top. Pictures 180 x 135 pt at A2, C2, A4.
    const QImage page = pdfcheck::page1(pdf, 72);
    QVERIFY(!page.isNull());
    const double zoom = 1.3, left = 50.4, top = 28.3465;
    const double columnC = left + (177.75 + 21.75) * zoom;
    const double row2 = top + 20 * zoom, row4 = top + (20 + 135 + 20) * zoom;
    const QSizeF picture(180 * zoom, 135 * zoom);
    const QRect redBox = colourBox(page, red), greenBox = colourBox(page, green),
                blueBox = colourBox(page, blue);
    const auto near = [](double a, double b) { return std::abs(a - b) <= 3; };
    QVERIFY2(near(redBox.left(), left) && near(redBox.top(), row2),
             qPrintable(QString("red at %1,%2").arg(redBox.left()).arg(redBox.top())));
    QVERIFY2(near(greenBox.left(), columnC) && near(greenBox.top(), row2),
             qPrintable(QString("green at %1,%2").arg(greenBox.left()).arg(greenBox.top())));
    QVERIFY2(near(blueBox.left(), left) && near(blueBox.top(), row4),
             qPrintable(QString("blue at %1,%2").arg(blueBox.left()).arg(blueBox.top())));
    // The left pictures show whole and end in the gutter, clear of the green one; the
    // green one ends where the print area (columns A to C) ends, 2.25 points short.
    const double printAreaRight = left + (177.75 + 21.75 + 177.75) * zoom;
    QVERIFY2(near(blueBox.width(), picture.width()) && near(blueBox.height(), picture.height()),
             qPrintable(QString("blue %1 x %2").arg(blueBox.width()).arg(blueBox.height())));
    QVERIFY(near(redBox.width(), picture.width()) && near(redBox.height(), picture.height()));
    QVERIFY(redBox.right() + 1 < greenBox.left());
    QVERIFY2(near(greenBox.right() + 1, printAreaRight) && near(greenBox.height(), picture.height()),
             qPrintable(QString("green ends at %1").arg(greenBox.right() + 1)));
    QVERIFY(printAreaRight <= size.width() - left);
    // Outside the three pictures the page stays white: the empty slots print nothing.
    const QRect pictures = (redBox | greenBox | blueBox).adjusted(-2, -2, 2, 2);
    int marked = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (!pictures.contains(x, y) && qGray(page.pixel(x, y)) < 230)
                ++marked;
    QCOMPARE(marked, 0);
}

void TestHeadlessPrint::optionsOverridePresets()
{
    const QString pdf = m_home->filePath(QStringLiteral("b4.pdf"));
    const Run run = print({"8", "--paper", "B4", "--orientation", "landscape", "--zoom", "60", "--pdf", pdf,
                           photo("one.jpg", Qt::red)});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    const pdfcheck::Info info = pdfcheck::info(pdf);
    QCOMPARE(info.pages, 1);
    const QSizeF size = info.size;
    // JIS B4 (257 x 364 mm) lying on its side.
    QVERIFY2(std::abs(size.width() - 1031.8) < 2 && std::abs(size.height() - 728.5) < 2,
             qPrintable(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height())));
    const QRect box = colourBox(pdfcheck::page1(pdf, 72), QColor(Qt::red));
    QVERIFY(std::abs(box.width() - 180 * 0.6) <= 3);
}

void TestHeadlessPrint::restorePrintsTheLastBoard()
{
    // Copies of an earlier run in slots 1 and 3: C2 and C4.
    QImage copy(400, 300, QImage::Format_RGB32);
    copy.fill(QColor(30, 40, 220));
    QVERIFY(copy.save(userTempFolder() + "/1.bmp", "BMP"));
    copy.fill(QColor(220, 30, 30));
    QVERIFY(copy.save(userTempFolder() + "/3.bmp", "BMP"));
    const QString pdf = m_home->filePath(QStringLiteral("restored.pdf"));
    const Run run = print({"8", "--restore", "--pdf", pdf});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    const QImage page = pdfcheck::page1(pdf, 72);
    const QRect blue = colourBox(page, QColor(30, 40, 220)), red = colourBox(page, QColor(220, 30, 30));
    QVERIFY(!blue.isEmpty() && !red.isEmpty());
    QVERIFY(std::abs(blue.left() - red.left()) <= 1);
    QVERIFY(std::abs(red.top() - blue.top() - (135 + 20) * 1.3) <= 3);
    QVERIFY(blue.left() > 250);
}

void TestHeadlessPrint::boardPagePrints()
{
    // A board page saved earlier: a picture in slot 0 (its file 0.bmp beside the page)
    // and a text in slot 1.
    const QString folder = m_home->filePath(QStringLiteral("photos"));
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(QColor(220, 30, 30));
    QVERIFY(picture.save(folder + "/0.bmp", "BMP"));
    std::array<boardpage::Cell, 8> cells;
    cells[0] = {true, QString()};
    cells[1] = {false, QStringLiteral("運動会")};
    const QString page = folder + QStringLiteral("/board.html");
    QVERIFY(
        platform::textfile::writeLines(page, boardpage::pageLines(cells, QStringLiteral("page"), ".bmp")));

    const QString pdf = m_home->filePath(QStringLiteral("page.pdf"));
    const Run run = print({"8", "--pdf", pdf, page});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
    // The page's picture prints at A2; its copy went to the private folder, not the user's.
    const QRect red = colourBox(pdfcheck::page1(pdf, 72), QColor(220, 30, 30));
    QVERIFY2(std::abs(red.left() - 50.4) <= 3 && std::abs(red.top() - (28.3465 + 20 * 1.3)) <= 3,
             qPrintable(QString("red at %1,%2").arg(red.left()).arg(red.top())));
    QVERIFY(!QFileInfo::exists(userTempFolder() + "/0.bmp"));
    QVERIFY(pdfcheck::text(pdf).contains(QStringLiteral("運動会")));
}

void TestHeadlessPrint::previewWritesPageOne()
{
    const QColor red(220, 30, 30), blue(30, 40, 220);
    const QStringList photos{photo("red.jpg", red), photo("blue.jpg", blue, {600, 800})};
    const QString png = m_home->filePath(QStringLiteral("page 1.png"));
    // A print to a queue that does not exist fails; the preview needs no printer.
    QCOMPARE(print(QStringList{"4", "--printer", "NoSuchQueue"} + photos).exitCode, 1);
    const Run preview = print(QStringList{"4", "--preview", png} + photos);
    QVERIFY2(preview.exitCode == 0, qPrintable(preview.err));
    QVERIFY2(preview.err.isEmpty(), qPrintable(preview.err));
    const QImage image = QImage(png).convertToFormat(QImage::Format_RGB32);
    // A4 landscape at 150 dpi.
    QCOMPARE(image.size(), QSize(1754, 1240));
    QCOMPARE(qRound(image.dotsPerMeterX() * 0.0254), 150);
    // Written fast, but compressed: white paper takes next to nothing.
    QVERIFY2(QFileInfo(png).size() < 1754 * 1240 * 3 / 8, qPrintable(QString::number(QFileInfo(png).size())));

    const QString pdf = m_home->filePath(QStringLiteral("same.pdf"));
    const Run printed = print(QStringList{"4", "--pdf", pdf} + photos);
    QVERIFY2(printed.exitCode == 0, qPrintable(printed.err));
    const QImage page = pdfcheck::page1(pdf, 150);
    for (const QColor &colour : {red, blue}) {
        const QRect a = colourBox(image, colour), b = colourBox(page, colour);
        QVERIFY(!a.isEmpty());
        const QString mismatch = testutils::boxMismatch(a, b, 2);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    }
}

void TestHeadlessPrint::phonePhotosPrint_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSizeF>("printed"); // points on the sheet, before the zoom
    QTest::newRow("HEIC") << "landscape.heic" << QSizeF(180, 120);
    QTest::newRow("HEIC turned by its own rotation") << "portrait-irot.heic" << QSizeF(90, 135);
    QTest::newRow("AVIF") << "landscape.avif" << QSizeF(180, 120);
    QTest::newRow("AVIF turned by its own rotation") << "portrait-irot.avif" << QSizeF(90, 135);
    QTest::newRow("WebP turned by EXIF") << "portrait-exif6.webp" << QSizeF(90, 135);
}

// A phone photo prints like a JPEG, upright, in the right column too (where a picture
// that failed used to leave an empty box and exit 0).
void TestHeadlessPrint::phonePhotosPrint()
{
    QFETCH(QString, file);
    QFETCH(QSizeF, printed);
    const QString photoPath = m_home->filePath(QStringLiteral("photos/") + file);
    QVERIFY(QFile::copy(testutils::testData(QStringLiteral("phone/") + file), photoPath));
    const QColor grey(128, 128, 128);
    const QString pdf = m_home->filePath(QStringLiteral("phone.pdf"));
    const Run run = print({"8", "--pdf", pdf, photo("grey.jpg", grey), photoPath});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
    const QImage page = pdfcheck::page1(pdf, 72);
    const double zoom = 1.3, left = 50.4, top = 28.3465;
    const double columnC = left + (177.75 + 21.75) * zoom, row2 = top + 20 * zoom;
    // The upright photo's top-left quarter, the red one, sits at slot 1's cell C2.
    const QRect red = colourBox(page, QColor(255, 0, 0), 90);
    const auto near = [](double a, double b) { return std::abs(a - b) <= 3; };
    QVERIFY2(near(red.left(), columnC) && near(red.top(), row2),
             qPrintable(QString("red at %1,%2").arg(red.left()).arg(red.top())));
    // The edges between the quarters blend over a pixel of the photo (about 5 points).
    const auto nearEdge = [](double a, double b) { return std::abs(a - b) <= 8; };
    QVERIFY2(nearEdge(red.width(), printed.width() * zoom / 2) &&
                 nearEdge(red.height(), printed.height() * zoom / 2),
             qPrintable(QString("red %1 x %2").arg(red.width()).arg(red.height())));
    // Each quarter in its place: the photo is upright, neither turned twice nor mirrored.
    const struct {
        double x, y;
        QColor colour;
    } quarters[] = {{0.75, 0.25, QColor(0, 255, 0)},
                    {0.25, 0.75, QColor(0, 0, 255)},
                    {0.75, 0.75, QColor(255, 255, 255)}};
    for (const auto &q : quarters) {
        const QColor seen = page.pixelColor(
            QPointF(columnC + q.x * printed.width() * zoom, row2 + q.y * printed.height() * zoom).toPoint());
        QVERIFY2(std::abs(seen.red() - q.colour.red()) + std::abs(seen.green() - q.colour.green()) +
                         std::abs(seen.blue() - q.colour.blue()) <
                     90,
                 qPrintable(QString("%1 at %2,%3").arg(seen.name()).arg(q.x).arg(q.y)));
    }
}

void TestHeadlessPrint::failingPrints_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("why");

    QTest::newRow("no print server") << QStringList{"8", "--printer", "NoSuchQueue"} << 1
                                     << QString(
                                            "印刷サービス (CUPS) が動いていません。プリンタ「NoSuchQueue」");
    QTest::newRow("no print server, no printer named")
        << QStringList{"8"} << 1 << QString("印刷サービス (CUPS) が動いていません。");
    QTest::newRow("zoom refused by the run")
        << QStringList{"8", "--zoom", "500", "--pdf", "z.pdf"} << 1 << QString("倍率 500");
    QTest::newRow("PDF in a missing folder")
        << QStringList{"8", "--pdf", "no/such/folder/x.pdf"} << 1 << QString("印刷できませんでした");
    QTest::newRow("missing file") << QStringList{"8", "--pdf", "m.pdf", "photos/absent.jpg"} << 2
                                  << QString("absent.jpg");
    QTest::newRow("movie") << QStringList{"8", "--pdf", "m.pdf", "photos/clip.mpg"} << 2
                           << QString("ムービー");
    QTest::newRow("damaged picture") << QStringList{"8", "--pdf", "d.pdf", "photos/broken.jpg"} << 1
                                     << QString("AdjustImageFunction");
    QTest::newRow("damaged phone photo in the right column")
        << QStringList{"8", "--pdf", "d.pdf", "photos/good.jpg", "photos/broken.heic"} << 1
        << QString("broken.heic");
    QTest::newRow("page of another program")
        << QStringList{"8", "--pdf", "d.pdf", "photos/notes.html"} << 1 << QString("開くことができません");
}

void TestHeadlessPrint::failingPrints()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, why);
    photo("good.jpg", Qt::red);
    for (const char *name :
         {"photos/clip.mpg", "photos/broken.jpg", "photos/notes.html", "photos/broken.heic"}) {
        QFile file(m_home->filePath(QLatin1String(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a picture at all");
    }
    const Run run = print(arguments);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.err.contains(why), qPrintable(run.err));
    // No half-written output is left behind.
    for (const char *name : {"z.pdf", "m.pdf", "d.pdf"})
        QVERIFY(!QFileInfo::exists(m_home->filePath(QLatin1String(name))));
}

void TestHeadlessPrint::refusalNamesEachUnplacedFile()
{
    const QString good = photo("good.jpg", Qt::red);
    const QString broken = m_home->filePath("photos/broken.jpg");
    const QString empty = m_home->filePath("photos/empty.gif");
    QFile file(broken);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a picture at all");
    file.close();
    QFile(empty).open(QIODevice::WriteOnly);
    const Run run = print({"8", "--pdf", "r.pdf", broken, good, empty});
    QCOMPARE(run.exitCode, 1);
    const QStringList lines = run.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const auto lineNaming = [&lines](const QString &name) {
        for (const QString &line : lines)
            if (line.startsWith(QStringLiteral("「") + name + QStringLiteral("」を置けません：")))
                return line;
        return QString();
    };
    QVERIFY2(lineNaming(broken).size() > broken.size() + 10, qPrintable(run.err));
    QVERIFY2(!lineNaming(empty).isEmpty(), qPrintable(run.err));
    QVERIFY2(lineNaming(good).isEmpty(), qPrintable(run.err));
    QCOMPARE(lines.last(), QStringLiteral("置けないファイルがあったので、印刷しませんでした。"));
    QVERIFY(!QFileInfo::exists(m_home->filePath("r.pdf")));
}

void TestHeadlessPrint::unreadableLaterSlotFailsNamingIt_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("zero-byte PNG") << "empty.png" << QByteArray();
    QTest::newRow("text file") << "notes.txt" << QByteArray("not a picture");
}

void TestHeadlessPrint::unreadableLaterSlotFailsNamingIt()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    // Slot 1, between two good photos: the run would skip it and print the others.
    const QString first = photo("first.jpg", Qt::red);
    const QString third = photo("third.jpg", Qt::blue);
    const QString bad = m_home->filePath("photos/" + name);
    QFile file(bad);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    const Run run = print({"8", "--pdf", "s.pdf", first, bad, third});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QStringLiteral("図「%1」を読み込めません。").arg(bad)), qPrintable(run.err));
    QVERIFY2(!run.err.contains(first) && !run.err.contains(third), qPrintable(run.err));
    QVERIFY(!QFileInfo::exists(m_home->filePath("s.pdf")));
    // The same file in a slot the layout does not print stands in no one's way.
    const Run left = print({"1", "--pdf", "l.pdf", first, bad});
    QCOMPARE(left.exitCode, 0);
    QVERIFY(QFileInfo::exists(m_home->filePath("l.pdf")));
}

void TestHeadlessPrint::eachRefusalGivesItsOwnReason_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("why");
    // Read once, and refused with the reason the placement found.
    QTest::newRow("beyond what a placement may take")
        << "bmp" << 1 << QStringLiteral("を置けません：画像が大きすぎます（14000 × 14000 ピクセル）。");
    QTest::newRow("cut JPEG") << "cut" << 1
                              << QStringLiteral(
                                     "を置けません：画像が壊れています：ファイルが途中で切れています。");
    // Not opened at all.
    QTest::newRow("FIFO") << "fifo" << 2
                          << QStringLiteral("（名前付きパイプ（FIFO）で、ファイルではありません）");
    QTest::newRow("folder") << "folder" << 2 << QStringLiteral("（フォルダです）");
    QTest::newRow("link loop") << "loop" << 2 << QStringLiteral("（リンクがループしています）");
    QTest::newRow("dangling link") << "dangling" << 2 << QStringLiteral("（リンク先がありません）");
    QTest::newRow("missing") << "missing" << 2 << QStringLiteral("次のファイルが見つかりません。");
}

void TestHeadlessPrint::eachRefusalGivesItsOwnReason()
{
    QFETCH(QString, kind);
    QFETCH(int, exitCode);
    QFETCH(QString, why);
    const QString good = photo("good.jpg", Qt::red);
    const QString file =
        m_home->filePath(QStringLiteral("photos/refused.") +
                         (kind == QLatin1String("bmp") ? QStringLiteral("bmp") : QStringLiteral("jpg")));
    if (kind == QLatin1String("bmp")) {
        QFile bmp(file);
        QVERIFY(bmp.open(QIODevice::WriteOnly));
        bmp.write(rle8Bmp(QSize(14000, 14000)));
    } else if (kind == QLatin1String("cut")) {
        const QByteArray whole = testutils::fileBytes(photo("whole.jpg", Qt::blue, {1600, 1200}));
        QFile cut(file);
        QVERIFY(cut.open(QIODevice::WriteOnly));
        cut.write(whole.left(whole.size() / 2));
    } else if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(file));
    } else if (kind == QLatin1String("loop")) {
        QVERIFY(QFile::link(file, file));
    } else if (kind == QLatin1String("dangling")) {
        QVERIFY(QFile::link(m_home->filePath(QStringLiteral("photos/gone.jpg")), file));
    }
    const Run run = print({"8", "--pdf", "r.pdf", good, file});
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.err.contains(file + why) || run.err.contains(why + QLatin1Char('\n') + file) ||
                 run.err.contains(QStringLiteral("「") + file + QStringLiteral("」") + why),
             qPrintable(run.err));
    // No other reason is made up for it.
    QVERIFY2(!run.err.contains(QStringLiteral("一時コピーを書けません")), qPrintable(run.err));
    QVERIFY2(!run.err.contains(good), qPrintable(run.err));
    QVERIFY(!QFileInfo::exists(m_home->filePath("r.pdf")));
}

// The PDF gets what the umask gives a new file, also when it replaces an older one.
void TestHeadlessPrint::pdfFollowsTheUmask()
{
    const QString pdf = m_home->filePath(QStringLiteral("mode.pdf"));
    const QString red = photo("red.jpg", Qt::red);
    for (const mode_t mask : {mode_t(027), mode_t(002)}) {
        const mode_t previous = ::umask(mask); // the program inherits it
        const Run run = print({"8", "--pdf", pdf, red});
        ::umask(previous);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        struct stat status {};
        QCOMPARE(::stat(QFile::encodeName(pdf).constData(), &status), 0);
        QCOMPARE(status.st_mode & 0777, 0666 & ~mask);
    }
}

void TestHeadlessPrint::photoNamedInLatin1Prints_data()
{
    QTest::addColumn<bool>("asUrl");
    QTest::newRow("name's bytes") << false;
    QTest::newRow("file URL") << true;
}

// A file whose name is not UTF-8 (bytes from an old archive) is found and printed.
void TestHeadlessPrint::photoNamedInLatin1Prints()
{
    QFETCH(bool, asUrl);
    const QString made = photo("plain.jpg", Qt::red);
    const QByteArray name = QFile::encodeName(m_home->filePath("photos/")) + "caf\xe9 d\xe9j\xe0.jpg";
    QVERIFY(::rename(QFile::encodeName(made).constData(), name.constData()) == 0);
    // The temporary folder cannot remove what Qt cannot spell.
    const auto removeName = qScopeGuard([&name] { ::unlink(name.constData()); });
    const QString pdf = m_home->filePath(QStringLiteral("latin1.pdf"));
    if (asUrl) {
        const Run run =
            print({"8", "--pdf", pdf, "file://" + QString::fromLatin1(name.toPercentEncoding("/"))});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    } else {
        // A QString argument cannot carry the name's bytes: a shell makes them from
        // octal escapes.
        QString escaped;
        for (const char byte : name)
            escaped += QStringLiteral("\\0%1").arg(uint(quint8(byte)), 3, 8, QLatin1Char('0'));
        QProcessEnvironment env = userEnvironment();
        env.insert("VERDALO", QStringLiteral(VERDALO_BINARY_DIR "/app/verdalo"));
        env.insert("PHOTO", escaped);
        const Run shell = testutils::runProgram(
            QStringLiteral("/bin/sh"),
            {"-c", "exec \"$VERDALO\" --print 8 --pdf \"$1\" \"$(printf '%b' \"$PHOTO\")\"", "sh", pdf}, env,
            m_home->path());
        QVERIFY2(shell.exitCode == 0, qPrintable(shell.err));
    }
    QVERIFY(!colourBox(pdfcheck::page1(pdf, 72), QColor(Qt::red)).isEmpty());
    // The photo is still there under its own name.
    struct stat status {};
    QCOMPARE(::stat(name.constData(), &status), 0);
}

void TestHeadlessPrint::fullDiskFailsAndKeepsTheOldPdf_data()
{
    QTest::addColumn<bool>("device");
    QTest::newRow("200 KB file system") << false;
    QTest::newRow("device that takes nothing") << true;
}

void TestHeadlessPrint::fullDiskFailsAndKeepsTheOldPdf()
{
    QFETCH(bool, device);
    const testutils::FullPdfTarget target(device);
    if (!target.notReady().isEmpty())
        QSKIP(qPrintable(target.notReady()));
    // Random pixels: the page's PDF is far larger than the disk.
    const QString noise =
        testutils::writeNoisePicture(m_home->filePath(QStringLiteral("photos")), "noise.bmp", {800, 600});
    const Run run = print({"8", "--pdf", target.path(), noise});
    QCOMPARE(run.exitCode, 1);
    // The program reads Qt's system messages in Japanese.
    QVERIFY2(run.err.contains(QStringLiteral("印刷できませんでした。")) && run.err.contains(target.path()) &&
                 run.err.contains(QStringLiteral("デバイスに空き容量がありません")),
             qPrintable(run.err));
    QVERIFY(device || target.keptTheEarlierPrint());
}

void TestHeadlessPrint::fullDiskFailsThePreviewWithTheReason()
{
    testutils::SmallDisk disk(200);
    if (!disk.notMounted().isEmpty())
        QSKIP(qPrintable(disk.notMounted()));
    const QString png = disk.filePath(QStringLiteral("page 1.png"));
    const QByteArray earlier = "the user's earlier preview";
    {
        QFile old(png);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write(earlier) == earlier.size());
    }
    // Random pixels: the page's PNG is far larger than the disk.
    const QString noise =
        testutils::writeNoisePicture(m_home->filePath(QStringLiteral("photos")), "noise.bmp", {800, 600});
    const Run run = print({"8", "--preview", png, noise});
    QCOMPARE(run.exitCode, 1);
    // The system's reason, in the words of the locale that the program runs in (this
    // test's), as for every other file the program writes; nothing from the encoder.
    QCOMPARE(run.err, QStringLiteral("プレビュー「%1」を書けません：%2\n")
                          .arg(png, QString::fromLocal8Bit(std::strerror(ENOSPC))));
    // The earlier preview stays as it was, and nothing is left beside it.
    QCOMPARE(testutils::fileBytes(png), earlier);
    QCOMPARE(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("page 1.png")});
}

QTEST_GUILESS_MAIN(TestHeadlessPrint)
#include "tst_headlessprint.moc"
