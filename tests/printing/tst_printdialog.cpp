// The print buttons, the print dialog and the progress window on a real main window.
#include "pdfcheck.h"
#include "testutils.h"

#include "app/wiring.h"
#include "dialogdriver.h"

#include "platform/desktop.h"
#include "printing/printprogressdialog.h"
#include "printing/printing.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cerrno>
#include <cstring>
#include <functional>

using printing::kPrintLayouts;

namespace {

// Returns null when no descendant has this object name and this widget type. text() and setText()
// use that null to tell an edit field from a combo box, while most other callers dereference the
// result at once, so a renamed control crashes the test instead of failing a check.
template <class T> T *child(QWidget &dialog, const QString &name)
{
    return dialog.findChild<T *>(name);
}
// Tries the name as a line edit first and otherwise takes it for a combo box, so a test can read
// "Text2" and "Combo2" alike. The name must belong to one of the two kinds, since the second
// lookup is not checked.
QString text(QWidget &d, const QString &name)
{
    if (auto *edit = child<QLineEdit>(d, name))
        return edit->text();
    return child<QComboBox>(d, name)->currentText();
}
// On an editable combo box setCurrentText() accepts any text; on a fixed list it does nothing when
// no item matches. Rows that enter values outside the list, such as "tate", therefore depend on
// the combo being editable.
void setText(QWidget &d, const QString &name, const QString &value)
{
    if (auto *edit = child<QLineEdit>(d, name))
        edit->setText(value);
    else
        child<QComboBox>(d, name)->setCurrentText(value);
}
// click() runs the connected slots before it returns, so the result of OK can be checked on the
// next line. On a disabled button it does nothing.
void clickOk(QWidget &d)
{
    child<QPushButton>(d, QStringLiteral("OKButton"))->click();
}

// Writes one single-coloured bitmap named after n, so a second call with the same folder and n
// overwrites the first. A failed save gives an empty path, which shows up later as a slot whose
// colour is not on the page.
QString solidPicture(const QString &folder, int n, QColor colour, QSize size = {400, 300})
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    const QString path = QStringLiteral("%1/%2.bmp").arg(folder).arg(n);
    return image.save(path, "BMP") ? path : QString();
}

// Spaces the hues 45 degrees apart: slot 0 is 0, slot 7 is 315. Only 0 to 7 work, because 8 would
// give 360, beyond the hue range of fromHsv(). Full saturation keeps the pictures distinct from
// white paper and black text.
QColor slotColour(int n)
{
    return QColor::fromHsv(n * 45, 255, 255);
}

} // namespace

// QtTest calls init() and cleanup() around every data row, not just around every test function, so
// each row starts with a new window, new recorded dialogs and new print state. A slot ending in
// _data fills the table for the slot of the same name.
class TestPrintDialog : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<testutils::BoardFixture> fx;
    // Borrowed from printing::attach() and never deleted here. init() sets it again for each new
    // window; it must not be used once cleanup() has dropped the fixture.
    printing::PrintController *ctl = nullptr;
    // Only builds the path. The file appears when a print run writes it, which lets a test use its
    // absence as proof that nothing was printed.
    QString pdf() const { return fx->dir.filePath(QStringLiteral("out.pdf")); }

private Q_SLOTS:
    // Moves Qt's writable configuration and data folders to test locations, before the first
    // fixture is built. The Documents folder is not covered by this mode, so pdfSaveProposal()
    // redirects HOME for itself.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // The window has to exist before the controller can be wired to it, so the fixture comes
    // first.
    void init()
    {
        fx = std::make_unique<testutils::BoardFixture>();
        ctl = &printing::attach(app::printingWiring(*fx->window));
    }
    void cleanup() { fx.reset(); }

    void presetsShown_data();
    void presetsShown();
    void okStoresTheChoices_data();
    void okStoresTheChoices();
    void okRefusesBadEntries_data();
    void okRefusesBadEntries();
    void cancelAndCloseBoxPrintNothing_data();
    void cancelAndCloseBoxPrintNothing();
    void settingsDoNotLeakIntoTheNextPrint();
    void printerCarriesOverAndNamesTheCaption();
    void noPrinterOffersOnlyThePdfFile();
    void settingsButtonIsOffForThePdfFile();
    void buttonPrintsToPdfAndReports();
    void failedPrintIsReported_data();
    void failedPrintIsReported();
    void renderedPageOfEachLayout_data();
    void renderedPageOfEachLayout();
    void paperSize_data();
    void paperSize();
    void progressWindow();
    void previewFollowsTheDialog();
    void previewWindowFitsTheScreen_data();
    void previewWindowFitsTheScreen();
    void pdfSaveProposal_data();
    void pdfSaveProposal();
};

// The column "red" is the number of shapes marked as printed, and "shapeTwips" is the size of
// those shapes only. The last two rows print the same eight slots and differ in the size of the
// shapes.
void TestPrintDialog::presetsShown_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("orientation");
    QTest::addColumn<int>("red");
    QTest::addColumn<QSize>("shapeTwips");
    QTest::newRow("1枚") << 0 << "横" << 1 << QSize(615, 495);
    QTest::newRow("2枚") << 1 << "縦" << 2 << QSize(615, 495);
    QTest::newRow("4枚") << 2 << "横" << 4 << QSize(615, 495);
    QTest::newRow("8枚") << 3 << "縦" << 8 << QSize(615, 495);
    QTest::newRow("8枚小") << 4 << "縦" << 8 << QSize(415, 295);
}

