// Printing through a real CUPS daemon of the test's own, with cups-pdf queues.
#include "cupsdaemon.h"
#include "pdfcheck.h"
#include "testutils.h"
#include "dialogdriver.h"

#include "app/wiring.h"

#include "platform/printercatalogue.h"
#include "platform/printjobs.h"
#include "printing/printerproperties.h"
#include "printing/printing.h"

#include <algorithm>
#include <optional>

#include <QApplication>
#include <QMap>
#include <QComboBox>
#include <QPrinterInfo>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cups/cups.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

/// cups-pdf writes into the job owner's home folder, as the password database has it
/// (not HOME, which the daemon's setup moves).
QString cupsPdfFolder()
{
    const passwd *pw = getpwuid(geteuid());
    return QDir(QString::fromLocal8Bit(pw ? pw->pw_dir : "/root")).filePath(QStringLiteral("PDF"));
}

/// cups-pdf writes the print-outs of every daemon on the machine into that one folder, so
/// two suites running at once (two build trees, say) would take each other's PDFs. While
/// one holds this lock, the other waits for it before it starts printing.
class CupsPdfFolderLock {
public:
    CupsPdfFolderLock()
    {
        QDir().mkpath(cupsPdfFolder());
        const QByteArray path = QFile::encodeName(cupsPdfFolder() + QStringLiteral("/.verdalo-tests.lock"));
        m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd >= 0)
            ::flock(m_fd, LOCK_EX);
    }
    ~CupsPdfFolderLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CupsPdfFolderLock(const CupsPdfFolderLock &) = delete;
    CupsPdfFolderLock &operator=(const CupsPdfFolderLock &) = delete;

private:
    int m_fd = -1;
};

/// The PDFs in cups-pdf's folder, each as its name, modification time and size: job
/// numbers start again with every daemon, so a new print-out may reuse an earlier run's
/// name.
QSet<QString> pdfFiles()
{
    QSet<QString> files;
    const QFileInfoList infos = QDir(cupsPdfFolder()).entryInfoList({QStringLiteral("*.pdf")}, QDir::Files);
    for (const QFileInfo &info : infos)
        files.insert(info.fileName() + QLatin1Char('\n') +
                     QString::number(info.lastModified().toMSecsSinceEpoch()) + QLatin1Char('\n') +
                     QString::number(info.size()));
    return files;
}

/// The jobs that the daemon keeps for a queue, finished ones included, as lpstat lists them.
QString jobsOf(const QString &queue)
{
    return CupsDaemon::run(QStringLiteral("lpstat"),
                           {QStringLiteral("-W"), QStringLiteral("all"), QStringLiteral("-o"), queue});
}

/// A job's attributes as the print system keeps them, each as its text ("media" →
/// "iso_a4_210x297mm", "orientation-requested" → "landscape").
QMap<QString, QString> jobAttributes(int job)
{
    QMap<QString, QString> attributes;
    ipp_t *request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    const QByteArray uri = "ipp://localhost/jobs/" + QByteArray::number(job);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.constData());
    ipp_t *response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    for (ipp_attribute_t *a = ippFirstAttribute(response); a; a = ippNextAttribute(response)) {
        if (!ippGetName(a))
            continue;
        char value[2048];
        ippAttributeString(a, value, sizeof value);
        attributes.insert(QString::fromUtf8(ippGetName(a)), QString::fromUtf8(value));
    }
    ippDelete(response);
    return attributes;
}

/// cups-pdf's own printer description without custom sizes and without JIS B4, for a
/// queue that cannot take that paper; empty when it cannot be written.
QString ppdWithoutJisB4(const QString &folder)
{
    QFile original(QStringLiteral("/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd"));
    if (!original.open(QIODevice::ReadOnly))
        return QString();
    QByteArray kept;
    bool inCustomSizes = false;
    for (const QByteArray &line : original.readAll().split('\n')) {
        if (line.startsWith("*VariablePaperSize"))
            inCustomSizes = true;
        const bool custom = inCustomSizes;
        if (line.startsWith("*ParamCustomPageSize HeightOffset"))
            inCustomSizes = false;
        if (!custom && !line.contains("JISB4"))
            kept += line + '\n';
    }
    QFile ppd(QDir(folder).filePath(QStringLiteral("no-jis-b4.ppd")));
    return ppd.open(QIODevice::WriteOnly) && ppd.write(kept) == kept.size() ? ppd.fileName() : QString();
}

/// The box of a colour on a page in points, from a rendering at `dpi`.
QSizeF boxInPoints(const QImage &page, QColor colour, int dpi)
{
    const QRect box = pdfcheck::find(page, colour).box;
    return QSizeF(box.width(), box.height()) * 72.0 / dpi;
}

