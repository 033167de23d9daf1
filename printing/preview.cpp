/*
 * Draws page 1 of a print run into an image and shows it in a window beside the print dialog.
 * previewPage runs the print steps with a drawing function in place of the printer.
 * PrintPreview::showPage stores the result, turns the window when the paper's orientation changes
 * and asks for a repaint; paintEvent then draws the stored page, the problem text or both.
 */
#include "printing/preview.h"

#include <QPainter>
#include <QScreen>

#include <algorithm>

namespace printing {

PagePreview previewPage(PrintSettings settings, const BoardModel &board, const platform::SettingsStore &store,
                        double dpi, const sheet::PictureLoader &loader)
{
    PagePreview preview;
    sheet::Engine engine;
    engine.setPictureLoader(loader);
    // Page 1 drawn into an image where a print would print it.
    preview.outcome = runSteps(settings, board, store, engine,
                               [dpi, &preview](sheet::Engine &e, const PrintSettings &, QString &why) {
                                   const sheet::Worksheet *ws = e.sheet();
                                   if (!ws) {
                                       why = e.lastError();
                                       return false;
                                   }
                                   preview.paper = sheet::paperPoints(ws->pageSetup());
                                   preview.page = sheet::renderPageImage(*ws, dpi, &why, e.pictureLoader());
                                   return !preview.page.isNull();
                               });
    // The image is dropped whenever the outcome is not printed, so that a caller does not get a
    // page along with a failure.
    if (!preview.outcome.printed)
        preview.page = QImage();
    return preview;
}

} // namespace printing

namespace {
// The window's own shape: the A4 page with the desk around it.
constexpr QSize kPortraitWindow(560, 760);
} // namespace

QRect previewWindowPlace(const QRect &available, const QRect &dialog, bool landscape, const QMargins &frame)
{
    const QSize shape = landscape ? kPortraitWindow.transposed() : kPortraitWindow;
    const int roomHeight = std::max(1, available.height() - frame.top() - frame.bottom());
    // QRect::right() is the last pixel inside, hence the + 1 further down. On a free area of 1920
    // x 1040 at the origin, with no frame and a dialog from x 200 to 699, the right side has 1220
    // pixels and the left 200, so a portrait window becomes 766 x 1040 at x = 700.
    const int right = available.right() - dialog.right();
    const int left = dialog.left() - available.left();
    const bool onRight = right >= left;
    const int side = std::max(1, (onRight ? right : left) - frame.left() - frame.right());
    const QSize whole =
        shape.scaled(QSize(std::max(1, available.width() - frame.left() - frame.right()), roomHeight),
                     Qt::KeepAspectRatio);
    QSize size = shape.scaled(QSize(side, roomHeight), Qt::KeepAspectRatio);
    // Too narrow a strip beside the dialog would show no page worth looking at: the
    // window then covers the dialog as little as it can at the size of the free area.
    const bool beside = size.width() * 2 >= whole.width();
    // Taken when the strip allows less than half the full-size width, for example under 383 where
    // the whole area would allow 766.
    if (!beside)
        size = whole;
    int x = 0;
    if (beside)
        x = onRight ? dialog.right() + 1 + frame.left() : dialog.left() - frame.right() - size.width();
    else
        x = onRight ? available.right() - frame.right() - size.width() + 1 : available.left() + frame.left();
    const int top = available.top() + frame.top();
    const int bottom = available.bottom() - frame.bottom() - size.height() + 1;
    // The inner max keeps the bounds in order, which std::clamp requires; if the free area is too
    // low for the frame, top wins.
    const int y = std::clamp(dialog.top() + frame.top(), top, std::max(top, bottom));
    return QRect(QPoint(x, y), size);
}

PrintPreview::PrintPreview(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("PrintPreview"));
    setWindowTitle(QStringLiteral("プレビュー"));
    // Qt then does not clear the background, so paintEvent must fill the whole window itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(560, 760);
}

void PrintPreview::showPage(const printing::PagePreview &preview)
{
    // The window turns with the paper, so the page keeps its size on the screen.
    const bool landscape = preview.paper.width() > preview.paper.height();
    // An empty paper, as when no page setup was reached, leaves the window's shape alone.
    if (!preview.paper.isEmpty() && landscape != (width() > height())) {
        if (m_dialog.isEmpty())
            resize(height(), width());
        else
            place(landscape);
    }
    m_page = preview.page;
    m_paper = preview.paper;
    m_problem.clear();
    if (!preview.outcome.printed)
        m_problem = QStringLiteral("プレビューを作れませんでした。\n%1").arg(preview.outcome.reason);
    update();
}

void PrintPreview::placeBeside(const QRect &dialog, const QMargins &frame)
{
    m_dialog = dialog;
    m_frame = frame;
    place(width() > height());
}

void PrintPreview::place(bool landscape)
{
    const QScreen *on = screen();
    if (!on)
        return;
    setGeometry(previewWindowPlace(on->availableGeometry(), m_dialog, landscape, m_frame));
}

void PrintPreview::showProblem(const QString &text)
{
    // The null page makes paperRect empty, so no paper is drawn behind the text.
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
    // expandedTo keeps the room positive in very small windows. A 560 x 760 window has 536 x 736
    // of room, so A4 at 595 x 842 points becomes about 520 x 736, starting near x = 20, y = 12.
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