void TestPrintDialog::presetsShown()
{
    QFETCH(int, index);
    QFETCH(QString, orientation);
    QFETCH(int, red);
    QFETCH(QSize, shapeTwips);
    const printing::PrintLayout &layout = kPrintLayouts.at(size_t(index));
    // A previous print on B4 at another zoom does not show through.
    ctl->state().settings.paperSize = sheet::kPaperB4;
    ctl->state().settings.zoom = 333;
    bool seen = false;
    // The callback is registered before chooseAndPrint(), because that call does not return while
    // the dialog is open. A failing QCOMPARE inside it leaves only the lambda, so the failure is
    // recorded but the test body carries on; "seen" proves that the callback ran at all.
    whenDialogShows(seen, [&](PrintDialog &d) {
        QCOMPARE(d.windowTitle(), QStringLiteral("印刷"));
        QCOMPARE(text(d, QStringLiteral("Text1")), QString::number(layout.layoutNumber));
        QCOMPARE(text(d, QStringLiteral("Text2")), QString::number(layout.zoom));
        QCOMPARE(text(d, QStringLiteral("Combo2")), orientation);
        QCOMPARE(text(d, QStringLiteral("Combo3")), QStringLiteral("A4"));
        QCOMPARE(text(d, QStringLiteral("Combo1")), QStringLiteral("TestPrinter"));
        // The marked shapes are always the first ones by index. For 2枚 these are Shape1(0) and
        // Shape1(1), which stand for the left slots of the first two board rows. Unmarked shapes
        // stay white and keep the full size.
        for (int n = 0; n < 8; ++n) {
            auto *shape = child<QFrame>(d, QStringLiteral("Shape1(%1)").arg(n));
            const QColor fill = shape->palette().color(QPalette::Window);
            QCOMPARE(fill, n < red ? PrintDialog::kRed : PrintDialog::kWhite);
            const QSize size = n < red ? shapeTwips : QSize(615, 495);
            // There are 15 twips to a pixel here and QSize division rounds: 615 x 495 becomes 41 x
            // 33, and 415 x 295 becomes 28 x 20 (from 27.67 x 19.67).
            QCOMPARE(shape->size(), size / 15);
        }
        // Shape1(1) stands for the second board row's left slot, Shape1(2) for the first row's right one.
        QVERIFY(child<QFrame>(d, QStringLiteral("Shape1(1)"))->y() >
                child<QFrame>(d, QStringLiteral("Shape1(2)"))->y());
    });
    // An empty result means that the dialog was left without a valid OK. After OK there is a
    // result even if the run failed, and its "printed" member tells the two apart.
    QVERIFY(!ctl->chooseAndPrint(layout));
    QVERIFY(seen);
}

// An empty string in the first three columns means that the control is left as the preset filled
// it. The preset is layout 8 with 130 %, portrait and A4, which is what the "untouched" row gets
// back.
void TestPrintDialog::okStoresTheChoices_data()
{
    QTest::addColumn<QString>("zoom");
    QTest::addColumn<QString>("orientation");
    QTest::addColumn<QString>("paper");
    QTest::addColumn<int>("storedZoom");
    QTest::addColumn<int>("storedOrientation");
    QTest::addColumn<int>("storedPaper");
    QTest::newRow("untouched") << ""
                               << ""
                               << "" << 130 << sheet::kPortrait << sheet::kPaperA4;
    QTest::newRow("B4 landscape") << "150"
                                  << "横"
                                  << "B4" << 150 << sheet::kLandscape << sheet::kPaperB4;
    // Paper names are compared exactly: "B4" is stored as B4, while "b4" and "A3" both end as A4.
    // Orientation works the other way round, as the unknown text "tate" falls to landscape and not
    // to the preset's portrait.
    QTest::newRow("lower-case b4 is A4") << "150"
                                         << "縦"
                                         << "b4" << 150 << sheet::kPortrait << sheet::kPaperA4;
    QTest::newRow("unknown orientation is landscape") << "100"
                                                      << "tate"
                                                      << "A3" << 100 << sheet::kLandscape << sheet::kPaperA4;
    // A zoom exactly halfway between two whole numbers goes to the even one: 130.5 gives 130 and
    // 131.5 gives 132. Plain rounding up would give 131 in the first case, so the two rows are
    // needed together.
    QTest::newRow("half to even") << "130.5"
                                  << ""
                                  << "" << 130 << sheet::kPortrait << sheet::kPaperA4;
    QTest::newRow("half to even up") << "131.5"
                                     << ""
                                     << "" << 132 << sheet::kPortrait << sheet::kPaperA4;
    QTest::newRow("full-width digits") << "１２０"
                                       << ""
                                       << "" << 120 << sheet::kPortrait << sheet::kPaperA4;
}

// Builds the dialog on a local state and calls storeChoices() directly, without showing it or
// going through the controller. No run starts, so only the translation from control texts to
// settings is tested.
void TestPrintDialog::okStoresTheChoices()
{
    QFETCH(QString, zoom);
    QFETCH(QString, orientation);
    QFETCH(QString, paper);
    QFETCH(int, storedZoom);
    QFETCH(int, storedOrientation);
    QFETCH(int, storedPaper);
    PrintState state;
    printing::applyLayout(state.settings, kPrintLayouts[3]);
    PrintDialog d(state, fx->window->services());
    if (!zoom.isEmpty())
        setText(d, QStringLiteral("Text2"), zoom);
    if (!orientation.isEmpty())
        setText(d, QStringLiteral("Combo2"), orientation);
    if (!paper.isEmpty())
        setText(d, QStringLiteral("Combo3"), paper);
    d.storeChoices();
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(state.cancelled, false);
    QCOMPARE(state.settings.zoom, storedZoom);
    QCOMPARE(state.settings.orientation, storedOrientation);
    QCOMPARE(state.settings.paperSize, storedPaper);
    // The stored printer is the name and its address joined by " on ". In this fixture both parts
    // are "TestPrinter"; printerCarriesOverAndNamesTheCaption() shows them with different values.
    QCOMPARE(state.settings.printerSpec, QStringLiteral("TestPrinter on TestPrinter"));
    QCOMPARE(state.settings.layoutNumber, 8);
    QVERIFY(fx->dialogs.shown.isEmpty());
}