/// The real submitter, noting the job numbers it was given.
class NotingSubmitter final : public platform::PrintJobSubmitter {
public:
    platform::PrintJob submitPdf(const QString &queue, const QString &title, const QString &pdfFile,
                                 const platform::JobSheet &sheet, int copies) override
    {
        const platform::PrintJob job = m_real.submitPdf(queue, title, pdfFile, sheet, copies);
        jobs.append(job);
        return job;
    }
    QList<platform::PrintJob> jobs;

private:
    platform::CupsPrintJobSubmitter m_real;
};

QString solidPicture(const QString &folder, int n, QColor colour)
{
    QImage image(QSize(400, 300), QImage::Format_RGB32);
    image.fill(colour);
    const QString path = QStringLiteral("%1/%2.bmp").arg(folder).arg(n);
    return image.save(path, "BMP") ? path : QString();
}

} // namespace

class TestCups : public QObject {
    Q_OBJECT

private:
    std::optional<CupsPdfFolderLock> folderLock;
    CupsDaemon cups;
    QString notStarted;
    QSet<QString> before;
    QStringList made;
    std::unique_ptr<testutils::BoardFixture> fx;
    platform::CupsPrinterCatalogue catalogue;
    std::unique_ptr<MainWindow> window;
    printing::PrintController *controller = nullptr;

    /// The PDF that the next job (or job number `job`) writes, once the daemon has finished
    /// every job (empty when that has not happened within two minutes).
    QString waitForNewPdf(int job = 0)
    {
        // cups-pdf has written the print-out whole when its job is done; a print takes a
        // few seconds, a loaded machine several times that.
        const QString ofJob = QStringLiteral("job_%1.pdf").arg(job);
        QString file;
        const bool printed = QTest::qWaitFor(
            [&] {
                if (!CupsDaemon::run(QStringLiteral("lpstat"), {QStringLiteral("-o")}).trimmed().isEmpty())
                    return false; // a job is still pending or printing
                for (const QString &entry : pdfFiles() - before) {
                    const QString name = entry.section(QLatin1Char('\n'), 0, 0);
                    const QString path = QDir(cupsPdfFolder()).filePath(name);
                    if ((job == 0 || name.endsWith(ofJob)) && pdfcheck::info(path).pages > 0) {
                        made.append(path);
                        before.insert(entry);
                        file = path;
                        return true;
                    }
                }
                return false;
            },
            120000);
        return printed ? file : QString();
    }

    /// Prints slot 0 with layout 1 on the queue "Second" through the dialog of `window`.
    void printSlotOnSecond(MainWindow &window)
    {
        window.board().setSlotFilePath(0, solidPicture(fx->tempFolder(), 0, Qt::red));
        bool seen = false;
        whenDialogShows(seen, [&](PrintDialog &d) {
            d.findChild<QComboBox *>(QStringLiteral("Combo1"))->setCurrentText(QStringLiteral("Second"));
            d.findChild<QPushButton *>(QStringLiteral("OKButton"))->click();
        });
        window.control<QToolButton>(QStringLiteral("Command1(0)"))->click();
        QVERIFY(seen);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        folderLock.emplace();
        notStarted = cups.start();
        if (!notStarted.isEmpty())
            QSKIP(qPrintable(QStringLiteral("the test's own CUPS daemon cannot start: ") + notStarted));
        for (const QString &queue : {QStringLiteral("PDF"), QStringLiteral("Second")}) {
            const QString why = CupsDaemon::addPdfQueue(queue);
            QVERIFY2(why.isEmpty(), qPrintable(why));
        }
        CupsDaemon::run(QStringLiteral("lpadmin"), {QStringLiteral("-d"), QStringLiteral("PDF")});
        before = pdfFiles();
    }
    void cleanupTestCase()
    {
        for (const QString &file : made)
            QFile::remove(file);
        cups.stop();
    }
    void init()
    {
        fx = std::make_unique<testutils::BoardFixture>();
        window = std::make_unique<MainWindow>(
            platform::Services{fx->settings, fx->dialogs, catalogue, fx->launcher, fx->printJobs});
        controller = &printing::attach(app::printingWiring(*window));
    }
    void cleanup()
    {
        window.reset();
        fx.reset();
    }

    void queuesInTheDialog();
    void printsThroughTheDialogToTheQueue_data();
    void printsThroughTheDialogToTheQueue();
    void printerGoneIsReported_data();
    void printerGoneIsReported();
    void propertiesBecomeTheUsersDefaults();
    void usersDefaultsGoWithTheJob();
    void acceptedJobIsShownByThePrintSystem();
    void refusingQueueFailsWithItsReason_data();
    void refusingQueueFailsWithItsReason();
    void jobCarriesItsSheet_data();
    void jobCarriesItsSheet();
    void paperTheQueueLacksIsRefusedBeforePrinting();
    void stoppedQueueSaysTheJobWaits();
    void missingQueueWhileTheServerRuns();
    void serverNotRunningIsSaid();
    void propertiesNamePapersAsPeopleDo();
    void queuesAreNamedAsQtNamesThem_data();
    void queuesAreNamedAsQtNamesThem();
};

