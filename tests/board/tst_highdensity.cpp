// The main window on a screen of twice the usual density against the usual one. The
// offscreen platform takes the density from QT_SCALE_FACTOR when the application starts,
// so the window at scale 2 is grabbed by a second run of this program (`--grab-into`),
// and the window at scale 1 by the test itself, both through the same code: every control
// twice its size in screen pixels, no caption clipped, and a photo of fine detail shown
// with that detail at scale 2, where the 1× window scaled up only shows a blur.
#include "board/slotwidgets.h"
#include "board/mainwindow.h"
#include "platform/fonts.h"
#include "testutils.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QProcess>
#include <QTest>
#include <QTextStream>
#include <QUrl>

namespace {

const QString kGrabOption = QStringLiteral("--grab-into");

/// A photo whose columns alternate between black and white: detail at the finest scale a
/// slot can show at scale 2. 214 x 160 pixels fit the slot's box at exactly 2 display
/// pixels per screen pixel, so nothing resamples it on the way.
QString writeStripedPhoto(const QString &folder)
{
    QImage photo(214, 160, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, x % 2 ? qRgb(250, 250, 250) : qRgb(5, 5, 5));
    const QString path = QDir(folder).filePath(QStringLiteral("stripes.jpg"));
    return photo.save(path, "JPEG", 100) ? path : QString();
}

/// The captions that do not fit their controls, each with where and why.
QStringList clippedCaptions(const MainWindow &window)
{
    QStringList clipped;
    const auto report = [&clipped](const QWidget *w, const QString &what, QSize needed, QSize has) {
        clipped << QStringLiteral("%1 \"%2\": needs %3x%4, has %5x%6")
                       .arg(w->objectName(), what)
                       .arg(needed.width())
                       .arg(needed.height())
                       .arg(has.width())
                       .arg(has.height());
    };
    for (const QLabel *label : window.findChildren<QLabel *>()) {
        if (!label->isVisibleTo(&window) || label->text().isEmpty())
            continue;
        if (const auto *captions = qobject_cast<const PrintButtonCaptions *>(label)) {
            const QStringList words = captions->text().simplified().split(QLatin1Char(' '));
            for (int i = 0; i < words.size(); ++i)
                if (!captions->rect().contains(captions->wordRect(i)))
                    report(label, words.at(i), captions->wordRect(i).size(), captions->size());
            continue;
        }
        if (const auto *stacked = qobject_cast<const StackedCaption *>(label)) {
            if (!stacked->rect().contains(stacked->textRect()))
                report(label, label->text(), stacked->textRect().size(), stacked->size());
            continue;
        }
        const QRect inside = label->contentsRect();
        const QSize needed =
            label->wordWrap()
                ? label->fontMetrics()
                      .boundingRect(inside, int(label->alignment()) | Qt::TextWordWrap, label->text())
                      .size()
                : label->fontMetrics().size(Qt::TextSingleLine, label->text());
        if (needed.width() > inside.width() || needed.height() > inside.height())
            report(label, label->text(), needed, inside.size());
    }
    for (const QAbstractButton *button : window.findChildren<QAbstractButton *>()) {
        if (!button->isVisibleTo(&window) || button->text().isEmpty() || !button->icon().isNull())
            continue;
        // Inside the style sheet's one-pixel border.
        const QSize inside = button->size() - QSize(2, 2);
        const QSize needed = button->fontMetrics().size(Qt::TextSingleLine, button->text());
        if (needed.width() > inside.width() || needed.height() > inside.height())
            report(button, button->text(), needed, inside);
    }
    const QMenuBar *bar = window.menuBar();
    for (QAction *action : bar->actions()) {
        if (!action->isVisible())
            continue;
        const QRect item = bar->actionGeometry(action);
        const QSize needed = bar->fontMetrics().size(Qt::TextSingleLine, action->text());
        if (needed.width() > item.width() || needed.height() > item.height() || !bar->rect().contains(item))
            report(bar, action->text(), needed, item.size());
    }
    return clipped;
}

/// Shows the board with the photo dropped on slot 0 and writes into `folder`: the
/// window's grab (window.png), every control's place in screen pixels (controls.txt)
/// and the captions that are clipped (clipped.txt). Returns why it failed, else nothing.
QString grabBoard(const QString &folder, const QString &photo)
{
    testutils::BoardFixture f;
    f.window->show();
    if (!QTest::qWaitForWindowExposed(f.window.get()))
        return QStringLiteral("the window was not shown");
    auto data = std::make_unique<QMimeData>();
    data->setUrls({QUrl::fromLocalFile(photo)});
    f.window->dropOnSlot(0, *data);
    if (!f.board().slot(0).hasPicture())
        return QStringLiteral("the photo did not show: ") + f.dialogs.messages().join(QLatin1Char('\n'));
    const QPixmap window = f.window->grab();
    if (!window.toImage().save(QDir(folder).filePath(QStringLiteral("window.png"))))
        return QStringLiteral("the grab could not be saved");

    const qreal ratio = f.window->devicePixelRatioF();
    QFile controls(QDir(folder).filePath(QStringLiteral("controls.txt")));
    QFile clipped(QDir(folder).filePath(QStringLiteral("clipped.txt")));
    if (!controls.open(QIODevice::WriteOnly) || !clipped.open(QIODevice::WriteOnly))
        return QStringLiteral("the results could not be written");
    QTextStream out(&controls);
    out << "window " << window.width() << ' ' << window.height() << ' ' << ratio << '\n';
    for (const QWidget *w : f.window->findChildren<QWidget *>()) {
        if (w->objectName().isEmpty() || !w->isVisibleTo(f.window.get()) || w->isWindow())
            continue;
        const QRect r(w->mapTo(f.window.get(), QPoint(0, 0)), w->size());
        out << w->objectName() << ' ' << qRound(r.x() * ratio) << ' ' << qRound(r.y() * ratio) << ' '
            << qRound(r.width() * ratio) << ' ' << qRound(r.height() * ratio) << '\n';
    }
    QTextStream(&clipped) << clippedCaptions(*f.window).join(QLatin1Char('\n'));
    return {};
}

struct Grab {
    QImage window;
    qreal ratio = 0;
    QMap<QString, QRect> controls; ///< screen pixels
    QStringList clipped;
};

Grab readGrab(const QString &folder)
{
    Grab grab;
    grab.window =
        QImage(QDir(folder).filePath(QStringLiteral("window.png"))).convertToFormat(QImage::Format_RGB32);
    const QString controls =
        QString::fromUtf8(testutils::fileBytes(QDir(folder).filePath(QStringLiteral("controls.txt"))));
    for (const QString &line : controls.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList f = line.split(QLatin1Char(' '));
        if (f.at(0) == QLatin1String("window"))
            grab.ratio = f.value(3).toDouble();
        else if (f.size() == 5)
            grab.controls.insert(f.at(0),
                                 QRect(f.at(1).toInt(), f.at(2).toInt(), f.at(3).toInt(), f.at(4).toInt()));
    }
    grab.clipped =
        QString::fromUtf8(testutils::fileBytes(QDir(folder).filePath(QStringLiteral("clipped.txt"))))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return grab;
}

/// Mean difference of horizontally neighbouring pixels' grey levels (0..255) inside `r`:
/// high where the picture holds detail at the screen's own pixels, low where it is blurred.
double detail(const QImage &image, const QRect &r)
{
    double sum = 0;
    int count = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x < r.right(); ++x) {
            sum += std::abs(qGray(image.pixel(x, y)) - qGray(image.pixel(x + 1, y)));
            ++count;
        }
    return count ? sum / count : 0;
}

} // namespace