// "message" holds only the beginning of the expected text. The values 9 and 401 lie just outside
// the permitted range, and 70000 is too large for a 16-bit integer and must give the same refusal
// instead of an overflow.
void TestPrintDialog::okRefusesBadEntries_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message");
    QTest::newRow("printer not in the list") << "Combo1"
                                             << "Nowhere"
                                             << "プリンタ「Nowhere」はありません。";
    QTest::newRow("zoom not a number") << "Text2"
                                       << "abc"
                                       << "Zoom には 10 から 400";
    QTest::newRow("zoom empty") << "Text2"
                                << ""
                                << "Zoom には 10 から 400";
    QTest::newRow("zoom below 10") << "Text2"
                                   << "9"
                                   << "Zoom には 10 から 400";
    QTest::newRow("zoom above 400") << "Text2"
                                    << "401"
                                    << "Zoom には 10 から 400";
    QTest::newRow("zoom beyond 16 bits") << "Text2"
                                         << "70000"
                                         << "Zoom には 10 から 400";
}

void TestPrintDialog::okRefusesBadEntries()
{
    QFETCH(QString, control);
    QFETCH(QString, value);
    QFETCH(QString, message);
    PrintState state;
    printing::applyLayout(state.settings, kPrintLayouts[0]);
    // A copy, not a reference, so that it still holds the old values if storeChoices() were to
    // write into the state.
    const printing::PrintSettings before = state.settings;
    PrintDialog d(state, fx->window->services());
    // The dialog must be visible before OK is tried, since an accepted dialog hides itself.
    // Without this call the isVisible() check below could not tell a refusal from anything else.
    d.show();
    setText(d, control, value);
    d.storeChoices();
    QVERIFY(d.isVisible()); // still open, nothing stored
    QCOMPARE(fx->dialogs.shown.size(), 1);
    QVERIFY2(fx->dialogs.messages().first().startsWith(message), qPrintable(fx->dialogs.messages().first()));
    QCOMPARE(fx->dialogs.shown.first().title, QStringLiteral("ヴェルダロ"));
    QCOMPARE(state.settings.zoom, before.zoom);
    // An empty printer text shows that entries are checked before any is stored: in the zoom rows
    // the printer is valid, yet it is not written either.
    QCOMPARE(state.settings.printerSpec, QString());
}

void TestPrintDialog::cancelAndCloseBoxPrintNothing_data()
{
    QTest::addColumn<bool>("closeBox");
    QTest::newRow("ｷｬﾝｾﾙ") << false;
    QTest::newRow("title-bar close box") << true;
}

void TestPrintDialog::cancelAndCloseBoxPrintNothing()
{
    QFETCH(bool, closeBox);
    fx->board().setSlotFilePath(0, solidPicture(fx->tempFolder(), 0, Qt::red));
    ctl->state().cancelled = false; // as an earlier OK leaves it
    // Points the stored printer at the PDF file, so that a run started in spite of the cancel
    // would have somewhere to write. That makes the later check for a missing file meaningful.
    ctl->state().settings.printerSpec = QStringLiteral("PDFファイル on ") + pdf();
    bool seen = false;
    whenDialogShows(seen, [&](PrintDialog &d) {
        setText(d, QStringLiteral("Text2"), QStringLiteral("150"));
        if (closeBox)
            d.close();
        else
            child<QPushButton>(d, QStringLiteral("CancelButton"))->click();
    });
    fx->window->control<QToolButton>(QStringLiteral("Command4"))->click();
    QVERIFY(seen);
    QVERIFY(ctl->state().cancelled);
    // The dialog was given 150, but 130 is the zoom of the layout behind this button. The layout
    // is applied before the dialog opens, and the typed value is dropped with the cancel.
    QCOMPARE(ctl->state().settings.zoom, 130);
    QVERIFY(!QFileInfo::exists(pdf()));
    // The closing message comes after a cancelled dialog too, so it says nothing about whether a
    // page was printed. The missing file and the "cancelled" flag show that.
    QCOMPARE(fx->dialogs.messages(), QStringList{QStringLiteral("印刷が終了しました。")});
}

void TestPrintDialog::settingsDoNotLeakIntoTheNextPrint()
{
    // Runs one complete print to the PDF file, with "change" applied between choosing the printer
    // and OK. The answer for the save dialog is set anew for each run. A failed QVERIFY in here
    // ends only this helper, not the whole test.
    auto printWith = [&](const printing::PrintLayout &layout, std::function<void(PrintDialog &)> change) {
        fx->dialogs.fileAnswers = {pdf()};
        bool seen = false;
        whenDialogShows(seen, [&](PrintDialog &d) {
            setText(d, QStringLiteral("Combo1"), QStringLiteral("PDFファイル"));
            change(d);
            clickOk(d);
        });
        const auto outcome = ctl->chooseAndPrint(layout);
        QVERIFY(seen && outcome && outcome->printed);
    };
    printWith(kPrintLayouts[3], [](PrintDialog &d) {
        setText(d, QStringLiteral("Text2"), QStringLiteral("55"));
        setText(d, QStringLiteral("Combo2"), QStringLiteral("横"));
        setText(d, QStringLiteral("Combo3"), QStringLiteral("B4"));
    });
    // Sizes are in points, 72 to the inch. B4 is 257 x 364 mm, so landscape gives 364 / 25.4 * 72
    // = 1032 by 729; A4 at 210 x 297 mm gives 595 x 842.
    QCOMPARE(pdfcheck::info(pdf()).size.toSize(), QSize(1032, 729));
    // Changes nothing but the printer, so the values checked below can come only from layout 2.
    // The run overwrites the same file, and its A4 size shows that the B4 landscape choice is gone
    // from the page as well as from the settings.
    printWith(kPrintLayouts[1], [](PrintDialog &) {});
    const printing::PrintSettings &s = ctl->state().settings;
    QCOMPARE(s.layoutNumber, 2);
    QCOMPARE(s.zoom, 145);
    QCOMPARE(s.orientation, sheet::kPortrait);
    QCOMPARE(s.paperSize, sheet::kPaperA4);
    QCOMPARE(s.nameFontSize, 8);
    QCOMPARE(pdfcheck::info(pdf()).size.toSize(), QSize(595, 842));
}

