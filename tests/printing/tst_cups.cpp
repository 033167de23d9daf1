// Printing through a real CUPS daemon of the test's own, with cups-pdf queues.
#include "cupsdaemon.h"
#include "pdfcheck.h"
#include "testutils.h"
#include "dialogdriver.h"

#include "platform/printercatalogue.h"
#include "platform/printjobs.h"
#include "printing/printerproperties.h"
#include "printing/printing.h"

#include <algorithm>
#include <optional>

#include <QApplication>
#include <QComboBox>
#include <QPrinterInfo>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <pwd.h>
#include <unistd.h>

namespace {

/// cups-pdf writes into the job owner's home folder, as the password database has it
/// (not HOME, which the daemon's setup moves).
QString cupsPdfFolder()
{
    const passwd *pw = getpwuid(geteuid());
    return QDir(QString::fromLocal8Bit(pw ? pw->pw_dir : "/root")).filePath(QStringLiteral("PDF"));
}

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

/// The real submitter, noting the job numbers it was given.
class NotingSubmitter final : public platform::PrintJobSubmitter {
public:
    platform::PrintJob submitPdf(const QString &queue, const QString &title, const QString &pdfFile,
                                 int copies) override
    {
        const platform::PrintJob job = m_real.submitPdf(queue, title, pdfFile, copies);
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
    CupsDaemon cups;
    QString notStarted;
    QSet<QString> before;
    QStringList made;
    std::unique_ptr<testutils::BoardFixture> fx;
    platform::CupsPrinterCatalogue catalogue;
    std::unique_ptr<VezOrarForm> form;

    /// The PDF that the job just submitted writes, once the daemon has finished every
    /// job (empty when that has not happened within two minutes).
    QString waitForNewPdf()
    {
        // cups-pdf has written the print-out whole when its job is done; a print takes a
        // few seconds, a loaded machine several times that.
        QString file;
        const bool printed = QTest::qWaitFor(
            [&] {
                if (!CupsDaemon::run(QStringLiteral("lpstat"), {QStringLiteral("-o")}).trimmed().isEmpty())
                    return false; // a job is still pending or printing
                for (const QString &entry : pdfFiles() - before) {
                    const QString path =
                        QDir(cupsPdfFolder()).filePath(entry.section(QLatin1Char('\n'), 0, 0));
                    if (pdfcheck::info(path).pages > 0) {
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
    void printSlotOnSecond(VezOrarForm &window)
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
        form = std::make_unique<VezOrarForm>(
            platform::Services{fx->settings, fx->dialogs, catalogue, fx->launcher, fx->printJobs});
        printing::attach(*form);
    }
    void cleanup()
    {
        form.reset();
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
    void refusingQueueFailsWithItsReason();
    void queuesAreNamedAsQtNamesThem_data();
    void queuesAreNamedAsQtNamesThem();
};

void TestCups::queuesInTheDialog()
{
    QCOMPARE(catalogue.defaultPrinter(), QStringLiteral("PDF"));
    QCOMPARE(form->windowTitle(), QStringLiteral("プリンタ：PDF"));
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
    printing::controller(*form)->layoutProcedure(ExcelPrint::kLayouts[0]);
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
        form->board().setSlotFilePath(n, solidPicture(fx->tempFolder(), n, colours.at(size_t(n))));
    bool seen = false;
    whenDialogShows(seen, [&](PrintDialog &d) {
        d.findChild<QComboBox *>(QStringLiteral("Combo1"))->setCurrentText(queue);
        d.findChild<QPushButton *>(QStringLiteral("OKButton"))->click();
    });
    form->control<QToolButton>(button)->click();
    QVERIFY(seen);
    QCOMPARE(fx->dialogs.messages(), QStringList{QStringLiteral("印刷が終了しました。")});
    QCOMPARE(form->windowTitle(), QStringLiteral("プリンタ：") + queue);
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
    if (!beforeOk)
        printing::controller(*form)->setAutomationFactory([&](QString *why) {
            removeQueue();
            return ExcelPrint::sheetEngine(catalogue, fx->printJobs)(why);
        });
    bool seen = false;
    whenDialogShows(seen, [&](PrintDialog &d) {
        d.findChild<QComboBox *>(QStringLiteral("Combo1"))->setCurrentText(QStringLiteral("Gone"));
        if (beforeOk)
            removeQueue();
        d.findChild<QPushButton *>(QStringLiteral("OKButton"))->click();
    });
    form->control<QToolButton>(QStringLiteral("Command3"))->click();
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
    printSlotOnSecond(*form);
    QCOMPARE(fx->dialogs.messages(), QStringList{QStringLiteral("印刷が終了しました。")});
    QVERIFY2(!waitForNewPdf().isEmpty(),
             qPrintable(QStringLiteral("no print-out within two minutes\n") + cups.errorLog()));
    const QByteArray attributes = cups.jobAttributes();
    QVERIFY2(attributes.contains("monochrome"), attributes.toPercentEncoding(" -=_.,:/").constData());
}

void TestCups::acceptedJobIsShownByThePrintSystem()
{
    NotingSubmitter jobs;
    VezOrarForm window(platform::Services{fx->settings, fx->dialogs, catalogue, fx->launcher, jobs});
    printing::attach(window);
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

void TestCups::refusingQueueFailsWithItsReason()
{
    CupsDaemon::run(QStringLiteral("cupsreject"), {QStringLiteral("Second")});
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

    printSlotOnSecond(*form);
    const QStringList messages = fx->dialogs.messages();
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages.first().startsWith(QStringLiteral("印刷できませんでした。\n")) &&
                 messages.first().contains(QStringLiteral("Second")) && messages.first().contains(refusal),
             qPrintable(messages.first()));

    // Without a window: a failing exit status and the reason on standard error.
    const testutils::ProgramRun run =
        testutils::runVerdalo({QStringLiteral("--print"), QStringLiteral("1"), QStringLiteral("--printer"),
                               QStringLiteral("Second"), solidPicture(fx->tempFolder(), 1, Qt::blue)});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QStringLiteral("印刷できませんでした。")) && run.err.contains(refusal),
             qPrintable(run.err));
    // No job was made.
    QCOMPARE(jobsOf(QStringLiteral("Second")), jobsBefore);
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
    VezOrarForm window(platform::Services{fx->settings, fx->dialogs, ahead, fx->launcher, fx->printJobs});
    QCOMPARE(window.windowTitle(),
             QStringLiteral("プリンタ：") + (expected.isEmpty() ? QStringLiteral("PDFファイル") : expected));
    QCOMPARE(ahead.defaultPrinter(), expected);
}

QTEST_MAIN(TestCups)
#include "tst_cups.moc"
