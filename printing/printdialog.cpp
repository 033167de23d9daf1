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

QString zoomProblem(const QString &typed)
{
    return QStringLiteral("Zoom には 10 から 400 までの数を入れてください。（「%1」は使えません）")
        .arg(typed);
}

qint16 paperOf(const QString &text)
{
    return text == QStringLiteral("B4") ? 12 : 9;
}

qint16 orientationOf(const QString &text)
{
    return text == QStringLiteral("縦") ? 1 : 2;
}

/// Positions of Shape1(0..7) in the miniature (twips, relative to Frame1).
constexpr std::array<std::pair<int, int>, 8> kShapePositions{
    {{120, 240}, {120, 840}, {840, 240}, {840, 840}, {120, 1440}, {840, 1440}, {120, 2040}, {840, 2040}}};

} // namespace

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
    m_combo1 = make<QComboBox>(this, QStringLiteral("Combo1"), twips(360, 240, 2775, 300));
    m_combo1->setEditable(true);
    m_command1 = make<QPushButton>(this, QStringLiteral("Command1"), twips(3240, 240, 615, 375));
    m_command1->setText(QStringLiteral("設定"));
    label(this, QStringLiteral("Label2"), QStringLiteral("Mode"), twips(360, 600, 735, 255));
    m_text1 = make<QLineEdit>(this, QStringLiteral("Text1"), twips(360, 840, 615, 270));
    label(this, QStringLiteral("Label3"), QStringLiteral("赤い部分だけ印刷します。"),
          twips(1200, 840, 2535, 255));
    auto *frame1 = make<QFrame>(this, QStringLiteral("Frame1"), twips(240, 1200, 1575, 2655));
    frame1->setFrameShape(QFrame::Box);
    for (int n = 0; n < 8; ++n) {
        m_shapes.at(size_t(n)) = make<QFrame>(frame1, QStringLiteral("Shape1(%1)").arg(n), QRect());
        m_shapes.at(size_t(n))->setFrameShape(QFrame::Box);
        m_shapes.at(size_t(n))->setAutoFillBackground(true);
    }
    label(this, QStringLiteral("Label1"), QStringLiteral("Zoom"), twips(1920, 1320, 615, 255));
    m_text2 = make<QLineEdit>(this, QStringLiteral("Text2"), twips(2760, 1320, 735, 270));
    label(this, QStringLiteral("Label5"), QStringLiteral("用紙方向"), twips(1920, 1800, 855, 255));
    m_combo2 = make<QComboBox>(this, QStringLiteral("Combo2"), twips(2760, 1680, 735, 300));
    m_combo2->setEditable(true);
    label(this, QStringLiteral("Label6"), QStringLiteral("用紙"), twips(1920, 2160, 495, 255));
    m_combo3 = make<QComboBox>(this, QStringLiteral("Combo3"), twips(2520, 2160, 975, 300));
    m_combo3->setEditable(true);
    auto *ok = make<QPushButton>(this, QStringLiteral("OKButton"), twips(2160, 2640, 1215, 375));
    ok->setText(QStringLiteral("OK"));
    ok->setDefault(true);
    auto *cancel = make<QPushButton>(this, QStringLiteral("CancelButton"), twips(2160, 3240, 1215, 375));
    cancel->setText(QStringLiteral("ｷｬﾝｾﾙ"));
    m_previewButton = make<QPushButton>(this, QStringLiteral("PreviewButton"), twips(2160, 3840, 1215, 375));
    m_previewButton->setText(QStringLiteral("プレビュー"));
    m_previewButton->setAutoDefault(false);
    m_previewButton->setEnabled(false);

    // Tab order of the controls that take the focus.
    QWidget *order[] = {ok,       cancel,   m_text1,    m_combo1,       m_text2,
                        m_combo2, m_combo3, m_command1, m_previewButton};
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    connect(ok, &QPushButton::clicked, this, &PrintDialog::OKButton_Click);
    connect(cancel, &QPushButton::clicked, this, &PrintDialog::CancelButton_Click);
    connect(m_command1, &QPushButton::clicked, this, &PrintDialog::Command1_Click);
    connect(m_previewButton, &QPushButton::clicked, this, &PrintDialog::PreviewButton_Click);
    connect(m_combo1, &QComboBox::currentTextChanged, this, &PrintDialog::updateSettingsButton);
    Form_Load();
    updateSettingsButton(m_combo1->currentText());

    m_previewTimer.setSingleShot(true);
    m_previewTimer.setInterval(200);
    connect(&m_previewTimer, &QTimer::timeout, this, &PrintDialog::refreshPreview);
    const auto changed = [this] {
        if (m_preview && m_preview->isVisible())
            m_previewTimer.start();
    };
    connect(m_text2, &QLineEdit::textChanged, this, changed);
    connect(m_combo2, &QComboBox::currentTextChanged, this, changed);
    connect(m_combo3, &QComboBox::currentTextChanged, this, changed);
}