void TestPrintDialog::printerCarriesOverAndNamesTheCaption()
{
    // The printer is added after the main window was built, so the test also needs the dialog to
    // read the list when it opens. The PDF entry is expected after the real printers.
    fx->printers.entries.append({QStringLiteral("Second"), QStringLiteral("ipp://host/printers/Second")});
    bool seen = false;
    whenDialogShows(seen, [&](PrintDialog &d) {
        const QStringList items = d.printerNames();
        QCOMPARE(items, (QStringList{"TestPrinter", "Second", "PDFファイル"}));
        setText(d, QStringLiteral("Combo1"), QStringLiteral("Second"));
        clickOk(d);
    });
    const auto outcome = ctl->chooseAndPrint(kPrintLayouts[1]);
    QVERIFY(seen);
    QVERIFY(outcome); // the run happened (and failed: no such queue in CUPS here)
    QCOMPARE(ctl->state().settings.printerSpec, QStringLiteral("Second on ipp://host/printers/Second"));
    QCOMPARE(fx->window->windowTitle(), QStringLiteral("プリンタ：Second"));
    seen = false;
    // This callback only reads the preselected printer and presses nothing. The spec checked at
    // the end must therefore survive both a new layout and a dialog that is left without OK.
    whenDialogShows(
        seen, [&](PrintDialog &d) { QCOMPARE(text(d, QStringLiteral("Combo1")), QStringLiteral("Second")); });
    ctl->chooseAndPrint(kPrintLayouts[2]);
    QVERIFY(seen);
    QCOMPARE(ctl->state().settings.printerSpec, QStringLiteral("Second on ipp://host/printers/Second"));
}

void TestPrintDialog::noPrinterOffersOnlyThePdfFile()
{
    fx->printers.entries.clear();
    fx->printers.defaultName.clear();
    testutils::BoardFixture bare;
    bare.printers.entries.clear();
    bare.printers.defaultName.clear();
    // The fixture's own window was built while a printer was still listed, so a second one is
    // created after the list is emptied. Being declared after "bare", it is destroyed before the
    // objects handed to it.
    MainWindow window({bare.settings, bare.dialogs, bare.printers, bare.launcher, bare.printJobs});
    QCOMPARE(window.windowTitle(), QStringLiteral("プリンタ：PDFファイル"));
    printing::PrintController &controller = printing::attach(app::printingWiring(window));
    // The name has no suffix on purpose; the run must write nothing.pdf.
    bare.dialogs.fileAnswers = {bare.dir.filePath(QStringLiteral("nothing"))};
    bool seen = false;
    whenDialogShows(seen, [&](PrintDialog &d) {
        QCOMPARE(d.printerNames(), QStringList{QStringLiteral("PDFファイル")});
        QCOMPARE(text(d, QStringLiteral("Combo1")), QStringLiteral("PDFファイル"));
        clickOk(d);
    });
    const auto outcome = controller.chooseAndPrint(kPrintLayouts[3]);
    QVERIFY(seen);
    QVERIFY(outcome && outcome->printed);
    // The file name gets its suffix; the save dialog asked for it.
    QCOMPARE(bare.dialogs.shown.first().kind, QStringLiteral("save"));
    QVERIFY(QFileInfo(bare.dir.filePath(QStringLiteral("nothing.pdf"))).size() > 0);
    QCOMPARE(window.windowTitle(), QStringLiteral("プリンタ：PDFファイル"));
}

void TestPrintDialog::settingsButtonIsOffForThePdfFile()
{
    PrintState state;
    PrintDialog d(state, fx->window->services());
    auto *settings = child<QPushButton>(d, QStringLiteral("Command1"));
    QCOMPARE(text(d, QStringLiteral("Combo1")), QStringLiteral("TestPrinter"));
    QVERIFY(settings->isEnabled());
    QVERIFY(settings->toolTip().isEmpty());

    // The button has to follow the combo box at once, without OK, and the tooltip with the reason
    // has to vanish again when a real printer is chosen.
    setText(d, QStringLiteral("Combo1"), platform::kPdfPrinterName);
    QVERIFY(!settings->isEnabled());
    QVERIFY(settings->toolTip().contains(QStringLiteral("「PDFファイル」にはプリンタの設定がありません。")));

    setText(d, QStringLiteral("Combo1"), QStringLiteral("TestPrinter"));
    QVERIFY(settings->isEnabled());
    QVERIFY(settings->toolTip().isEmpty());

    // A dialog that opens on the PDF entry starts with the button off.
    state.currentPrinter = platform::kPdfPrinterName;
    // Here the PDF entry is the initial selection and no change of the combo box by the test
    // precedes the check, so the button state must be set while the dialog is built.
    PrintDialog onPdf(state, fx->window->services());
    QVERIFY(!child<QPushButton>(onPdf, QStringLiteral("Command1"))->isEnabled());
}

void TestPrintDialog::buttonPrintsToPdfAndReports()
{
    for (int n = 0; n < 8; ++n)
        fx->board().setSlotFilePath(n, solidPicture(fx->tempFolder(), n, slotColour(n)));
    // A cancelled save dialog leaves the print dialog open and prints nothing.
    fx->dialogs.fileAnswers = {QString(), pdf()};
    // The run works under the busy cursor.
    std::optional<Qt::CursorShape> cursorDuringRun;
    // Supplies only the third member, the picture loader. The run calls it partway through, which
    // gives the test a moment at which to read the cursor. If the loader is never called or no
    // override cursor is set, the optional stays empty and the comparison with WaitCursor fails.
    ctl->setPrintOutput({nullptr, nullptr, [&](const std::vector<imaging::PictureRequest> &requests) {
                             if (const QCursor *cursor = QGuiApplication::overrideCursor())
                                 cursorDuringRun = cursor->shape();
                             std::vector<QFuture<imaging::PictureLoad>> loads;
                             // Loads the pictures on the spot and wraps each in a finished future,
                             // keeping the order of loadPictures(), so the run has nothing to wait
                             // for.
                             for (imaging::PictureLoad &load : imaging::loadPictures(requests))
                                 loads.push_back(QtFuture::makeReadyFuture(std::move(load)));
                             return loads;
                         }});
    bool seen = false;
    whenDialogShows(seen, [&](PrintDialog &d) {
        setText(d, QStringLiteral("Combo1"), QStringLiteral("PDFファイル"));
        // The first OK takes the empty answer, which counts as a cancelled save dialog, and the
        // second takes the real path. Swapping the two answers would end the dialog at the first
        // OK.
        clickOk(d);
        QVERIFY(d.isVisible());
        clickOk(d);
    });
    fx->window->control<QToolButton>(QStringLiteral("Command4"))->click();
    QVERIFY(seen);
    // The list holds message boxes only, so the two save dialogs do not appear in it. Exactly one
    // entry also means that cancelling the save dialog raised no message of its own.
    QCOMPARE(fx->dialogs.messages(), QStringList{QStringLiteral("印刷が終了しました。")});
    const pdfcheck::Info info = pdfcheck::info(pdf());
    QCOMPARE(info.pages, 1);
    QCOMPARE(info.size.toSize(), QSize(595, 842));
    QCOMPARE(cursorDuringRun, std::optional(Qt::WaitCursor));
    QVERIFY(QGuiApplication::overrideCursor() == nullptr); // and it is gone afterwards
}