void TestCups::queuesInTheDialog()
{
    QCOMPARE(catalogue.defaultPrinter(), QStringLiteral("PDF"));
    QCOMPARE(window->windowTitle(), QStringLiteral("プリンタ：PDF"));
    // The port of a queue is its device URI.
    const QList<platform::PrinterEntry> entries = catalogue.printers();
    QVERIFY(std::any_of(entries.begin(), entries.end(), [](const platform::PrinterEntry &e) {
        return e.name == QLatin1String("PDF") && e.port.startsWith(QLatin1String("cups-pdf:/"));
    }));
    bool seen = false;
    whenDialogShows(seen, [&](PrintDialog &d) {
        const QStringList names = d.printerNames();
        QCOMPARE(names.size(), 3);
        QVERIFY(names.contains(QStringLiteral("PDF")) && names.contains(QStringLiteral("Second")));
        QCOMPARE(names.last(), QStringLiteral("PDFファイル"));
        QCOMPARE(d.findChild<QComboBox *>(QStringLiteral("Combo1"))->currentText(), QStringLiteral("PDF"));
    });
    controller->chooseAndPrint(printing::kPrintLayouts[0]);
    QVERIFY(seen);
}

void TestCups::printsThroughTheDialogToTheQueue_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("queue");
    QTest::addColumn<int>("pictures");
    QTest::newRow("8枚 on the default queue") << "Command4"
                                              << "PDF" << 8;
    QTest::newRow("2枚 on another queue") << "Command2"
                                          << "Second" << 2;
}

void TestCups::printsThroughTheDialogToTheQueue()
{
    QFETCH(QString, button);
    QFETCH(QString, queue);
    QFETCH(int, pictures);
    const std::array<QColor, 8> colours{
        Qt::red,  Qt::green,           Qt::blue,           Qt::yellow, Qt::magenta,
        Qt::cyan, QColor(255, 128, 0), QColor(128, 0, 255)};
    for (int n = 0; n < 8; ++n)
        window->board().setSlotFilePath(n, solidPicture(fx->tempFolder(), n, colours.at(size_t(n))));
    bool seen = false;
    whenDialogShows(seen, [&](PrintDialog &d) {
        d.findChild<QComboBox *>(QStringLiteral("Combo1"))->setCurrentText(queue);
        d.findChild<QPushButton *>(QStringLiteral("OKButton"))->click();
    });
    window->control<QToolButton>(button)->click();
    QVERIFY(seen);
    QCOMPARE(fx->dialogs.messages(), QStringList{QStringLiteral("印刷が終了しました。")});
    QCOMPARE(window->windowTitle(), QStringLiteral("プリンタ：") + queue);
    const QString pdf = waitForNewPdf();
    QVERIFY2(!pdf.isEmpty(),
             qPrintable(QStringLiteral("no print-out within two minutes\n") + cups.errorLog()));
    const pdfcheck::Info info = pdfcheck::info(pdf);
    QCOMPARE(info.pages, 1);
    QCOMPARE(info.size.toSize(), QSize(595, 842));
    const QImage page = pdfcheck::page1(pdf, 24);
    int shown = 0;
    for (const QColor &c : colours)
        shown += pdfcheck::find(page, c).pixels > 20 ? 1 : 0;
    QCOMPARE(shown, pictures);
}

void TestCups::printerGoneIsReported_data()
{
    QTest::addColumn<bool>("beforeOk");
    QTest::addColumn<QString>("first");
    QTest::newRow("while the dialog is open") << true << "プリンタ「Gone」はありません。";
    QTest::newRow("between OK and the print-out") << false << "印刷できませんでした。\n";
}