void PrintDialog::setPreviewBoard(const BoardModel &board)
{
    m_board = &board;
    m_previewButton->setEnabled(true);
}

QStringList PrintDialog::printerNames() const
{
    QStringList names;
    for (const platform::PrinterEntry &entry : m_services.printers.printers())
        names.append(entry.name);
    names.append(platform::kPdfPrinterName);
    return names;
}

void PrintDialog::Form_Load()
{
    const ExcelPrint::PrintSettings &s = m_state.settings;
    m_combo3->clear();
    m_combo2->clear();
    m_combo1->clear();
    m_combo1->addItems(printerNames());
    QString current = m_state.currentPrinter;
    if (current.isEmpty())
        current = m_services.printers.defaultPrinter();
    if (current.isEmpty())
        current = platform::kPdfPrinterName;
    m_combo1->setCurrentText(current);
    m_combo2->addItems({QStringLiteral("縦"), QStringLiteral("横")});
    m_combo3->addItems({QStringLiteral("A4"), QStringLiteral("B4")});
    m_combo3->setCurrentText(QStringLiteral("A4"));
    m_text1->setText(QString::number(s.PrintLayoutType));
    m_text2->setText(QString::number(s.PrintZoom));
    m_combo2->setCurrentText(s.PrintOrientation == 1 ? QStringLiteral("縦") : QStringLiteral("横"));
    for (int n = 0; n < 8; ++n)
        setShape(n, kWhite, 615, 495);
    int red = 0;
    switch (s.PrintLayoutType) {
    case ExcelPrint::OneLarge: red = 1; break;
    case ExcelPrint::TwoLarge: red = 2; break;
    case ExcelPrint::FourLarge: red = 4; break;
    case ExcelPrint::AllEight:
    case ExcelPrint::AllEightSmall: red = 8; break;
    default: break;
    }
    for (int n = 0; n < red; ++n) {
        if (s.PrintLayoutType == ExcelPrint::AllEightSmall)
            setShape(n, kRed, 415, 295);
        else
            setShape(n, kRed, 615, 495);
    }
}

void PrintDialog::setShape(int n, const QColor &colour, int widthTwips, int heightTwips)
{
    QFrame *shape = m_shapes.at(size_t(n));
    const auto [left, top] = kShapePositions.at(size_t(n));
    shape->setGeometry(twips(left, top, widthTwips, heightTwips));
    QPalette palette = shape->palette();
    palette.setColor(QPalette::Window, colour);
    shape->setPalette(palette);
}

std::optional<QString> PrintDialog::portOf(const QString &name)
{
    for (const platform::PrinterEntry &entry : m_services.printers.printers())
        if (entry.name == name)
            return entry.port;
    if (name != platform::kPdfPrinterName)
        return std::nullopt;
    const QString proposal = proposedPdfFile(
        m_state.settings.PrinterSpec, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
        QDir::homePath());
    QString file = m_services.dialogs.saveFileName(QStringLiteral("PDFファイルの保存"), proposal,
                                                   QStringLiteral("PDFファイル (*.pdf)"));
    if (!file.isEmpty() && QFileInfo(file).suffix().isEmpty())
        file += QStringLiteral(".pdf");
    return file;
}