// Each text in "causes" must occur somewhere in the error message. The system's text for ENOSPC is
// fetched at run time, because its wording depends on the locale.
void TestPrintDialog::failedPrintIsReported_data()
{
    QTest::addColumn<QString>("printer");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("causes");
    // The queue is listed but CUPS does not know it (no CUPS daemon serves this test).
    QTest::newRow("queue unknown to the print system")
        << "TestPrinter" << QString() << QStringList{"TestPrinter"};
    // A PDF file name that leads to a device which takes nothing, as a full disk does.
    QTest::newRow("PDF on a device that takes nothing")
        << "PDFファイル"
        << "full.pdf" << QStringList{"full.pdf", QString::fromLocal8Bit(std::strerror(ENOSPC))};
}

void TestPrintDialog::failedPrintIsReported()
{
    QFETCH(QString, printer);
    QFETCH(QString, file);
    QFETCH(QStringList, causes);
    fx->board().setSlotFilePath(0, solidPicture(fx->tempFolder(), 0, Qt::red));
    if (!file.isEmpty()) {
        file = fx->dir.filePath(file);
        // On Linux every write to /dev/full fails with ENOSPC. The link gives the device an
        // ordinary file name, so the message can be checked for the name that the user chose.
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), file));
        fx->dialogs.fileAnswers = {file};
    }
    bool seen = false;
    whenDialogShows(seen, [&](PrintDialog &d) {
        setText(d, QStringLiteral("Combo1"), printer);
        clickOk(d);
    });
    fx->window->control<QToolButton>(QStringLiteral("Command1(0)"))->click();
    QVERIFY(seen);
    // One message only: a failed run reports the failure in place of the usual closing message,
    // not in addition to it.
    QCOMPARE(fx->dialogs.messages().size(), 1);
    const QString message = fx->dialogs.messages().first();
    QVERIFY2(message.startsWith(QStringLiteral("印刷できませんでした。\n")), qPrintable(message));
    for (const QString &cause : causes)
        QVERIFY2(message.contains(cause), qPrintable(message));
}

// "shown" lists board slots, which run across two columns: even numbers on the left, odd ones on
// the right. 2枚 therefore prints slots 0 and 2, the left column, and not 0 and 1. "page" is in
// points.
void TestPrintDialog::renderedPageOfEachLayout_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QList<int>>("shown");
    QTest::addColumn<QSize>("page");
    QTest::newRow("1枚") << 0 << QList<int>{0} << QSize(842, 595);
    QTest::newRow("2枚") << 1 << QList<int>{0, 2} << QSize(595, 842);
    QTest::newRow("4枚") << 2 << QList<int>{0, 1, 2, 3} << QSize(842, 595);
    QTest::newRow("8枚") << 3 << QList<int>{0, 1, 2, 3, 4, 5, 6, 7} << QSize(595, 842);
    QTest::newRow("8枚小") << 4 << QList<int>{0, 1, 2, 3, 4, 5, 6, 7} << QSize(595, 842);
}

void TestPrintDialog::renderedPageOfEachLayout()
{
    QFETCH(int, index);
    QFETCH(QList<int>, shown);
    QFETCH(QSize, page);
    // Fills all eight slots whatever the layout, so that a slot missing from the page was left out
    // by the layout and not for want of a picture.
    for (int n = 0; n < 8; ++n)
        fx->board().setSlotFilePath(n, solidPicture(fx->tempFolder(), n, slotColour(n)));
    fx->dialogs.fileAnswers = {pdf()};
    bool seen = false;
    whenDialogShows(seen, [&](PrintDialog &d) {
        setText(d, QStringLiteral("Combo1"), QStringLiteral("PDFファイル"));
        clickOk(d);
    });
    const auto outcome = ctl->chooseAndPrint(kPrintLayouts.at(size_t(index)));
    QVERIFY(seen && outcome && outcome->printed);
    const pdfcheck::Info info = pdfcheck::info(pdf());
    QCOMPARE(info.pages, 1);
    QCOMPARE(info.size.toSize(), page);
    // 24 dots per inch is enough to find areas of colour and keeps the image small: A4 portrait
    // becomes about 198 x 281 pixels.
    const QImage image = pdfcheck::page1(pdf(), 24);
    QVERIFY(!image.isNull());
    std::array<pdfcheck::Found, 8> found;
    for (int n = 0; n < 8; ++n) {
        found.at(size_t(n)) = pdfcheck::find(image, slotColour(n));
        // The threshold of 20 pixels keeps a few stray pixels of a similar colour from counting as
        // a picture. The comparison works both ways: a listed slot must be found and an unlisted
        // one must not.
        QVERIFY2((found.at(size_t(n)).pixels > 20) == shown.contains(n),
                 qPrintable(QStringLiteral("slot %1: %2 pixels").arg(n).arg(found.at(size_t(n)).pixels)));
    }
    // The pictures sit where the board has them: left slots left of right ones, rows downwards.
    for (int n : shown) {
        // Each slot is compared with its left neighbour and the one above, if they are printed.
        // Slot 3 must lie right of 2 and below 1; in 2枚, slot 2 is only compared with slot 0. The
        // 10 pixels are about 0.4 inch at this resolution.
        const QPointF c = found.at(size_t(n)).centre;
        if (n % 2 == 1 && shown.contains(n - 1))
            QVERIFY(c.x() > found.at(size_t(n - 1)).centre.x() + 10);
        if (n >= 2 && shown.contains(n - 2))
            QVERIFY(c.y() > found.at(size_t(n - 2)).centre.y() + 10);
    }
    // The picture of slot 0 starts right under row 1 at the page's left margin (0.7 inch).
    QVERIFY(found[0].centre.x() > 0.7 * 24);
}

