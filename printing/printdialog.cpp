/*
 * Builds the modal print dialog, fills it from the PrintState passed in, and writes the entries
 * back only when OK passes its checks. The constructor creates the controls, connects them, then
 * fills them; after that the controls hold the working values and the shared settings stay
 * untouched. While the preview window is visible, an edit to zoom, orientation or paper restarts a
 * short timer whose timeout redraws the page from a copy of the settings. OK and the preview use
 * the same conversions for those three entries, so both read an entry alike. The board must be set
 * before a preview can open.
 */
#include "printing/printdialog.h"

#include "platform/dialogs.h"
#include "platform/platform.h"
#include "platform/printercatalogue.h"
#include "printing/preview.h"
#include "printing/printerproperties.h"
#include "platform/busycursor.h"
#include "platform/twips.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>

#include <cmath>

namespace {

using platform::twipsToPixels;

/// A control's place and size, given in twips, in screen pixels.
constexpr QRect twips(int left, int top, int width, int height)
{
    return platform::twipsRect(left, top, width, height);
}

// The parent widget takes ownership, so callers keep plain pointers and never delete them. T needs
// a constructor that takes just the parent.
template <class T> T *make(QWidget *parent, const QString &name, QRect geometry)
{
    auto *w = new T(parent);
    w->setObjectName(name);
    w->setGeometry(geometry);
    return w;
}

QLabel *label(QWidget *parent, const QString &name, const QString &text, QRect geometry)
{
    auto *l = make<QLabel>(parent, name, geometry);
    l->setText(text);
    return l;
}

// Shared by OK and the preview, so the same bad zoom gets the same words in both places.
QString zoomProblem(const QString &typed)
{
    return QStringLiteral("Zoom には 10 から 400 までの数を入れてください。（「%1」は使えません）")
        .arg(typed);
}

// The paper box is editable, so text other than "B4", even an empty entry, has to map to
// something: it counts as A4.
qint16 paperOf(const QString &text)
{
    return qint16(text == QStringLiteral("B4") ? sheet::kPaperB4 : sheet::kPaperA4);
}

// Only an exact "縦" gives portrait; other typed text falls to landscape.
qint16 orientationOf(const QString &text)
{
    return qint16(text == QStringLiteral("縦") ? sheet::kPortrait : sheet::kLandscape);
}

/// Positions of Shape1(0..7) in the miniature (twips, relative to Frame1).
constexpr std::array<std::pair<int, int>, 8> kSlotShapePositions{
    {{120, 240}, {120, 840}, {840, 240}, {840, 840}, {120, 1440}, {840, 1440}, {120, 2040}, {840, 2040}}};

} // namespace