void TestCups::printerGoneIsReported()
{
    QFETCH(bool, beforeOk);
    QFETCH(QString, first);
    QVERIFY(CupsDaemon::addPdfQueue(QStringLiteral("Gone")).isEmpty());
    auto removeQueue = [] {
        CupsDaemon::run(QStringLiteral("lpadmin"), {QStringLiteral("-x"), QStringLiteral("Gone")});
    };
    // The queue goes away as the page goes to it.
    struct RemovingSubmitter final : platform::PrintJobSubmitter {
        std::function<void()> remove;
        platform::PrintJobSubmitter &real;
        RemovingSubmitter(std::function<void()> remove, platform::PrintJobSubmitter &real)
            : remove(std::move(remove)), real(real)
        {
        }
        platform::PrintJob submitPdf(const QString &queue, const QString &title, const QString &pdfFile,
                                     const platform::JobSheet &sheet, int copies) override
        {
            remove();
            return real.submitPdf(queue, title, pdfFile, sheet, copies);
        }
    } removing(removeQueue, fx->printJobs);
    const auto restore = qScopeGuard([&] { controller->setPrintOutput({&catalogue, &fx->printJobs, {}}); });
    if (!beforeOk)
        controller->setPrintOutput({&catalogue, &removing, {}});
    bool seen = false;
    whenDialogShows(seen, [&](PrintDialog &d) {
        d.findChild<QComboBox *>(QStringLiteral("Combo1"))->setCurrentText(QStringLiteral("Gone"));
        if (beforeOk)
            removeQueue();
        d.findChild<QPushButton *>(QStringLiteral("OKButton"))->click();
    });
    window->control<QToolButton>(QStringLiteral("Command3"))->click();
    QVERIFY(seen);
    const QStringList messages = fx->dialogs.messages();
    QVERIFY2(messages.first().startsWith(first) && messages.first().contains(QStringLiteral("Gone")),
             qPrintable(messages.join(QLatin1Char('|'))));
    // Refused in the dialog, the print is then cancelled; a failed run says so alone.
    QCOMPARE(messages.size(), beforeOk ? 2 : 1);
    if (beforeOk)
        QCOMPARE(messages.last(), QStringLiteral("印刷が終了しました。"));
}

void TestCups::propertiesBecomeTheUsersDefaults()
{
    PrinterProperties properties(QStringLiteral("Second"), catalogue, fx->dialogs);
    QVERIFY(properties.isOpen());
    QComboBox *media = properties.optionBox(QStringLiteral("media"));
    QVERIFY(media && media->count() > 1);
    const int other = media->currentIndex() == 0 ? 1 : 0;
    media->setCurrentIndex(other);
    const QString chosen = media->currentData().toString();
    QVERIFY(properties.saveDefaults());
    QCOMPARE(catalogue.userDefault(QStringLiteral("Second"), QStringLiteral("media")), chosen);
    // The other queue keeps its own defaults.
    QVERIFY(catalogue.userDefault(QStringLiteral("PDF"), QStringLiteral("media")) != chosen);
    // A queue that cannot be opened shows nothing.
    QVERIFY(!PrinterProperties(QStringLiteral("NoSuchQueue"), catalogue, fx->dialogs).isOpen());
}

void TestCups::usersDefaultsGoWithTheJob()
{
    // A default kept in the user's options, as the properties dialog keeps them.
    CupsDaemon::run(QStringLiteral("lpoptions"),
                    {QStringLiteral("-p"), QStringLiteral("Second"), QStringLiteral("-o"),
                     QStringLiteral("print-color-mode=monochrome")});
    QCOMPARE(catalogue.userDefault(QStringLiteral("Second"), QStringLiteral("print-color-mode")),
             QStringLiteral("monochrome"));
    printSlotOnSecond(*window);
    QCOMPARE(fx->dialogs.messages(), QStringList{QStringLiteral("印刷が終了しました。")});
    QVERIFY2(!waitForNewPdf().isEmpty(),
             qPrintable(QStringLiteral("no print-out within two minutes\n") + cups.errorLog()));
    const QByteArray attributes = cups.jobAttributes();
    QVERIFY2(attributes.contains("monochrome"), attributes.toPercentEncoding(" -=_.,:/").constData());
}

void TestCups::acceptedJobIsShownByThePrintSystem()
{
    NotingSubmitter jobs;
    MainWindow window(platform::Services{fx->settings, fx->dialogs, catalogue, fx->launcher, jobs});
    printing::attach(app::printingWiring(window));
    printSlotOnSecond(window);
    QCOMPARE(fx->dialogs.messages(), QStringList{QStringLiteral("印刷が終了しました。")});
    QCOMPARE(jobs.jobs.size(), 1);
    const platform::PrintJob job = jobs.jobs.first();
    QVERIFY2(job.accepted() && job.error.isEmpty(), qPrintable(job.error));
    const QString listed = jobsOf(QStringLiteral("Second"));
    QVERIFY2(listed.contains(QStringLiteral("Second-%1 ").arg(job.id)), qPrintable(listed));
    QVERIFY2(!waitForNewPdf().isEmpty(),
             qPrintable(QStringLiteral("no print-out within two minutes\n") + cups.errorLog()));
}

void TestCups::refusingQueueFailsWithItsReason_data()
{
    QTest::addColumn<QString>("reason"); // the administrator's, as cupsreject -r gives it
    QTest::newRow("without a reason") << QString();
    QTest::newRow("with the administrator's reason") << QStringLiteral("toner empty");
}