// Sizes are in points. The "b4" row carries the exact comparison of paper names through to the
// finished file, which comes out as A4.
void TestPrintDialog::paperSize_data()
{
    QTest::addColumn<QString>("paper");
    QTest::addColumn<QString>("orientation");
    QTest::addColumn<QSize>("size");
    QTest::newRow("B4") << "B4"
                        << "縦" << QSize(729, 1032);
    QTest::newRow("b4") << "b4"
                        << "縦" << QSize(595, 842);
    QTest::newRow("B4 landscape") << "B4"
                                  << "横" << QSize(1032, 729);
}

void TestPrintDialog::paperSize()
{
    QFETCH(QString, paper);
    QFETCH(QString, orientation);
    QFETCH(QSize, size);
    fx->dialogs.fileAnswers = {pdf()};
    bool seen = false;
    whenDialogShows(seen, [&](PrintDialog &d) {
        setText(d, QStringLiteral("Combo1"), QStringLiteral("PDFファイル"));
        setText(d, QStringLiteral("Combo3"), paper);
        setText(d, QStringLiteral("Combo2"), orientation);
        clickOk(d);
    });
    // No pictures were placed on the board, so this also needs an empty board to print a page.
    QVERIFY(ctl->chooseAndPrint(kPrintLayouts[4])->printed);
    QCOMPARE(pdfcheck::info(pdf()).size.toSize(), size);
}

void TestPrintDialog::progressWindow()
{
    ctl->showProgressWindow();
    auto *w = fx->window->findChild<PrintProgressDialog *>(QStringLiteral("PrintProgressDialog"));
    QVERIFY(w && w->isVisible());
    QCOMPARE(w->windowTitle(), QStringLiteral("印刷処理中"));
    QVERIFY(!w->isModal());
    QVERIFY(w->slideTimer()->isActive() && w->frameTimer()->isActive());
    QCOMPARE(w->slideTimer()->interval(), 100);
    QCOMPARE(w->frameTimer()->interval(), 100);
    // With both timers stopped, the direct calls below are the only ticks, and the recorded
    // positions do not depend on timing.
    w->slideTimer()->stop();
    w->frameTimer()->stop();
    QList<int> lefts;
    // The first tick gives 920 and each further one adds 160, so tick 15 reaches 920 + 14 * 160 =
    // 3160. Tick 16 starts again at 840 instead of 3320, which puts the second pass 80 off the
    // positions of the first.
    for (int tick = 1; tick <= 17; ++tick) {
        w->slidePicture();
        lefts.append(w->pictureLeft());
    }
    QCOMPARE(lefts.mid(0, 3), (QList<int>{920, 1080, 1240}));
    QCOMPARE(lefts.at(14), 3160);
    QCOMPARE(lefts.at(15), 840);
    QCOMPARE(lefts.at(16), 1000);
    // The list begins with the frame before any tick. The first tick stays on frame 0, and only
    // then does the cycle 1, 2, 0 begin, hence the two zeros at the start.
    QList<int> frames{w->pictureFrame()};
    for (int tick = 0; tick < 7; ++tick) {
        w->nextFrame();
        frames.append(w->pictureFrame());
    }
    QCOMPARE(frames, (QList<int>{0, 0, 1, 2, 0, 1, 2, 0}));
    // Shown again, it is the same window; closing stops the timers and ends it.
    ctl->showProgressWindow();
    QCOMPARE(fx->window->findChildren<PrintProgressDialog *>().size(), 1);
    // Closing deletes the window, but not necessarily at once. The guarded pointer turns null when
    // that happens, and QTRY_VERIFY runs the event loop until then. The plain pointer "w" must not
    // be used afterwards.
    QPointer<PrintProgressDialog> guard(w);
    // Restarts one timer so that the window is closed while it is running.
    w->slideTimer()->start();
    w->close();
    QTRY_VERIFY(guard.isNull());
    ctl->showProgressWindow();
    QCOMPARE(fx->window->findChildren<PrintProgressDialog *>().size(), 1);
}