class TestHighDensity : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void controlsAreTwiceTheirSize();
    void captionsAreNotClipped_data();
    void captionsAreNotClipped();
    void slotPicturesAreSharp();

private:
    QTemporaryDir m_dir;
    Grab m_single;
    Grab m_double;
};

void TestHighDensity::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString photo = writeStripedPhoto(m_dir.path());
    QVERIFY(!photo.isEmpty());
    const QDir dir(m_dir.path());
    QVERIFY(dir.mkpath(QStringLiteral("single")) && dir.mkpath(QStringLiteral("double")));

    const QString failed = grabBoard(dir.filePath(QStringLiteral("single")), photo);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    m_single = readGrab(dir.filePath(QStringLiteral("single")));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    const testutils::ProgramRun run =
        testutils::runProgram(QCoreApplication::applicationFilePath(),
                              {kGrabOption, dir.filePath(QStringLiteral("double")), photo}, env);
    QVERIFY2(run.exitCode == 0, qPrintable(QStringLiteral("the run at scale 2 failed: ") + run.err));
    m_double = readGrab(dir.filePath(QStringLiteral("double")));

    QCOMPARE(m_single.ratio, 1.0);
    QCOMPARE(m_double.ratio, 2.0);
    QVERIFY(!m_single.window.isNull() && !m_double.window.isNull());
}

