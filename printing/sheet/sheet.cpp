/*
 * Parses cell addresses into ranges, answers the geometry and format questions that drawing asks,
 * and edits the engine's one worksheet. The setters first make sure that a sheet is open, then
 * check their arguments and only then write, so a refused call leaves the sheet as it was and its
 * reason in m_error. Widths, heights, cells and formats are sparse maps: a missing entry means the
 * standard value or the sheet-wide format. Picture setters work through the selection, so the
 * order is select a cell, insertPicture, selectInsertedPicture, then the setters.
 */
#include "printing/sheet/sheet.h"

#include "imaging/picturefile.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <cmath>

namespace sheet {

namespace {

// Reads letters as base 26 with digits 1 to 26: AA is 1 × 26 + 1 = 27, and XFD is (24 × 26 + 6) ×
// 26 + 4 = 16384, the last column. Returns 0 beyond that. Expects only A to Z in either case,
// which the pattern in parseEnd ensures.
int columnNumber(const QString &letters)
{
    int n = 0;
    for (QChar c : letters) {
        n = n * 26 + (c.toUpper().unicode() - 'A' + 1);
        if (n > Range::kMaxColumns)
            return 0;
    }
    return n;
}

// Returns 0 for a row outside the sheet: the pattern lets through "0" and seven-digit numbers
// above 1048576.
int rowNumber(const QString &digits)
{
    bool ok = false;
    const int n = digits.toInt(&ok);
    return ok && n >= 1 && n <= Range::kMaxRows ? n : 0;
}

/// One end of an address: "A1", "$A$1", "A" or "1".
struct End {
    // Zero means that the address leaves this part out; real columns and rows start at 1.
    int column = 0;
    int row = 0;
};

std::optional<End> parseEnd(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^\\$?([A-Za-z]{0,3})\\$?([0-9]{0,7})$"));
    const auto m = re.match(text);
    // Both groups may match nothing, so an empty text or a lone "$" passes the pattern and has to
    // be refused here.
    if (!m.hasMatch() || (m.captured(1).isEmpty() && m.captured(2).isEmpty()))
        return std::nullopt;
    End end;
    // A part that is written but out of range must fail here: its 0 would otherwise read as "left
    // out", and "A0" would pass for the whole column A.
    if (!m.captured(1).isEmpty() && (end.column = columnNumber(m.captured(1))) == 0)
        return std::nullopt;
    if (!m.captured(2).isEmpty() && (end.row = rowNumber(m.captured(2))) == 0)
        return std::nullopt;
    return end;
}

// Comparisons with NaN are false, so a NaN would slip through a test such as `width < 0 || width >
// 255`; the setters therefore ask this first.
bool validFinite(double v)
{
    return std::isfinite(v);
}

} // namespace

// A single address serves as both ends, so "B3" becomes a one-cell block. `whole` stays false even
// for "A:XFD"; only Range::all() sets it.
std::optional<Range> Range::parse(const QString &address)
{
    const QStringList parts = address.trimmed().split(QLatin1Char(':'));
    if (parts.size() > 2)
        return std::nullopt;
    const auto first = parseEnd(parts.first());
    const auto last = parseEnd(parts.last());
    if (!first || !last)
        return std::nullopt;
    // Both ends must be of the same kind: cells, whole columns or whole rows.
    const bool cells = first->column && first->row && last->column && last->row;
    // A lone "A" or "1" is refused: whole columns and rows need the colon, as in "A:A".
    const bool columns = parts.size() == 2 && first->column && !first->row && last->column && !last->row;
    const bool rows = parts.size() == 2 && !first->column && first->row && !last->column && last->row;
    Range r;
    if (cells)
        r = {first->row, first->column, last->row, last->column, false};
    else if (columns)
        r = {1, first->column, kMaxRows, last->column, false};
    else if (rows)
        r = {first->row, 1, last->row, kMaxColumns, false};
    else
        return std::nullopt;
    // The ends may come in either order: "C9:A1" becomes rows 1 to 9, columns 1 to 3. The loops
    // that fill cells count upwards and would do nothing on a reversed range.
    if (r.top > r.bottom)
        std::swap(r.top, r.bottom);
    if (r.left > r.right)
        std::swap(r.left, r.right);
    return r;
}

double Worksheet::columnWidth(int column) const
{
    const auto it = m_columnWidths.find(column);
    return it == m_columnWidths.end() ? kStandardColumnWidth : it->second;
}

double Worksheet::rowHeight(int row) const
{
    const auto it = m_rowHeights.find(row);
    return it == m_rowHeights.end() ? kStandardRowHeight : it->second;
}

// The standard width 8.38 gives round(67.04) + 5 = 72 pixels, which is 54 points.
double Worksheet::columnPoints(double width)
{
    // A column of width 0 is hidden; otherwise w digits of the standard font (ＭＳ Ｐゴシック
    // 11 point, 8 pixels at 96 dpi) plus 5 pixels of padding.
    return width <= 0 ? 0 : (std::round(width * kDigitPixels) + kColumnPaddingPixels) * 0.75;
}

// Adds up the columns before this one, so column 1 starts at 0 and column 3 of a new sheet at 108
// points. The time grows with the column number. Asking for one past the last column gives that
// column's right edge.
double Worksheet::columnLeft(int column) const
{
    double x = 0;
    for (int c = 1; c < column; ++c)
        x += columnPoints(columnWidth(c));
    return x;
}

double Worksheet::rowTop(int row) const
{
    double y = 0;
    for (int r = 1; r < row; ++r)
        y += rowHeight(r);
    return y;
}

// Null for a cell that was given neither a value nor a font size. Adding other cells does not move
// the one pointed to, since std::map keeps its nodes in place.
const Cell *Worksheet::cellAt(int row, int column) const
{
    const auto it = m_cells.find({row, column});
    return it == m_cells.end() ? nullptr : &it->second;
}

// A cell's own entry is a complete format that replaces the sheet-wide one; the two are not merged
// field by field.
CellFormat Worksheet::formatAt(int row, int column) const
{
    const auto it = m_cellFormats.find({row, column});
    return it == m_cellFormats.end() ? m_sheetFormat : it->second;
}

Engine::Engine() = default;
// Keeps only the addresses, so both objects must live as long as the engine uses them.
Engine::Engine(const platform::PrinterCatalogue &printers, platform::PrintJobSubmitter &jobs)
    : m_printers(&printers), m_jobs(&jobs)
{
}
Engine::~Engine() = default;

// Returns false so that callers can write `return fail(...)`. The setters do not clear the reason
// when they succeed, so it tells something only after a failure.
bool Engine::fail(const QString &reason)
{
    m_error = reason;
    return false;
}

bool Engine::needSheet()
{
    // Asked first because close() also drops the sheet; otherwise a closed engine would report a
    // missing workbook.
    if (m_closed)
        return fail(QStringLiteral("表計算の処理はすでに終了しています。"));
    if (!m_sheet)
        return fail(QStringLiteral("ブックがありません。"));
    return true;
}

bool Engine::newSheet()
{
    if (m_closed)
        return fail(QStringLiteral("表計算の処理はすでに終了しています。"));
    if (m_sheet)
        return fail(QStringLiteral("ブックはひとつしか開けません。"));
    m_sheet = std::make_unique<Worksheet>();
    m_selection = {Range::cell(1, 1), std::nullopt};
    return true;
}

// Final: newSheet() refuses once m_closed is set. m_lastInserted keeps its value, but
// selectInsertedPicture() asks needSheet() before reading it.
bool Engine::close()
{
    if (m_closed)
        return fail(QStringLiteral("表計算の処理はすでに終了しています。"));
    m_sheet.reset();
    m_selection = {};
    m_closed = true;
    return true;
}

std::optional<Range> Engine::range(const QString &address)
{
    if (!needSheet())
        return std::nullopt;
    auto r = Range::parse(address);
    if (!r)
        fail(QStringLiteral("セルの指定「%1」が正しくありません。").arg(address));
    return r;
}

bool Engine::setColumnWidth(const QString &columns, double width)
{
    if (!needSheet())
        return false;
    const auto range = Range::parse(columns);
    // Only ranges that span all rows count as columns: "B:D" passes, "B2" does not.
    if (!range || range->top != 1 || range->bottom != Range::kMaxRows)
        return fail(QStringLiteral("列の指定「%1」が正しくありません。").arg(columns));
    if (!validFinite(width) || width < 0 || width > 255)
        return fail(QStringLiteral("列の幅 %1 は 0 から 255 の範囲にありません。").arg(width));
    for (int c = range->left; c <= range->right; ++c)
        m_sheet->m_columnWidths[c] = width;
    return true;
}

bool Engine::setRowHeight(const QString &rows, double height)
{
    if (!needSheet())
        return false;
    const auto range = Range::parse(rows);
    if (!range || range->left != 1 || range->right != Range::kMaxColumns)
        return fail(QStringLiteral("行の指定「%1」が正しくありません。").arg(rows));
    if (!validFinite(height) || height < 0 || height > 409)
        return fail(QStringLiteral("行の高さ %1 は 0 から 409 の範囲にありません。").arg(height));
    // Each row gets its own map entry, so "1:1048576" is refused; the largest block accepted is
    // 10001 rows.
    if (range->bottom - range->top > 10000)
        return fail(QStringLiteral("行の範囲が大きすぎます。"));
    for (int r = range->top; r <= range->bottom; ++r)
        m_sheet->m_rowHeights[r] = height;
    return true;
}

// Limits how many map entries one call can create: "A:A" alone would make 1048576. A `whole` range
// passes because each caller deals with it separately.
bool Engine::checkRange(const Range &range)
{
    if (range.whole)
        return true;
    // The 64-bit factor is needed: "A:XFD" covers 1048576 × 16384 cells, about 17 thousand
    // million, which overflows an int.
    if (qint64(range.bottom - range.top + 1) * (range.right - range.left + 1) > 100000)
        return fail(QStringLiteral("セルの範囲が大きすぎます。"));
    return true;
}

bool Engine::setFormat(const Range &range, const CellFormat &format)
{
    if (!needSheet() || !checkRange(range))
        return false;
    if (format.mergeCells)
        return fail(QStringLiteral("セルの結合はできません。"));
    if (range.whole) {
        m_sheet->m_sheetFormat = format;
        // Cell entries win in formatAt(), so older ones must go for the new format to reach every
        // cell.
        m_sheet->m_cellFormats.clear();
        return true;
    }
    for (int r = range.top; r <= range.bottom; ++r)
        for (int c = range.left; c <= range.right; ++c)
            m_sheet->m_cellFormats[{r, c}] = format;
    return true;
}

bool Engine::setValue(const Range &range, const QString &value)
{
    if (!needSheet() || !checkRange(range))
        return false;
    if (range.whole)
        return fail(QStringLiteral("すべてのセルに値は入れられません。"));
    // QString counts UTF-16 units, so a character outside the basic plane counts as two.
    if (value.size() > 32767)
        return fail(QStringLiteral("セルの文字数が多すぎます。"));
    // Creates missing cells at the standard font size and keeps the size of existing ones. An
    // empty value also leaves an entry, which counts as used when no print area is set.
    for (int r = range.top; r <= range.bottom; ++r)
        for (int c = range.left; c <= range.right; ++c)
            m_sheet->m_cells[{r, c}].value = value;
    return true;
}

bool Engine::setFontSize(const Range &range, double size)
{
    if (!needSheet() || !checkRange(range))
        return false;
    if (!validFinite(size) || size < 1 || size > 409)
        return fail(QStringLiteral("文字の大きさ %1 は 1 から 409 の範囲にありません。").arg(size));
    if (range.whole)
        return fail(QStringLiteral("すべてのセルの文字の大きさは変えられません。"));
    for (int r = range.top; r <= range.bottom; ++r)
        for (int c = range.left; c <= range.right; ++c)
            m_sheet->m_cells[{r, c}].fontSize = size;
    return true;
}

bool Engine::select(const Range &range)
{
    if (!needSheet())
        return false;
    m_selection = {range, std::nullopt};
    return true;
}

bool Engine::insertPicture(const QString &path)
{
    // Cleared before any check, so that after a failed insertion selectInsertedPicture() fails
    // instead of picking an earlier picture.
    m_lastInserted.reset();
    if (!needSheet())
        return false;
    if (!m_selection.range)
        return fail(QStringLiteral("図を挿入するセルが選ばれていません。"));
    QString why;
    // A path that is no file gives an invalid size and no reason, which leads to the general
    // message below.
    QSize natural = QFileInfo(path).isFile() ? imaging::pictureSize(path, &why) : QSize();
    if (natural == QSize(1, 1)) {
        // A header that could not be read also comes back as 1 x 1: decode to be sure.
        const imaging::PictureLoad load = imaging::loadPicture(path);
        natural = load.ok() ? load.naturalSize : QSize();
        why = load.error;
    }
    if (!natural.isValid() || natural.isEmpty())
        return fail(QStringLiteral("図「%1」を読み込めません。%2")
                        .arg(QFileInfo(path).fileName(),
                             why.isEmpty() ? QStringLiteral("ファイルがないか、図ではありません。") : why));
    Picture p;
    p.path = path;
    p.naturalPixels = natural;
    // The position is fixed in points now; later width or height changes do not move the picture,
    // so size the columns and rows first.
    p.left = m_sheet->columnLeft(m_selection.range->left);
    p.top = m_sheet->rowTop(m_selection.range->top);
    // One pixel is 0.75 point (96 dpi): 400 × 300 pixels become 300 × 225 points.
    p.width = natural.width() * 0.75;
    p.height = natural.height() * 0.75;
    m_sheet->m_pictures.push_back(p);
    // An index, not a pointer, because push_back may move the pictures.
    m_lastInserted = m_sheet->m_pictures.size() - 1;
    return true;
}

bool Engine::selectInsertedPicture()
{
    if (!needSheet())
        return false;
    if (!m_lastInserted)
        return fail(QStringLiteral("選べる図がありません。"));
    // Drops the cell selection, so another insertPicture() needs a select() before it.
    m_selection = {std::nullopt, m_lastInserted};
    return true;
}

// The pointer is good only until the next insertion, so callers use it at once and do not keep it.
Picture *Engine::selectedPicture()
{
    if (!needSheet())
        return nullptr;
    if (!m_selection.picture) {
        fail(QStringLiteral("図が選ばれていません。"));
        return nullptr;
    }
    return &m_sheet->m_pictures.at(*m_selection.picture);
}

bool Engine::setLockAspectRatio(bool locked)
{
    Picture *p = selectedPicture();
    if (!p)
        return false;
    p->lockAspectRatio = locked;
    return true;
}

bool Engine::setPictureWidth(double width)
{
    Picture *p = selectedPicture();
    if (!p)
        return false;
    if (!validFinite(width) || width <= 0 || width > 169092)
        return fail(QStringLiteral("図の幅 %1 が正しくありません。").arg(width));
    // The height must follow before the old width is overwritten: 300 × 225 set to width 150 gives
    // 225 × 150 / 300 = 112.5.
    if (p->lockAspectRatio && p->width > 0)
        p->height = p->height * width / p->width;
    p->width = width;
    return true;
}

bool Engine::setPictureHeight(double height)
{
    Picture *p = selectedPicture();
    if (!p)
        return false;
    if (!validFinite(height) || height <= 0 || height > 169092)
        return fail(QStringLiteral("図の高さ %1 が正しくありません。").arg(height));
    // With the ratio locked the last call decides both sides: after width 150 above, height 225
    // brings the width back to 300. To set both freely, unlock first.
    if (p->lockAspectRatio && p->height > 0)
        p->width = p->width * height / p->height;
    p->height = height;
    return true;
}

std::optional<double> Engine::pictureHeight()
{
    const Picture *p = selectedPicture();
    if (!p)
        return std::nullopt;
    return p->height;
}

bool Engine::setPlacement(Placement placement)
{
    Picture *p = selectedPicture();
    if (!p)
        return false;
    p->placement = placement;
    return true;
}

bool Engine::setPicturePrinted(bool printed)
{
    Picture *p = selectedPicture();
    if (!p)
        return false;
    p->printed = printed;
    return true;
}

bool Engine::setPageSetup(PageProperty property, const QVariant &value)
{
    if (!needSheet())
        return false;
    PageSetup &page = m_sheet->m_page;
    bool ok = false;
    // Converted for every property, but `ok` matters only to the numeric ones; for a text such as
    // "A1:C9" it is simply false.
    const double number = value.toDouble(&ok);
    switch (property) {
    case PageProperty::TopMargin:
    case PageProperty::BottomMargin:
        if (!ok || !validFinite(number) || number < 0 || number > 300)
            return fail(QStringLiteral("余白の値が正しくありません。"));
        (property == PageProperty::TopMargin ? page.topMargin : page.bottomMargin) = number;
        return true;
    case PageProperty::PrintArea: {
        const QString text = value.toString();
        // Without a print area, drawing falls back to the used cells and the pictures.
        if (text.isEmpty()) {
            page.printArea.reset();
            return true;
        }
        const auto range = Range::parse(text);
        if (!range)
            return fail(QStringLiteral("印刷範囲「%1」が正しくありません。").arg(text));
        page.printArea = range;
        return true;
    }
    case PageProperty::PrintTitleRows:
    case PageProperty::PrintTitleColumns: {
        const QString text = value.toString();
        // Checked as an address but stored as the text given.
        if (!text.isEmpty() && !Range::parse(text))
            return fail(QStringLiteral("タイトルの範囲「%1」が正しくありません。").arg(text));
        (property == PageProperty::PrintTitleRows ? page.printTitleRows : page.printTitleColumns) = text;
        return true;
    }
    case PageProperty::Orientation:
        // Compares before converting, so 1.5 is refused rather than cut to 1.
        if (!ok || (number != kPortrait && number != kLandscape))
            return fail(QStringLiteral("用紙方向 %1 は使えません。").arg(value.toString()));
        page.orientation = int(number);
        return true;
    case PageProperty::PaperSize:
        if (!ok || (number != kPaperA4 && number != kPaperB4))
            return fail(QStringLiteral("用紙サイズ %1 は使えません。").arg(value.toString()));
        page.paperSize = int(number);
        return true;
    case PageProperty::Zoom:
        // The floor test refuses fractions and NaN. The lower limit also matters to renderPage(),
        // which divides by the zoom.
        if (!ok || number != std::floor(number) || number < 10 || number > 400)
            return fail(QStringLiteral("倍率 %1 は 10 から 400 の範囲にありません。").arg(value.toString()));
        page.zoom = int(number);
        return true;
    }
    // Reached only by a value that is none of the enumerators, since every case returns.
    return fail(QStringLiteral("ページ設定の項目が正しくありません。"));
}

} // namespace sheet