void TestPrintDialog::previewFollowsTheDialog()
{
    for (int n = 0; n < 8; ++n)
        fx->board().setSlotFilePath(n, solidPicture(fx->tempFolder(), n, slotColour(n)));
    // Declared outside the callback so that it can be checked after the dialog has gone; it turns
    // null when the preview window is deleted.
    QPointer<PrintPreview> window;
    bool seen = false;
    using boardgeometry::twipsRect;
    whenDialogShows(seen, [&](PrintDialog &d) {
        // The other controls keep their places; the button sits clear of them all.
        const std::pair<const char *, QRect> controls[] = {
            {"Label4", twipsRect(240, 0, 1815, 255)},          {"Combo1", twipsRect(360, 240, 2775, 300)},
            {"Command1", twipsRect(3240, 240, 615, 375)},      {"Label2", twipsRect(360, 600, 735, 255)},
            {"Text1", twipsRect(360, 840, 615, 270)},          {"Label3", twipsRect(1200, 840, 2535, 255)},
            {"Frame1", twipsRect(240, 1200, 1575, 2655)},      {"Label1", twipsRect(1920, 1320, 615, 255)},
            {"Text2", twipsRect(2760, 1320, 735, 270)},        {"Label5", twipsRect(1920, 1800, 855, 255)},
            {"Combo2", twipsRect(2760, 1680, 735, 300)},       {"Label6", twipsRect(1920, 2160, 495, 255)},
            {"Combo3", twipsRect(2520, 2160, 975, 300)},       {"OKButton", twipsRect(2160, 2640, 1215, 375)},
            {"CancelButton", twipsRect(2160, 3240, 1215, 375)}};
        auto *button = child<QPushButton>(d, QStringLiteral("PreviewButton"));
        QVERIFY(button && button->isEnabled());
        QCOMPARE(button->text(), QStringLiteral("プレビュー"));
        QVERIFY(d.rect().contains(button->geometry()));
        // Checks each control for its exact place and for overlap with the preview button. The
        // table is in twips, so OKButton's 1215 x 375 stands for 81 x 25 pixels.
        for (const auto &[name, geometry] : controls) {
            auto *control = child<QWidget>(d, QLatin1String(name));
            QVERIFY2(control && control->geometry() == geometry, name);
            QVERIFY2(!control->geometry().intersects(button->geometry()), name);
        }

        button->click();
        window = d.preview();
        QVERIFY(window && window->isVisible());
        QVERIFY(!window->isModal());
        // Within the screen's free area, beside the dialog where there is room.
        const QRect free = window->screen()->availableGeometry();
        QVERIFY(free.contains(window->geometry()));
        // Works out the thickness of the window frame from the dialog's outer and inner
        // rectangles, since it depends on the window system. The expected place then comes from
        // the same function that previewWindowFitsTheScreen() tests with fixed numbers.
        QCOMPARE(window->geometry(),
                 previewWindowPlace(free, d.frameGeometry(), false,
                                    QMargins(d.geometry().left() - d.frameGeometry().left(),
                                             d.geometry().top() - d.frameGeometry().top(),
                                             d.frameGeometry().right() - d.geometry().right(),
                                             d.frameGeometry().bottom() - d.geometry().bottom())));
        QCOMPARE(window->windowTitle(), QStringLiteral("プレビュー"));
        // Page 1 exactly as the run draws it: layout 8, A4 portrait, 130 %.
        printing::PrintSettings settings = ctl->state().settings;
        // Changes a copy only; the controller's own settings must still be untouched at the end of
        // this callback.
        settings.orientation = sheet::kPortrait;
        const printing::PagePreview expected =
            printing::previewPage(settings, fx->board(), fx->settings, PrintPreview::kScreenDpi);
        QCOMPARE(window->paper().toSize(), QSize(595, 842));
        QVERIFY(testutils::imageDifference(window->page(), expected.page) < 0.5);
        // Measures the width of slot 0's colour on the page currently shown and converts pixels to
        // points. It reads the page afresh at each call, so QTRY_VERIFY can repeat it. At 130 %
        // the expected width is 180 * 1.3 = 234 points, at 65 % it is 117.
        const auto slot0Width = [&] {
            return pdfcheck::find(window->page(), slotColour(0), 40).box.width() * 72.0 /
                   PrintPreview::kScreenDpi;
        };
        QVERIFY(std::abs(slot0Width() - 180 * 1.3) < 2);
        QVERIFY(pdfcheck::find(window->page(), slotColour(7), 40).pixels > 0);

        // Changes made in the dialog show while the window is open.
        setText(d, QStringLiteral("Text2"), QStringLiteral("65"));
        // The preview need not be redrawn by the time setText() returns, so the checks after each
        // change keep trying while events are processed.
        QTRY_VERIFY(std::abs(slot0Width() - 180 * 0.65) < 2);
        setText(d, QStringLiteral("Combo3"), QStringLiteral("B4"));
        QTRY_COMPARE(window->paper().toSize(), QSize(729, 1032));
        setText(d, QStringLiteral("Combo2"), QStringLiteral("横"));
        QTRY_COMPARE(window->paper().toSize(), QSize(1032, 729));
        QVERIFY(window->width() > window->height()); // the window turned with the paper
        QVERIFY(window->screen()->availableGeometry().contains(window->geometry()));
        QCOMPARE(window->page().size(), (QSizeF(1032, 729) * PrintPreview::kScreenDpi / 72).toSize());
        // An unusable zoom is reported inside the preview window and the old page is removed, so
        // no outdated page stays in view. No message box may appear, which the last check of this
        // test confirms.
        setText(d, QStringLiteral("Text2"), QStringLiteral("abc"));
        QTRY_VERIFY(window->problem().contains(QStringLiteral("Zoom")));
        QVERIFY(window->page().isNull());
        // The preview is only a look: the print settings wait for OK.
        QCOMPARE(ctl->state().settings.zoom, qint16(130));
        QCOMPARE(ctl->state().settings.paperSize, sheet::kPaperA4);
    });
    // The callback ends without OK, so the result is empty although the preview drew several
    // pages.
    QVERIFY(!ctl->chooseAndPrint(kPrintLayouts[3]));
    QVERIFY(seen);
    QVERIFY(window.isNull()); // gone with the dialog
    QVERIFY(fx->dialogs.messages().isEmpty());
}

// "onTheRight" matters only where "besideTheDialog" is true. In the laptop rows 561 pixels are
// free to the right of the dialog: a portrait page at full height needs about 524 and fits, while
// a landscape page is limited by that width and cannot use the full height.
void TestPrintDialog::previewWindowFitsTheScreen_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("dialog");
    QTest::addColumn<bool>("landscape");
    QTest::addColumn<bool>("besideTheDialog");
    QTest::addColumn<bool>("onTheRight");
    QTest::addColumn<bool>("fullHeight");
    const QRect laptop(0, 0, 1366, 738); // 1366 x 768 less a 30-pixel panel
    const QRect centred(540, 206, 265, 327);
    QTest::newRow("laptop, portrait") << laptop << centred << false << true << true << true;
    QTest::newRow("laptop, landscape") << laptop << centred << true << true << true << false;
    QTest::newRow("dialog near the right edge")
        << laptop << QRect(1050, 100, 265, 327) << false << true << false << true;
    QTest::newRow("panel above, large screen")
        << QRect(0, 32, 1920, 1048) << QRect(827, 360, 265, 327) << false << true << true << true;
    QTest::newRow("no room beside the dialog")
        << QRect(0, 0, 800, 600) << QRect(10, 100, 780, 327) << false << false << false << true;
}