void TestCups::refusingQueueFailsWithItsReason()
{
    QFETCH(QString, reason);
    CupsDaemon::run(QStringLiteral("cupsreject"),
                    reason.isEmpty() ? QStringList{QStringLiteral("Second")}
                                     : QStringList{QStringLiteral("-r"), reason, QStringLiteral("Second")});
    const auto accept =
        qScopeGuard([] { CupsDaemon::run(QStringLiteral("cupsaccept"), {QStringLiteral("Second")}); });
    // What the print system says to anyone who prints there now ("lp: <reason>").
    const QString refusal =
        CupsDaemon::run(QStringLiteral("lp"),
                        {QStringLiteral("-d"), QStringLiteral("Second"), QFINDTESTDATA("tst_cups.cpp")})
            .section(QStringLiteral(": "), 1)
            .trimmed();
    QVERIFY2(!refusal.isEmpty(), "lp printed on a refusing queue");
    const QString jobsBefore = jobsOf(QStringLiteral("Second"));

    printSlotOnSecond(*window);
    const QStringList messages = fx->dialogs.messages();
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages.first().startsWith(QStringLiteral("印刷できませんでした。\n")) &&
                 messages.first().contains(QStringLiteral("Second")) && messages.first().contains(refusal) &&
                 messages.first().contains(reason),
             qPrintable(messages.first()));

    // Without a window: a failing exit status and the reason on standard error.
    const testutils::ProgramRun run =
        testutils::runVerdalo({QStringLiteral("--print"), QStringLiteral("1"), QStringLiteral("--printer"),
                               QStringLiteral("Second"), solidPicture(fx->tempFolder(), 1, Qt::blue)});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QStringLiteral("印刷できませんでした。")) && run.err.contains(refusal) &&
                 run.err.contains(reason),
             qPrintable(run.err));
    // No job was made.
    QCOMPARE(jobsOf(QStringLiteral("Second")), jobsBefore);
}

void TestCups::jobCarriesItsSheet_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("paper");       // as chosen in the print dialog
    QTest::addColumn<QString>("orientation"); // as chosen in the print dialog
    QTest::addColumn<QString>("media");       // what the job asks for, in the queue's own name
    QTest::addColumn<QSizeF>("sheet");        // cups-pdf's output, points
    QTest::addColumn<bool>("turned");         // the page lies on the sheet a quarter turned
    // cups-pdf's description rounds JIS B4 (257 × 364 mm, 728.5 × 1031.8 pt) to 727 × 1029 pt.
    QTest::newRow("8枚 B4 portrait") << "Command4"
                                     << "B4"
                                     << "縦"
                                     << "custom_256.47x363.01mm_256.47x363.01mm" << QSizeF(727, 1029)
                                     << false;
    QTest::newRow("2枚 B4 landscape")
        << "Command2"
        << "B4"
        << "横"
        << "custom_256.47x363.01mm_256.47x363.01mm" << QSizeF(727, 1029) << true;
    // A landscape page comes out as the printer feeds it: on an upright A4 sheet, turned.
    QTest::newRow("1枚 A4 landscape") << "Command1(0)"
                                      << "A4"
                                      << "横"
                                      << "iso_a4_210x297mm" << QSizeF(595, 842) << true;
    QTest::newRow("8枚小 A4 portrait") << "Command5"
                                       << "A4"
                                       << "縦"
                                       << "iso_a4_210x297mm" << QSizeF(595, 842) << false;
}

