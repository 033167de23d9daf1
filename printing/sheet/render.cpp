// Drawing page 1 of a worksheet: the one function that serves printers, PDF files and
// test images alike.
#include "printing/sheet/sheet.h"

#include "platform/fonts.h"
#include "imaging/picturefile.h"

#include <QFileInfo>
#include <QFont>
#include <QGlyphRun>
#include <QPageSize>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <vector>

namespace sheet {

namespace {

/// Text is laid out at ten times the point scale so that font sizes keep a tenth of
/// a point of precision (QFont pixel sizes are whole numbers).
constexpr double kTextScale = 10;

/// The part of the sheet that prints: the print area, or the used cells and pictures.
QRectF printAreaPoints(const Worksheet &sheet)
{
    const PageSetup &page = sheet.pageSetup();
    Range area;
    if (page.printArea) {
        area = *page.printArea;
    } else {
        area = {1, 1, 1, 1, false};
        for (const auto &[at, cell] : sheet.cells()) {
            area.bottom = std::max(area.bottom, at.first);
            area.right = std::max(area.right, at.second);
        }
    }
    const double left = sheet.columnLeft(area.left);
    const double top = sheet.rowTop(area.top);
    // Whole-column or whole-row areas are bounded by what a page can show anyway.
    const int lastRow = std::min(area.bottom, area.top + 2000);
    const int lastColumn = std::min(area.right, area.left + 500);
    const double right = sheet.columnLeft(lastColumn + 1);
    const double bottom = sheet.rowTop(lastRow + 1);
    QRectF rect(left, top, right - left, bottom - top);
    if (!page.printArea) {
        for (const Picture &p : sheet.pictures())
            rect = rect.united(QRectF(p.left, p.top, p.width, p.height));
    }
    return rect;
}

Qt::Alignment alignmentOf(const CellFormat &format)
{
    Qt::Alignment a;
    switch (format.horizontal) {
    case HorizontalAlignment::Centre: a = Qt::AlignHCenter; break;
    case HorizontalAlignment::Right: a = Qt::AlignRight; break;
    case HorizontalAlignment::General:
    case HorizontalAlignment::Left: a = Qt::AlignLeft; break;
    }
    switch (format.vertical) {
    case VerticalAlignment::Top: a |= Qt::AlignTop; break;
    case VerticalAlignment::Centre: a |= Qt::AlignVCenter; break;
    case VerticalAlignment::Bottom: a |= Qt::AlignBottom; break;
    }
    return a;
}

/// The smallest size a cell's text is set in, in text units: below it the text is clipped
/// instead (only a cell that the page cuts to a sliver gets there).
constexpr int kMinimumTextPixels = 10;
/// Space kept between a cell's text and its left, right and bottom edges, points: glyphs
/// whose ink reaches a little beyond their advance or their line stay inside the cell.
constexpr double kTextInset = 0.75;

/// The size that `text` takes in `font` with `option`, lines wrapped at `width` when the
/// option wraps: the widest line and the height of all lines.
QSizeF laidOutSize(const QString &text, const QFont &font, const QTextOption &option, double width)
{
    QString lines = text;
    lines.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(lines, font);
    layout.setTextOption(option);
    layout.beginLayout();
    double height = 0;
    double widest = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        height += line.height();
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    return {widest, height};
}

/// Records, for each character that `text` is drawn with, the glyph and font that draw it.
void recordDrawnCharacters(const QString &text, const QFont &font, const QTextOption &option, double width,
                           DrawnText &drawn)
{
    QString lines = text;
    lines.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(lines, font);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
        line.setLineWidth(width);
    layout.endLayout();
    for (qsizetype i = 0; i < lines.size();) {
        const char32_t c = lines.at(i).isHighSurrogate() && i + 1 < lines.size()
                               ? QChar::surrogateToUcs4(lines.at(i), lines.at(i + 1))
                               : lines.at(i).unicode();
        const int units = c > 0xFFFF ? 2 : 1;
        for (const QGlyphRun &run : layout.glyphRuns(int(i), units)) {
            const QList<quint32> glyphs = run.glyphIndexes();
            if (glyphs.size() == 1 && glyphs.front() != 0)
                drawn.add(run.rawFont(), glyphs.front(), c);
        }
        i += units;
    }
}

/// Draws a cell's text inside `box` (the part of the cell that the page shows): top
/// left at the box's corner, in the cell's font size or, where the box is too low or
/// too narrow for it, the largest size at which all of it fits, so that no line is cut.
void drawCellText(QPainter &painter, const QRectF &box, const Cell &cell, const CellFormat &format,
                  DrawnText *drawn)
{
    QString text = cell.value;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const double across = std::min(kTextInset, box.width() / 4);
    const QRectF inner = box.adjusted(across, 0, -across, -std::min(kTextInset, box.height() / 4));
    const QRectF rect(inner.topLeft() * kTextScale, inner.size() * kTextScale);
    if (rect.isEmpty())
        return;
    QFont font(platform::kGothicFont);
    // Drawn with the glyphs of the font's character map: the Japanese gothic's default
    // OpenType substitutions swap the digits for glyphs that the map does not reach, and
    // a PDF maps its glyphs back to text through the character map alone, so "0.bmp"
    // would be found and copied as ".bmp".
    font.setStyleStrategy(QFont::PreferNoShaping);
    QTextOption option(alignmentOf(format));
    option.setWrapMode(format.wrapText ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    // A line takes the font's whole line box (1.45 em for the gothic), so a cell lower
    // than that gets a smaller size; one that does not wrap also shrinks to its width
    // when it is to shrink to fit.
    const bool toWidth = !format.wrapText && format.shrinkToFit;
    int pixels = std::max(kMinimumTextPixels, int(std::lround(cell.fontSize * kTextScale)));
    for (; pixels > kMinimumTextPixels; --pixels) {
        font.setPixelSize(pixels);
        const QSizeF size = laidOutSize(text, font, option, rect.width());
        if (size.height() <= rect.height() && (!toWidth || size.width() <= rect.width()))
            break;
    }
    font.setPixelSize(pixels);
    if (drawn)
        recordDrawnCharacters(text, font, option, rect.width(), *drawn);
    painter.save();
    painter.scale(1 / kTextScale, 1 / kTextScale);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.setClipRect(QRectF(box.topLeft() * kTextScale, box.size() * kTextScale), Qt::IntersectClip);
    painter.drawText(rect, text, option);
    painter.restore();
}

} // namespace

QSizeF paperPoints(const PageSetup &page)
{
    const QPageSize size(page.paperSize == kPaperB4 ? QPageSize::JisB4 : QPageSize::A4);
    const QSizeF portrait = size.size(QPageSize::Point);
    return page.orientation == kLandscape ? portrait.transposed() : portrait;
}

bool renderPage(const Worksheet &sheet, QPainter &painter, QSizeF paper, double pictureDpi, QString *error,
                DrawnText *drawn, const PictureLoader &loader)
{
    const PageSetup &page = sheet.pageSetup();
    const double zoom = page.zoom / 100.0;
    const QRectF printable(page.leftMargin, page.topMargin,
                           std::max(0.0, paper.width() - page.leftMargin - page.rightMargin),
                           std::max(0.0, paper.height() - page.topMargin - page.bottomMargin));
    const QRectF area = printAreaPoints(sheet);
    // The part of the sheet (in sheet points) that page 1 shows.
    const QRectF visible = QRectF(area.topLeft(), printable.size() / zoom).intersected(area);

    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.translate(printable.topLeft());
    painter.scale(zoom, zoom);
    painter.translate(-area.topLeft());
    painter.setClipRect(visible);

    // Pictures are decoded only at the resolution their printed size needs; the
    // picture reader loads those it reads in strips side by side. They load while the
    // texts are drawn (which may first have to read the system's fonts).
    std::vector<const Picture *> shown;
    std::vector<imaging::PictureRequest> requests;
    const double pixelsPerPoint = zoom * pictureDpi / 72;
    for (const Picture &p : sheet.pictures()) {
        const QRectF rect(p.left, p.top, p.width, p.height);
        if (!p.printed || !rect.intersects(visible))
            continue;
        shown.push_back(&p);
        requests.push_back({p.path, QSize(std::max(1, int(std::ceil(rect.width() * pixelsPerPoint))),
                                          std::max(1, int(std::ceil(rect.height() * pixelsPerPoint))))});
    }
    bool ok = true;
    const auto drawPicture = [&](size_t i, const imaging::PictureLoad &load) {
        const Picture &p = *shown[i];
        if (!load.ok()) {
            if (error)
                *error = QStringLiteral("図「%1」を読み込めません。%2")
                             .arg(QFileInfo(p.path).fileName(), load.error);
            ok = false;
            return false;
        }
        painter.drawImage(QRectF(p.left, p.top, p.width, p.height), load.image);
        return true;
    };
    const auto drawTexts = [&] {
        for (const auto &[at, cell] : sheet.cells()) {
            if (cell.value.isEmpty())
                continue;
            const auto [row, column] = at;
            const QRectF rect(sheet.columnLeft(column), sheet.rowTop(row),
                              Worksheet::columnPoints(sheet.columnWidth(column)), sheet.rowHeight(row));
            if (rect.intersects(visible))
                drawCellText(painter, rect.intersected(visible), cell, sheet.formatAt(row, column), drawn);
        }
    };
    if (loader) {
        // Each picture is drawn as soon as it is read, while the later ones still read;
        // when one cannot be read, the rest are still waited for, so that nothing reads
        // on once the page is done.
        std::vector<QFuture<imaging::PictureLoad>> loading = loader(requests);
        drawTexts();
        bool drawing = true;
        for (size_t i = 0; i < loading.size(); ++i) {
            if (drawing)
                drawing = drawPicture(i, loading[i].result());
            else
                loading[i].waitForFinished();
        }
    } else {
        drawTexts();
        // Each picture is drawn as soon as it and those before it are loaded, while the
        // later ones still load.
        imaging::loadPicturesInOrder(requests, drawPicture);
    }
    painter.restore();
    return ok;
}

QImage renderPageImage(const Worksheet &sheet, double dpi, QString *error, const PictureLoader &loader)
{
    const QSizeF paper = paperPoints(sheet.pageSetup());
    QImage image((paper * dpi / 72).toSize(), QImage::Format_RGB32);
    if (image.isNull()) {
        if (error)
            *error = QStringLiteral("プレビューの画像を作れません。");
        return {};
    }
    const int dotsPerMetre = int(std::lround(dpi / 0.0254));
    image.setDotsPerMeterX(dotsPerMetre);
    image.setDotsPerMeterY(dotsPerMetre);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.scale(dpi / 72, dpi / 72);
    if (!renderPage(sheet, painter, paper, dpi, error, nullptr, loader))
        return {};
    return image;
}

} // namespace sheet