void TestPrintDialog::previewWindowFitsTheScreen()
{
    QFETCH(QRect, available);
    QFETCH(QRect, dialog);
    QFETCH(bool, landscape);
    QFETCH(bool, besideTheDialog);
    QFETCH(bool, onTheRight);
    QFETCH(bool, fullHeight);
    // Left, top, right and bottom. The function returns the inner rectangle, so the frame is added
    // back, 2 pixels in width and 29 in height, before comparing with the screen and the dialog.
    const QMargins frame(1, 28, 1, 1);
    const QRect client = previewWindowPlace(available, dialog, landscape, frame);
    const QRect outer = client.marginsAdded(frame);
    QVERIFY2(available.contains(outer), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                       .arg(outer.x())
                                                       .arg(outer.y())
                                                       .arg(outer.width())
                                                       .arg(outer.height())));
    QCOMPARE(!outer.intersects(dialog), besideTheDialog);
    if (besideTheDialog)
        QCOMPARE(outer.left() > dialog.right(), onTheRight);
    // The page's proportions, as large as the room allows.
    const double ratio = landscape ? 760.0 / 560 : 560.0 / 760;
    // Width and height are whole pixels, so the ratio can miss the exact value slightly; 0.01
    // allows for that.
    QVERIFY(std::abs(double(client.width()) / client.height() - ratio) < 0.01);
    QCOMPARE(outer.height() == available.height(), fullHeight);
    // A page that does not fill the height must fill the width: it touches either the dialog or
    // the right edge of the screen. QRect::right() is the last pixel inside, so two touching
    // rectangles differ by 1, which the first expression subtracts.
    if (!fullHeight)
        QVERIFY(std::abs(outer.left() - dialog.right() - 1) <= 1 ||
                std::abs(outer.right() - available.right()) <= 1);
}

// HOME in "lastSpec" is a placeholder, because the temporary folder is known only when the test
// runs. The rows give the order of preference: the last PDF file if its folder still exists, then
// the Documents folder if there is one, then the home folder.
void TestPrintDialog::pdfSaveProposal_data()
{
    QTest::addColumn<QString>("lastSpec");
    QTest::addColumn<bool>("documentsExist");
    QTest::addColumn<QString>("proposed"); // relative to the test's home folder
    QTest::newRow("no documents folder") << QString() << false << "ヴェルダロ.pdf";
    QTest::newRow("documents folder") << QString() << true << "Documents/ヴェルダロ.pdf";
    QTest::newRow("last PDF") << "PDFファイル on HOME/old/last.pdf" << false << "old/last.pdf";
    QTest::newRow("last PDF's folder gone")
        << "PDFファイル on HOME/gone/last.pdf" << true << "Documents/ヴェルダロ.pdf";
    QTest::newRow("last print on a queue") << "TestPrinter on TestPrinter" << false << "ヴェルダロ.pdf";
}

void TestPrintDialog::pdfSaveProposal()
{
    QFETCH(QString, lastSpec);
    QFETCH(bool, documentsExist);
    QFETCH(QString, proposed);
    QTemporaryDir home;
    QVERIFY(QDir(home.path()).mkpath(QStringLiteral("old")));
    if (documentsExist)
        QVERIFY(QDir(home.path()).mkpath(QStringLiteral("Documents")));
    lastSpec.replace(QStringLiteral("HOME"), home.path());
    const QString expected = home.filePath(proposed);
    // Tests the choice alone first, with all folders passed in. The second half repeats it through
    // the real dialog, where the folders come from the environment.
    QCOMPARE(PrintDialog::proposedPdfFile(lastSpec, home.filePath(QStringLiteral("Documents")), home.path()),
             expected);

    // The save dialog that OK on the PDF entry opens gets that proposal.
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    // A failed QCOMPARE returns from the function at once, so a guard puts HOME back on every way
    // out and later tests do not see the temporary folder.
    const auto restoreHome = qScopeGuard([&oldHome] { qputenv("HOME", oldHome); });
    // Confirms that Qt derives the Documents folder from the changed HOME. The path is returned
    // even if the folder does not exist, as in the rows without one.
    QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
             home.filePath(QStringLiteral("Documents")));
    // Stands for an earlier print. Applying the layout in chooseAndPrint() must leave this value
    // alone, or the proposal would ignore the last PDF file.
    ctl->state().settings.printerSpec = lastSpec;
    bool seen = false;
    whenDialogShows(seen, [&](PrintDialog &d) {
        setText(d, QStringLiteral("Combo1"), QStringLiteral("PDFファイル"));
        clickOk(d); // the save dialog is answered with no file: the print dialog stays
        QVERIFY(d.isVisible());
    });
    QVERIFY(!ctl->chooseAndPrint(kPrintLayouts[3]));
    QVERIFY(seen);
    QCOMPARE(fx->dialogs.shown.size(), 1);
    QCOMPARE(fx->dialogs.shown.first().kind, QStringLiteral("save"));
    // Despite its name, "folder" holds the whole proposed path including the file name.
    QCOMPARE(fx->dialogs.shown.first().folder, expected);
    // Whatever the proposal is, the folder it lies in must exist; this is what rules out a deleted
    // folder of the last PDF.
    QVERIFY(QFileInfo(QFileInfo(expected).path()).isDir());
}

// Supplies main() with the QApplication that widgets need. The include below brings in the
// generated meta-object code and has to stay in this file as long as the Q_OBJECT class is defined
// here.
QTEST_MAIN(TestPrintDialog)
#include "tst_printdialog.moc"