void TestCups::jobCarriesItsSheet()
{
    QFETCH(QString, button);
    QFETCH(QString, paper);
    QFETCH(QString, orientation);
    QFETCH(QString, media);
    QFETCH(QSizeF, sheet);
    QFETCH(bool, turned);
    NotingSubmitter jobs;
    MainWindow window(platform::Services{fx->settings, fx->dialogs, catalogue, fx->launcher, jobs});
    printing::attach(app::printingWiring(window));
    window.board().setSlotFilePath(0, solidPicture(fx->tempFolder(), 0, Qt::red));
    // The same page into a PDF file of the program's own, and to the queue.
    const QString own = fx->tempFolder() + QStringLiteral("/own.pdf");
    for (const QString &printer : {platform::kPdfPrinterName, QStringLiteral("PDF")}) {
        if (printer == platform::kPdfPrinterName)
            fx->dialogs.fileAnswers.append(own);
        bool seen = false;
        whenDialogShows(seen, [&](PrintDialog &d) {
            d.findChild<QComboBox *>(QStringLiteral("Combo1"))->setCurrentText(printer);
            d.findChild<QComboBox *>(QStringLiteral("Combo2"))->setCurrentText(orientation);
            d.findChild<QComboBox *>(QStringLiteral("Combo3"))->setCurrentText(paper);
            d.findChild<QPushButton *>(QStringLiteral("OKButton"))->click();
        });
        window.control<QToolButton>(button)->click();
        QVERIFY(seen);
    }
    QCOMPARE(fx->dialogs.messages(), QStringList(2, QStringLiteral("印刷が終了しました。")));
    QCOMPARE(jobs.jobs.size(), 1);
    const QMap<QString, QString> attributes = jobAttributes(jobs.jobs.first().id);
    QCOMPARE(attributes.value(QStringLiteral("media")), media);
    QCOMPARE(attributes.value(QStringLiteral("orientation-requested")),
             orientation == QStringLiteral("横") ? QStringLiteral("landscape") : QStringLiteral("portrait"));
    QCOMPARE(attributes.value(QStringLiteral("print-scaling")), QStringLiteral("none"));

    const QString pdf = waitForNewPdf(jobs.jobs.first().id);
    QVERIFY2(!pdf.isEmpty(), qPrintable(cups.errorLog()));
    const QSizeF size = pdfcheck::info(pdf).size;
    QVERIFY2(std::abs(size.width() - sheet.width()) <= 3 && std::abs(size.height() - sheet.height()) <= 3,
             qPrintable(QStringLiteral("%1 x %2 pt").arg(size.width()).arg(size.height())));
    // The picture has its size of the program's own page: nothing was fitted to other paper.
    const int dpi = 36;
    const QSizeF expected = boxInPoints(pdfcheck::page1(own, dpi), Qt::red, dpi);
    QVERIFY(expected.width() > 50);
    const QSizeF printed = boxInPoints(pdfcheck::page1(pdf, dpi), Qt::red, dpi);
    const QSizeF upright = turned ? printed.transposed() : printed;
    QVERIFY2(std::abs(upright.width() - expected.width()) <= 4 &&
                 std::abs(upright.height() - expected.height()) <= 4,
             qPrintable(QStringLiteral("printed %1 x %2 pt, drawn %3 x %4 pt")
                            .arg(printed.width())
                            .arg(printed.height())
                            .arg(expected.width())
                            .arg(expected.height())));
}

void TestCups::paperTheQueueLacksIsRefusedBeforePrinting()
{
    const QString ppd = ppdWithoutJisB4(fx->tempFolder());
    QVERIFY(!ppd.isEmpty());
    int status = 0;
    const QString added =
        CupsDaemon::run(QStringLiteral("lpadmin"),
                        {QStringLiteral("-p"), QStringLiteral("NoB4"), QStringLiteral("-v"),
                         QStringLiteral("cups-pdf:/"), QStringLiteral("-E"), QStringLiteral("-P"), ppd},
                        &status);
    QVERIFY2(status == 0, qPrintable(added));
    const auto remove = qScopeGuard([] {
        CupsDaemon::run(QStringLiteral("lpadmin"), {QStringLiteral("-x"), QStringLiteral("NoB4")});
    });
    const QString jobsBefore = jobsOf(QStringLiteral("NoB4"));
    window->board().setSlotFilePath(0, solidPicture(fx->tempFolder(), 0, Qt::red));
    bool seen = false;
    whenDialogShows(seen, [&](PrintDialog &d) {
        d.findChild<QComboBox *>(QStringLiteral("Combo1"))->setCurrentText(QStringLiteral("NoB4"));
        d.findChild<QComboBox *>(QStringLiteral("Combo3"))->setCurrentText(QStringLiteral("B4"));
        d.findChild<QPushButton *>(QStringLiteral("OKButton"))->click();
    });
    window->control<QToolButton>(QStringLiteral("Command4"))->click();
    QVERIFY(seen);
    QCOMPARE(fx->dialogs.messages(),
             QStringList{QStringLiteral("印刷できませんでした。\nプリンタ「NoB4」はB4の用紙を扱えません。")});
    // Without a window: the same words and a failing exit status.
    const testutils::ProgramRun run = testutils::runVerdalo(
        {QStringLiteral("--print"), QStringLiteral("8"), QStringLiteral("--paper"), QStringLiteral("B4"),
         QStringLiteral("--printer"), QStringLiteral("NoB4"), solidPicture(fx->tempFolder(), 1, Qt::blue)});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QStringLiteral("プリンタ「NoB4」はB4の用紙を扱えません。")),
             qPrintable(run.err));
    QCOMPARE(jobsOf(QStringLiteral("NoB4")), jobsBefore);
}

