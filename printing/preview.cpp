#include "printing/preview.h"

#include "printing/automation.h"

#include <QPainter>

namespace ExcelPrint {

namespace {

/// The embedded engine whose print-out draws page 1 into an image instead of printing.
class PreviewAutomation final : public SheetAutomation {
public:
    PreviewAutomation(double dpi, PagePreview &preview) : m_dpi(dpi), m_preview(preview) {}

    QString lastError() const override { return m_error.isEmpty() ? SheetAutomation::lastError() : m_error; }

    bool printOut(int from, int to, int copies, const QString &) override
    {
        const sheet::Worksheet *ws = application().activeSheet();
        if (!ws || from != 1 || to < from || copies < 1) {
            m_error = QStringLiteral("1 ページ目のプレビューだけを作れます。");
            return false;
        }
        m_preview.paper = sheet::paperPoints(ws->pageSetup());
        m_preview.page = sheet::renderPageImage(*ws, m_dpi, &m_error);
        return !m_preview.page.isNull();
    }

private:
    double m_dpi;
    PagePreview &m_preview;
    QString m_error;
};

} // namespace

PagePreview PreviewPage(PrintSettings settings, const BoardModel &board, const platform::SettingsStore &store,
                        double dpi)
{
    PagePreview preview;
    preview.outcome = RunPrint(settings, board, store, [dpi, &preview](QString *) {
        return std::make_unique<PreviewAutomation>(dpi, preview);
    });
    if (!preview.outcome.printed)
        preview.page = QImage();
    return preview;
}

} // namespace ExcelPrint

PrintPreview::PrintPreview(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("PrintPreview"));
    setWindowTitle(QStringLiteral("プレビュー"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(560, 760);
}

void PrintPreview::showPage(const ExcelPrint::PagePreview &preview)
{
    // The window turns with the paper, so the page keeps its size on the screen.
    const bool landscape = preview.paper.width() > preview.paper.height();
    if (!preview.paper.isEmpty() && landscape != (width() > height()))
        resize(height(), width());
    m_page = preview.page;
    m_paper = preview.paper;
    m_problem.clear();
    if (!preview.outcome.printed)
        m_problem = QStringLiteral("プレビューを作れませんでした。\n%1").arg(preview.outcome.reason);
    update();
}

void PrintPreview::showProblem(const QString &text)
{
    m_page = QImage();
    m_problem = text;
    update();
}

QRectF PrintPreview::paperRect() const
{
    if (m_page.isNull() || m_paper.isEmpty())
        return {};
    constexpr double kDesk = 12; // grey around the paper
    const QSizeF room = QSizeF(width(), height()) - QSizeF(2 * kDesk, 2 * kDesk);
    const QSizeF size = m_paper.scaled(room.expandedTo(QSizeF(1, 1)), Qt::KeepAspectRatio);
    return QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

void PrintPreview::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(128, 128, 128));
    const QRectF paper = paperRect();
    if (!paper.isEmpty()) {
        painter.fillRect(paper.translated(3, 3), QColor(64, 64, 64));
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(paper, m_page);
    }
    if (!m_problem.isEmpty()) {
        painter.setPen(Qt::white);
        painter.drawText(rect().adjusted(16, 16, -16, -16), Qt::AlignCenter | Qt::TextWordWrap, m_problem);
    }
}
