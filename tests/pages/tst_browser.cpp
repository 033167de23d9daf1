// An exported page opened in a real browser (headless Chromium): every picture of the
// board loads and every text shows.
#include "pagestestutils.h"

#include "board/boardmodel.h"

#include <QDir>
#include <QStandardPaths>
#include <QTest>

#include <unistd.h>

using namespace testutils;

namespace {

// Runs Chromium headless on the page; returns its standard output.
QString runChromium(const QString &page, const QStringList &extra, const QString &profile)
{
    // The profile folder is passed in by the caller, which keeps the run away from the user's own
    // browser profile.
    QStringList args = {"--headless",
                        "--disable-gpu",
                        "--no-first-run",
                        "--disable-background-networking",
                        "--disable-component-update",
                        "--disable-sync",
                        "--hide-scrollbars",
                        "--user-data-dir=" + profile};
    if (geteuid() == 0) // Chromium refuses to run its sandbox as root
        args << "--no-sandbox";
    // The path becomes a file URL, which escapes characters that have a meaning in URLs.
    args << extra << QUrl::fromLocalFile(page).toString();
    return runProgram(QStandardPaths::findExecutable("chromium"), args).out;
}

// Pixels of the screenshot close to `colour`.
int pixelsNear(const QImage &shot, QColor colour)
{
    // Adds up the differences of the three channels, since JPEG shifts colours a little. Against
    // (220, 30, 30), a pixel of (210, 40, 35) differs by 25 and counts; (200, 45, 40) differs by
    // 45 and does not.
    int count = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb p = shot.pixel(x, y);
            if (std::abs(qRed(p) - colour.red()) + std::abs(qGreen(p) - colour.green()) +
                    std::abs(qBlue(p) - colour.blue()) <
                40)
                ++count;
        }
    return count;
}

} // namespace

class TestBrowser : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void exportedPageShowsEverything();
};

void TestBrowser::exportedPageShowsEverything()
{
    // A missing browser is a failure, not a skip, so the test cannot drop out unnoticed.
    if (QStandardPaths::findExecutable("chromium").isEmpty())
        QFAIL("chromium is not installed: run scripts/setup.sh");
    PagesFixture f;
    // The closest two colours, red and yellow, are 190 apart, so no pixel can count for both.
    const QList<std::pair<int, QColor>> pictures = {{0, QColor(220, 30, 30)},
                                                    {3, QColor(30, 200, 30)},
                                                    {4, QColor(30, 30, 220)},
                                                    {7, QColor(230, 200, 20)}};
    for (const auto &[n, colour] : pictures) {
        // At 190 pixels high a 300 x 200 picture is 285 wide, about 54,000 pixels, well above the
        // 38,000 asked for below.
        QImage solid(300, 200, QImage::Format_RGB32);
        solid.fill(colour);
        const QString file = f.dir.filePath(QString("p%1.bmp").arg(n));
        QVERIFY(solid.save(file));
        f.placePicture(n, file);
    }
    const QStringList texts = {"旅行の写真", "二行目\r\nまで", "①～髙"};
    f.setText(1, texts[0]);
    f.setText(2, texts[1]);
    f.setText(5, texts[2]);
    QVERIFY(f.html->exportIntoNewFolder(f.dir.filePath("trip")));
    const QString page = f.dir.filePath("trip/trip.html");

    // Each of the two runs gets its own subfolder, so the second never meets a profile the first
    // has locked.
    QTemporaryDir profile;
    const QString shotPath = f.dir.filePath("shot.png");
    // The window has room for the table, 600 wide with four rows of 190.
    runChromium(page, {"--window-size=700,1000", "--screenshot=" + shotPath}, profile.filePath("a"));
    const QImage shot(shotPath);
    QVERIFY2(!shot.isNull(), "no screenshot");
    // Each picture is drawn 190 pixels high: a broken picture would leave only its icon.
    for (const auto &[n, colour] : pictures)
        QVERIFY2(pixelsNear(shot, colour) > 190 * 200, qPrintable(QString("slot %1").arg(n)));

    // The dump is the browser's parsed tree written out again, so tags are in lower case and the
    // space the page has before the equals sign is gone.
    const QString dom = runChromium(page, {"--dump-dom"}, profile.filePath("b"));
    QVERIFY2(dom.contains("旅行の写真"), qPrintable(dom.left(2000)));
    QVERIFY(dom.contains("二行目<br>まで"));
    QVERIFY(dom.contains("①～髙"));
    for (const auto &[n, colour] : pictures)
        QVERIFY(dom.contains(QString("src=\"%1.jpg\"").arg(n)));
}

QTEST_MAIN(TestBrowser)
#include "tst_browser.moc"