void TestCups::stoppedQueueSaysTheJobWaits()
{
    // A job still printing would put its own words in the queue's state message.
    QVERIFY2(QTest::qWaitFor(
                 [] {
                     return CupsDaemon::run(QStringLiteral("lpstat"),
                                            {QStringLiteral("-o"), QStringLiteral("Second")})
                         .trimmed()
                         .isEmpty();
                 },
                 60000),
             "the queue Second still has unfinished jobs after a minute");
    CupsDaemon::run(QStringLiteral("cupsdisable"),
                    {QStringLiteral("-r"), QStringLiteral("paper jam"), QStringLiteral("Second")});
    auto enable =
        qScopeGuard([] { CupsDaemon::run(QStringLiteral("cupsenable"), {QStringLiteral("Second")}); });
    printSlotOnSecond(*window);
    const QStringList messages = fx->dialogs.messages();
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages.first().contains(QStringLiteral("順番待ち")) &&
                 messages.first().contains(QStringLiteral("「Second」が止まっている")) &&
                 messages.first().endsWith(QStringLiteral("：paper jam")),
             qPrintable(messages.first()));

    // Without a window: the job was accepted, so the exit status is 0, and the wait is said.
    const testutils::ProgramRun run =
        testutils::runVerdalo({QStringLiteral("--print"), QStringLiteral("1"), QStringLiteral("--printer"),
                               QStringLiteral("Second"), solidPicture(fx->tempFolder(), 1, Qt::blue)});
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.err.contains(QStringLiteral("順番待ち")) && run.err.contains(QStringLiteral("：paper jam")),
             qPrintable(run.err));
    // Both jobs print once the queue is started again.
    enable.dismiss();
    CupsDaemon::run(QStringLiteral("cupsenable"), {QStringLiteral("Second")});
    QVERIFY2(!waitForNewPdf().isEmpty(), qPrintable(cups.errorLog()));
    QVERIFY2(!waitForNewPdf().isEmpty(), qPrintable(cups.errorLog()));
}

void TestCups::missingQueueWhileTheServerRuns()
{
    const testutils::ProgramRun run =
        testutils::runVerdalo({QStringLiteral("--print"), QStringLiteral("8"), QStringLiteral("--printer"),
                               QStringLiteral("NoSuchQueue"), solidPicture(fx->tempFolder(), 1, Qt::blue)});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QStringLiteral("プリンタ「NoSuchQueue」が見つかりません。")) &&
                 !run.err.contains(QStringLiteral("CUPS")),
             qPrintable(run.err));
}

void TestCups::serverNotRunningIsSaid()
{
    // This process's requests go to a print server that does not exist, as when cupsd
    // is stopped; the test's own daemon is asked again afterwards.
    const QByteArray missing = QDir(fx->tempFolder()).filePath(QStringLiteral("no-cups.sock")).toLocal8Bit();
    cupsSetServer(missing.constData());
    const auto restore = qScopeGuard([] { cupsSetServer(nullptr); });
    QVERIFY(!catalogue.printServerAnswers());
    bool seen = false;
    whenDialogShows(seen, [&](PrintDialog &d) {
        d.findChild<QComboBox *>(QStringLiteral("Combo1"))->setCurrentText(QStringLiteral("PDF"));
        d.findChild<QPushButton *>(QStringLiteral("OKButton"))->click();
    });
    window->control<QToolButton>(QStringLiteral("Command4"))->click();
    QVERIFY(seen);
    // Refused in the dialog, the print is then cancelled, as for any printer not offered.
    QCOMPARE(fx->dialogs.messages(),
             (QStringList{
                 QStringLiteral("印刷サービス (CUPS) が動いていません。プリンタ「PDF」には印刷できません。"),
                 QStringLiteral("印刷が終了しました。")}));
    cupsSetServer(nullptr);
    QVERIFY(catalogue.printServerAnswers());
}

void TestCups::propertiesNamePapersAsPeopleDo()
{
    PrinterProperties properties(QStringLiteral("PDF"), catalogue, fx->dialogs);
    QComboBox *media = properties.optionBox(QStringLiteral("media"));
    QVERIFY(media);
    QMap<QString, QString> names; // shown → stored
    for (int i = 0; i < media->count(); ++i) {
        const QString stored = media->itemData(i).toString();
        QVERIFY2(!media->itemText(i).contains(QLatin1Char('_')), qPrintable(media->itemText(i)));
        QVERIFY2(!stored.startsWith(QLatin1String("custom_min_")) &&
                     !stored.startsWith(QLatin1String("custom_max_")),
                 qPrintable(stored));
        names.insert(media->itemText(i), stored);
    }
    QCOMPARE(names.value(QStringLiteral("A4")), QStringLiteral("iso_a4_210x297mm"));
    QCOMPARE(names.value(QStringLiteral("B4 (JIS)")),
             QStringLiteral("custom_256.47x363.01mm_256.47x363.01mm"));
    QCOMPARE(names.value(QStringLiteral("B4 (ISO)")), QStringLiteral("iso_b4_250x353mm"));
    QCOMPARE(names.value(QStringLiteral("A5")), QStringLiteral("custom_148.52x209.9mm_148.52x209.9mm"));
    QCOMPARE(names.value(QStringLiteral("Letter")), QStringLiteral("na_letter_8.5x11in"));
    QCOMPARE(names.value(QStringLiteral("Tabloid（横）")), QStringLiteral("custom_17x11in_17x11in"));
    // The choice is stored under the print system's name.
    media->setCurrentIndex(media->findText(QStringLiteral("B4 (JIS)")));
    QVERIFY(properties.saveDefaults());
    QCOMPARE(catalogue.userDefault(QStringLiteral("PDF"), QStringLiteral("media")),
             QStringLiteral("custom_256.47x363.01mm_256.47x363.01mm"));
    CupsDaemon::run(QStringLiteral("lpoptions"), {QStringLiteral("-p"), QStringLiteral("PDF"),
                                                  QStringLiteral("-r"), QStringLiteral("media")});
}