QString PrintDialog::proposedPdfFile(const QString &printerSpec, const QString &documents,
                                     const QString &home)
{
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
    const double zoom = std::nearbyint(typed);
    if (zoom < 10 || zoom > 400)
        return std::nullopt;
    return int(zoom);
}

void PrintDialog::OKButton_Click()
{
    const QString name = m_combo1->currentText();
    if (!printerNames().contains(name)) {
        // Without the print server there are no queues to choose from at all.
        m_services.dialogs.message(
            m_services.printers.printServerAnswers()
                ? QStringLiteral("プリンタ「%1」はありません。一覧からプリンタを選んでください。").arg(name)
                : platform::printServerDownMessage(name));
        return;
    }
    const std::optional<int> zoom = zoomOf(m_text2->text());
    if (!zoom) {
        m_services.dialogs.message(zoomProblem(m_text2->text()));
        return;
    }
    const std::optional<QString> port = portOf(name);
    if (!port || port->isEmpty())
        return; // the PDF file dialog was cancelled: the choice is not made yet
    ExcelPrint::PrintSettings &s = m_state.settings;
    s.PrinterSpec = platform::PrinterChoice{name, *port}.spec();
    m_state.currentPrinter = name;
    s.PrintZoom = qint16(*zoom);
    s.PrintPaperSize = paperOf(m_combo3->currentText());
    s.PrintOrientation = orientationOf(m_combo2->currentText());
    m_state.CancelPrint = false;
    accept();
}

void PrintDialog::CancelButton_Click()
{
    m_state.CancelPrint = true;
    QDialog::reject();
}

void PrintDialog::reject()
{
    CancelButton_Click();
}

void PrintDialog::Command1_Click()
{
    const QString name = m_combo1->currentText();
    for (const platform::PrinterEntry &entry : m_services.printers.printers())
        if (entry.name == name) {
            showPrinterProperties(name, m_services.printers, m_services.dialogs, this);
            return;
        }
}

void PrintDialog::updateSettingsButton(const QString &printer)
{
    const bool pdf = printer == platform::kPdfPrinterName;
    m_command1->setEnabled(!pdf);
    m_command1->setToolTip(pdf ? QStringLiteral("「%1」にはプリンタの設定がありません。用紙と向きはこの画面で"
                                                "選び、保存先は OK のあとで選びます。")
                                     .arg(platform::kPdfPrinterName)
                               : QString());
}

void PrintDialog::PreviewButton_Click()
{
    if (!m_board)
        return;
    if (!m_preview) {
        m_preview = new PrintPreview(this);
        // Beside the dialog, within the screen; the window system frames it as the dialog.
        const QRect client = geometry();
        const QRect outer = frameGeometry();
        m_preview->placeBeside(outer,
                               QMargins(client.left() - outer.left(), client.top() - outer.top(),
                                        outer.right() - client.right(), outer.bottom() - client.bottom()));
    }
    m_preview->show();
    m_preview->raise();
    m_previewTimer.stop();
    refreshPreview();
}

ExcelPrint::PrintSettings PrintDialog::previewSettings(QString &problem) const
{
    ExcelPrint::PrintSettings s = m_state.settings;
    const std::optional<int> zoom = zoomOf(m_text2->text());
    if (!zoom)
        problem = zoomProblem(m_text2->text());
    s.PrintZoom = qint16(zoom.value_or(100));
    s.PrintPaperSize = paperOf(m_combo3->currentText());
    s.PrintOrientation = orientationOf(m_combo2->currentText());
    return s;
}

void PrintDialog::refreshPreview()
{
    if (!m_board || !m_preview || !m_preview->isVisible())
        return;
    QString problem;
    const ExcelPrint::PrintSettings settings = previewSettings(problem);
    if (!problem.isEmpty()) {
        m_preview->showProblem(problem);
        return;
    }
    platform::BusyCursor busy;
    m_preview->showPage(
        ExcelPrint::PreviewPage(settings, *m_board, m_services.settings, PrintPreview::kScreenDpi));
}