void TestHighDensity::controlsAreTwiceTheirSize()
{
    QCOMPARE(m_double.window.size(), m_single.window.size() * 2);
    QVERIFY(m_single.controls.contains(QStringLiteral("Image1(0)")));
    QCOMPARE(m_double.controls.keys(), m_single.controls.keys());
    for (auto it = m_single.controls.cbegin(); it != m_single.controls.cend(); ++it) {
        const QRect doubled(it->topLeft() * 2, it->size() * 2);
        QVERIFY2(m_double.controls.value(it.key()) == doubled,
                 qPrintable(QStringLiteral("%1 at scale 2: %2,%3 %4x%5, expected %6,%7 %8x%9")
                                .arg(it.key())
                                .arg(m_double.controls.value(it.key()).x())
                                .arg(m_double.controls.value(it.key()).y())
                                .arg(m_double.controls.value(it.key()).width())
                                .arg(m_double.controls.value(it.key()).height())
                                .arg(doubled.x())
                                .arg(doubled.y())
                                .arg(doubled.width())
                                .arg(doubled.height())));
    }
}

void TestHighDensity::captionsAreNotClipped_data()
{
    QTest::addColumn<int>("scale");
    QTest::newRow("usual density") << 1;
    QTest::newRow("twice the density") << 2;
}

void TestHighDensity::captionsAreNotClipped()
{
    QFETCH(int, scale);
    const Grab &grab = scale == 1 ? m_single : m_double;
    QVERIFY2(grab.clipped.isEmpty(), qPrintable(grab.clipped.join(QLatin1Char('\n'))));
}

void TestHighDensity::slotPicturesAreSharp()
{
    // Inside slot 0's one-pixel border.
    const QRect slot = m_double.controls.value(QStringLiteral("Image1(0)")).adjusted(4, 4, -4, -4);
    QVERIFY(slot.width() > 100);
    const double sharp = detail(m_double.window, slot);
    const QImage upscaled =
        m_single.window.scaled(m_double.window.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const double blurred = detail(upscaled, slot);
    // The stripes alternate between near black and near white at every screen pixel.
    QVERIFY2(sharp > 150, qPrintable(QStringLiteral("detail at scale 2: %1").arg(sharp)));
    QVERIFY2(
        sharp > 4 * blurred,
        qPrintable(
            QStringLiteral("detail at scale 2: %1, the 1x window scaled up: %2").arg(sharp).arg(blurred)));
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 4 && arguments.at(1) == kGrabOption) {
        platform::installJapaneseFonts();
        const QString failed = grabBoard(arguments.at(2), arguments.at(3));
        if (!failed.isEmpty())
            QTextStream(stderr) << failed << Qt::endl;
        return failed.isEmpty() ? 0 : 1;
    }
    platform::installJapaneseFonts();
    TestHighDensity test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_highdensity.moc"