void TestCups::queuesAreNamedAsQtNamesThem_data()
{
    QTest::addColumn<QString>("usersDefault"); // as lpoptions -d sets it; empty: none
    QTest::addColumn<bool>("serverDefault");   // false: neither the server nor the user has one
    QTest::addColumn<QString>("expected");
    QTest::newRow("the print server's") << QString() << true << QStringLiteral("PDF");
    QTest::newRow("the user's") << QStringLiteral("Second") << true << QStringLiteral("Second");
    QTest::newRow("an instance") << QStringLiteral("Second/draft") << true << QStringLiteral("Second/draft");
    QTest::newRow("none") << QString() << false << QString();
}

void TestCups::queuesAreNamedAsQtNamesThem()
{
    QFETCH(QString, usersDefault);
    QFETCH(bool, serverDefault);
    QFETCH(QString, expected);
    // The user's options as lpoptions keeps them (in the home folder, or in the server's
    // folder for root) come back as they were, and so does the server's default.
    QList<std::pair<QString, std::optional<QByteArray>>> lpoptions;
    for (const QByteArray &folder : {qgetenv("HOME") + "/.cups", qgetenv("CUPS_SERVERROOT")}) {
        QFile file(QString::fromLocal8Bit(folder) + QStringLiteral("/lpoptions"));
        lpoptions.append(
            {file.fileName(), file.open(QIODevice::ReadOnly) ? std::optional(file.readAll()) : std::nullopt});
    }
    const auto restore = qScopeGuard([&] {
        for (const auto &[name, content] : lpoptions) {
            QFile file(name);
            if (!content)
                file.remove();
            else if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                file.write(*content);
        }
        CupsDaemon::run(QStringLiteral("lpadmin"), {QStringLiteral("-d"), QStringLiteral("PDF")});
    });
    if (usersDefault.contains(QLatin1Char('/')))
        CupsDaemon::run(
            QStringLiteral("lpoptions"),
            {QStringLiteral("-p"), usersDefault, QStringLiteral("-o"), QStringLiteral("print-quality=3")});
    if (!usersDefault.isEmpty())
        CupsDaemon::run(QStringLiteral("lpoptions"), {QStringLiteral("-d"), usersDefault});
    if (!serverDefault) {
        // Setting a queue's options keeps the default of then among the user's options.
        for (const auto &[name, content] : lpoptions)
            QFile::remove(name);
        // The default queue is removed, so that the server has none.
        QVERIFY(CupsDaemon::addPdfQueue(QStringLiteral("Gone")).isEmpty());
        CupsDaemon::run(QStringLiteral("lpadmin"), {QStringLiteral("-d"), QStringLiteral("Gone")});
        CupsDaemon::run(QStringLiteral("lpadmin"), {QStringLiteral("-x"), QStringLiteral("Gone")});
    }

    // The print dialog and the window title name the queues as Qt's print dialogs do.
    QCOMPARE(QPrinterInfo::defaultPrinterName(), expected);
    QCOMPARE(platform::CupsPrinterCatalogue().defaultPrinter(), expected);
    QStringList names;
    for (const platform::PrinterEntry &entry : platform::CupsPrinterCatalogue().printers())
        names.append(entry.name);
    QCOMPARE(names, QPrinterInfo::availablePrinterNames());
    QCOMPARE(names.contains(QStringLiteral("Second/draft")), usersDefault == QLatin1String("Second/draft"));

    // Asked ahead, as the program does at start, the answer is the same, and the window
    // shows it.
    platform::CupsPrinterCatalogue ahead;
    ahead.prefetchDefaultPrinter();
    MainWindow window(platform::Services{fx->settings, fx->dialogs, ahead, fx->launcher, fx->printJobs});
    QCOMPARE(window.windowTitle(),
             QStringLiteral("プリンタ：") + (expected.isEmpty() ? QStringLiteral("PDFファイル") : expected));
    QCOMPARE(ahead.defaultPrinter(), expected);
}

QTEST_MAIN(TestCups)
#include "tst_cups.moc"