// The dialog keeps references to the state and the services, so both must outlive it.
PrintDialog::PrintDialog(PrintState &state, platform::Services &services, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      m_state(state), m_services(services)
{
    setObjectName(QStringLiteral("PrintDialog"));
    setWindowTitle(QStringLiteral("印刷"));
    setModal(true);
    // Room under the other controls for the preview button.
    setFixedSize(twipsToPixels(3945), twipsToPixels(4455));

    label(this, QStringLiteral("Label4"), QStringLiteral("プリンタ"), twips(240, 0, 1815, 255));
    m_printerBox = make<QComboBox>(this, QStringLiteral("Combo1"), twips(360, 240, 2775, 300));
    m_printerBox->setEditable(true);
    m_settingsButton = make<QPushButton>(this, QStringLiteral("Command1"), twips(3240, 240, 615, 375));
    m_settingsButton->setText(QStringLiteral("設定"));
    label(this, QStringLiteral("Label2"), QStringLiteral("Mode"), twips(360, 600, 735, 255));
    m_layoutNumberEdit = make<QLineEdit>(this, QStringLiteral("Text1"), twips(360, 840, 615, 270));
    label(this, QStringLiteral("Label3"), QStringLiteral("赤い部分だけ印刷します。"),
          twips(1200, 840, 2535, 255));
    auto *frame1 = make<QFrame>(this, QStringLiteral("Frame1"), twips(240, 1200, 1575, 2655));
    frame1->setFrameShape(QFrame::Box);
    // The shapes are created without a geometry; fillEntries gives them their place, size and
    // colour through paintSlotShape.
    for (int n = 0; n < 8; ++n) {
        m_slotShapes.at(size_t(n)) = make<QFrame>(frame1, QStringLiteral("Shape1(%1)").arg(n), QRect());
        m_slotShapes.at(size_t(n))->setFrameShape(QFrame::Box);
        m_slotShapes.at(size_t(n))->setAutoFillBackground(true);
    }
    label(this, QStringLiteral("Label1"), QStringLiteral("Zoom"), twips(1920, 1320, 615, 255));
    m_zoomEdit = make<QLineEdit>(this, QStringLiteral("Text2"), twips(2760, 1320, 735, 270));
    label(this, QStringLiteral("Label5"), QStringLiteral("用紙方向"), twips(1920, 1800, 855, 255));
    m_orientationBox = make<QComboBox>(this, QStringLiteral("Combo2"), twips(2760, 1680, 735, 300));
    m_orientationBox->setEditable(true);
    label(this, QStringLiteral("Label6"), QStringLiteral("用紙"), twips(1920, 2160, 495, 255));
    m_paperBox = make<QComboBox>(this, QStringLiteral("Combo3"), twips(2520, 2160, 975, 300));
    m_paperBox->setEditable(true);
    auto *ok = make<QPushButton>(this, QStringLiteral("OKButton"), twips(2160, 2640, 1215, 375));
    ok->setText(QStringLiteral("OK"));
    ok->setDefault(true);
    auto *cancel = make<QPushButton>(this, QStringLiteral("CancelButton"), twips(2160, 3240, 1215, 375));
    cancel->setText(QStringLiteral("ｷｬﾝｾﾙ"));
    m_previewButton = make<QPushButton>(this, QStringLiteral("PreviewButton"), twips(2160, 3840, 1215, 375));
    m_previewButton->setText(QStringLiteral("プレビュー"));
    // Dialog buttons are auto-default unless told otherwise. Turning that off leaves OK as the
    // default button even while this one has the focus.
    m_previewButton->setAutoDefault(false);
    m_previewButton->setEnabled(false);

    // Tab order of the controls that take the focus.
    QWidget *order[] = {ok,           cancel,           m_layoutNumberEdit,
                        m_printerBox, m_zoomEdit,       m_orientationBox,
                        m_paperBox,   m_settingsButton, m_previewButton};
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    connect(ok, &QPushButton::clicked, this, &PrintDialog::storeChoices);
    connect(cancel, &QPushButton::clicked, this, &PrintDialog::cancelPrint);
    connect(m_settingsButton, &QPushButton::clicked, this, &PrintDialog::showPrinterSettings);
    connect(m_previewButton, &QPushButton::clicked, this, &PrintDialog::showPreview);
    connect(m_printerBox, &QComboBox::currentTextChanged, this, &PrintDialog::updateSettingsButton);
    // Runs after the controls exist, since it writes to them, and after the printer box is
    // connected. The explicit call that follows sets the button's state even if filling the box
    // emitted no text change.
    fillEntries();
    updateSettingsButton(m_printerBox->currentText());

    m_previewTimer.setSingleShot(true);
    m_previewTimer.setInterval(200);
    connect(&m_previewTimer, &QTimer::timeout, this, &PrintDialog::refreshPreview);
    // Starting a running single-shot timer begins its wait again, so the redraw comes 200 ms after
    // the last change. Typing "150" quickly gives one redraw instead of three. Nothing is
    // scheduled while the preview is hidden, because showPreview redraws on its own.
    const auto changed = [this] {
        if (m_preview && m_preview->isVisible())
            m_previewTimer.start();
    };
    connect(m_zoomEdit, &QLineEdit::textChanged, this, changed);
    connect(m_orientationBox, &QComboBox::currentTextChanged, this, changed);
    connect(m_paperBox, &QComboBox::currentTextChanged, this, changed);
}

void PrintDialog::setPreviewBoard(const BoardModel &board)
{
    // Keeps the address and makes no copy: the board must live as long as the dialog can draw
    // previews, and each redraw reads its contents at that moment.
    m_board = &board;
    m_previewButton->setEnabled(true);
}

QStringList PrintDialog::printerNames() const
{
    QStringList names;
    for (const platform::PrinterEntry &entry : m_services.printers.printers())
        names.append(entry.name);
    // Added whatever the system reports, so the list has an entry even without a single queue.
    names.append(platform::kPdfPrinterName);
    return names;
}

void PrintDialog::fillEntries()
{
    const printing::PrintSettings &s = m_state.settings;
    m_paperBox->clear();
    m_orientationBox->clear();
    m_printerBox->clear();
    m_printerBox->addItems(printerNames());
    // The printer is picked in three steps: the one remembered from an earlier OK, then the
    // system's default, then the PDF entry when neither is set.
    QString current = m_state.currentPrinter;
    if (current.isEmpty())
        current = m_services.printers.defaultPrinter();
    if (current.isEmpty())
        current = platform::kPdfPrinterName;
    // On an editable box this sets the text even when no list item matches. A remembered printer
    // that has since gone therefore still appears here, and storeChoices turns it down.
    m_printerBox->setCurrentText(current);
    m_orientationBox->addItems({QStringLiteral("縦"), QStringLiteral("横")});
    m_paperBox->addItems({QStringLiteral("A4"), QStringLiteral("B4")});
    // The paper starts at A4 each time, whatever paperSize the settings hold; OK then overwrites
    // that value.
    m_paperBox->setCurrentText(QStringLiteral("A4"));
    m_layoutNumberEdit->setText(QString::number(s.layoutNumber));
    m_zoomEdit->setText(QString::number(s.zoom));
    m_orientationBox->setCurrentText(s.orientation == printing::kPresetPortrait ? QStringLiteral("縦")
                                                                                : QStringLiteral("横"));
    // Painting all eight white at full size first wipes any earlier red and gives the untouched
    // slots their geometry.
    for (int n = 0; n < 8; ++n)
        paintSlotShape(n, kWhite, 615, 495);
    int red = 0;
    switch (s.layoutNumber) {
    case printing::OneLarge: red = 1; break;
    case printing::TwoLarge: red = 2; break;
    case printing::FourLarge: red = 4; break;
    case printing::AllEight:
    case printing::AllEightSmall: red = 8; break;
    default: break;
    }
    // Slots turn red from 0 upward, so the order of kSlotShapePositions decides the pattern:
    // TwoLarge colours the upper two of the left column, FourLarge the upper two rows.
    // AllEightSmall also shrinks each shape from 615 x 495 to 415 x 295 twips, keeping its top
    // left corner.
    for (int n = 0; n < red; ++n) {
        if (s.layoutNumber == printing::AllEightSmall)
            paintSlotShape(n, kRed, 415, 295);
        else
            paintSlotShape(n, kRed, 615, 495);
    }
}

void PrintDialog::paintSlotShape(int slot, const QColor &colour, int widthTwips, int heightTwips)
{
    QFrame *shape = m_slotShapes.at(size_t(slot));
    const auto [left, top] = kSlotShapePositions.at(size_t(slot));
    shape->setGeometry(twips(left, top, widthTwips, heightTwips));
    QPalette palette = shape->palette();
    palette.setColor(QPalette::Window, colour);
    shape->setPalette(palette);
}

// For the PDF entry this opens a file dialog, so call it only once the other entries are known to
// be good. Callers must tell three results apart: nullopt for an unknown name, an empty string for
// a cancelled file dialog, and a usable port. Real queues are searched first.
std::optional<QString> PrintDialog::portOf(const QString &name)
{
    for (const platform::PrinterEntry &entry : m_services.printers.printers())
        if (entry.name == name)
            return entry.port;
    if (name != platform::kPdfPrinterName)
        return std::nullopt;
    const QString proposal = proposedPdfFile(
        m_state.settings.printerSpec, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
        QDir::homePath());
    QString file = m_services.dialogs.saveFileName(QStringLiteral("PDFファイルの保存"), proposal,
                                                   QStringLiteral("PDFファイル (*.pdf)"));
    // Only a name without a suffix is extended: "plan" becomes "plan.pdf", while "plan.txt" stays
    // as typed. The empty name of a cancelled dialog must stay empty, because storeChoices
    // recognises the cancel by it.
    if (!file.isEmpty() && QFileInfo(file).suffix().isEmpty())
        file += QStringLiteral(".pdf");
    return file;
}

QString PrintDialog::proposedPdfFile(const QString &printerSpec, const QString &documents,
                                     const QString &home)
{
    // Reads back the spec that storeChoices wrote, where the port of a PDF choice is the file's
    // path. A path without a file name, or one whose folder has gone, falls through to the default
    // name.
    if (const auto choice = platform::PrinterChoice::parse(printerSpec); choice && choice->isPdfFile()) {
        const QFileInfo last(choice->port);
        if (!last.fileName().isEmpty() && last.absoluteDir().exists())
            return last.absoluteFilePath();
    }
    // A file dialog given a folder that does not exist takes its last part for the file
    // name ("Documents.pdf"), so only an existing folder is proposed.
    QString folder = documents;
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = home;
    // The root folder is the last resort when the home folder is missing too.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::rootPath();
    return QDir(folder).absoluteFilePath(QStringLiteral("ヴェルダロ.pdf"));
}

std::optional<int> PrintDialog::zoomOf(const QString &text)
{
    bool isNumber = false;
    const double typed = text.normalized(QString::NormalizationForm_KC).trimmed().toDouble(&isNumber);
    if (!isNumber || !std::isfinite(typed))
        return std::nullopt;
    // The range is tested after rounding: "9.5" becomes 10 and "400.5" becomes 400, both accepted,
    // while "400.6" becomes 401 and is refused. Checking the range before the conversion to int
    // also keeps huge values out of it.
    const double zoom = std::nearbyint(typed);
    if (zoom < 10 || zoom > 400)
        return std::nullopt;
    return int(zoom);
}

// All checks come before the first write to m_state, so a refused OK leaves the settings as they
// were and the dialog open for another try.
void PrintDialog::storeChoices()
{
    const QString name = m_printerBox->currentText();
    // The box takes free text and queues can vanish while the dialog is open, so the name is
    // checked against a freshly fetched list.
    if (!printerNames().contains(name)) {
        // Without the print server there are no queues to choose from at all.
        m_services.dialogs.message(
            m_services.printers.printServerAnswers()
                ? QStringLiteral("プリンタ「%1」はありません。一覧からプリンタを選んでください。").arg(name)
                : platform::printServerDownMessage(name));
        return;
    }
    const std::optional<int> zoom = zoomOf(m_zoomEdit->text());
    if (!zoom) {
        m_services.dialogs.message(zoomProblem(m_zoomEdit->text()));
        return;
    }
    // Asked last, so that nobody picks a file only to be told that the zoom is wrong.
    const std::optional<QString> port = portOf(name);
    if (!port || port->isEmpty())
        return; // the PDF file dialog was cancelled: the choice is not made yet
    printing::PrintSettings &s = m_state.settings;
    s.printerSpec = platform::PrinterChoice{name, *port}.spec();
    m_state.currentPrinter = name;
    s.zoom = qint16(*zoom);
    s.paperSize = paperOf(m_paperBox->currentText());
    s.orientation = orientationOf(m_orientationBox->currentText());
    // The flag lives on in PrintState after a cancelled dialog. Without this reset, chooseAndPrint
    // would still see the old cancel and skip the print.
    m_state.cancelled = false;
    accept();
}

void PrintDialog::cancelPrint()
{
    m_state.cancelled = true;
    // The qualified call is needed: the override of reject calls cancelPrint, so a plain reject()
    // would recurse without end.
    QDialog::reject();
}

void PrintDialog::reject()
{
    cancelPrint();
}

// A typed name that matches no queue leaves the loop without opening anything.
void PrintDialog::showPrinterSettings()
{
    const QString name = m_printerBox->currentText();
    for (const platform::PrinterEntry &entry : m_services.printers.printers())
        if (entry.name == name) {
            showPrinterProperties(name, m_services.printers, m_services.dialogs, this);
            return;
        }
}

void PrintDialog::updateSettingsButton(const QString &printer)
{
    const bool pdf = printer == platform::kPdfPrinterName;
    m_settingsButton->setEnabled(!pdf);
    m_settingsButton->setToolTip(
        pdf ? QStringLiteral("「%1」にはプリンタの設定がありません。用紙と向きはこの画面で"
                             "選び、保存先は OK のあとで選びます。")
                  .arg(platform::kPdfPrinterName)
            : QString());
}

void PrintDialog::showPreview()
{
    if (!m_board)
        return;
    if (!m_preview) {
        m_preview = new PrintPreview(this);
        // Beside the dialog, within the screen; the window system frames it as the dialog.
        const QRect client = geometry();
        const QRect outer = frameGeometry();
        // The margins are the thickness of the window frame on each side: with the client area
        // starting at x 108 and the frame at x 100, the left margin is 8. Placement happens only
        // on creation, so a preview that the user has moved stays where it is on later clicks.
        m_preview->placeBeside(outer,
                               QMargins(client.left() - outer.left(), client.top() - outer.top(),
                                        outer.right() - client.right(), outer.bottom() - client.bottom()));
    }
    // Must precede refreshPreview, which returns early while the window is not visible. Stopping
    // the timer drops a pending redraw that the direct call makes needless.
    m_preview->show();
    m_preview->raise();
    m_previewTimer.stop();
    refreshPreview();
}

// Works on a copy, so previewing never alters the stored settings. The problem text is written
// only for a bad zoom; callers pass it in empty and test it afterwards.
printing::PrintSettings PrintDialog::previewSettings(QString &problem) const
{
    printing::PrintSettings s = m_state.settings;
    const std::optional<int> zoom = zoomOf(m_zoomEdit->text());
    if (!zoom)
        problem = zoomProblem(m_zoomEdit->text());
    // The 100 merely fills the field when the zoom is bad; refreshPreview shows the problem
    // instead of drawing with it.
    s.zoom = qint16(zoom.value_or(100));
    s.paperSize = paperOf(m_paperBox->currentText());
    s.orientation = orientationOf(m_orientationBox->currentText());
    return s;
}

void PrintDialog::refreshPreview()
{
    // The timer may fire after the preview was closed or destroyed, so the conditions are tested
    // again here.
    if (!m_board || !m_preview || !m_preview->isVisible())
        return;
    QString problem;
    const printing::PrintSettings settings = previewSettings(problem);
    if (!problem.isEmpty()) {
        m_preview->showProblem(problem);
        return;
    }
    platform::BusyCursor busy;
    m_preview->showPage(
        printing::previewPage(settings, *m_board, m_services.settings, PrintPreview::kScreenDpi));
}
