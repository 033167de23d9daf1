#pragma once

#include "imaging/picturefile.h"

#include <QFuture>
#include <QImage>
#include <QRawFont>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QPainter;
namespace platform {
class PrinterCatalogue;
class PrintJobSubmitter;
} // namespace platform

/// The small sheet engine that the print run builds its page on: one worksheet of
/// columns, rows, cells and pictures with a page setup, drawn onto paper by one render
/// function. Every operation that cannot be carried out returns false and leaves the
/// reason in `Engine::lastError()`, so that the caller's failure rules decide what follows.
namespace sheet {

/// A block of cells, 1-based rows and columns; `whole` is every cell of the sheet.
struct Range {
    int top = 1;
    int left = 1;
    int bottom = 1;
    int right = 1;
    bool whole = false;

    /// "A2", "$A$1:$C$9", "A:A" (whole columns) or "1:1" (whole rows); nullopt when malformed.
    static std::optional<Range> parse(const QString &address);
    static Range cell(int row, int column) { return {row, column, row, column, false}; }
    static Range all() { return {1, 1, kMaxRows, kMaxColumns, true}; }
    bool contains(int row, int column) const
    {
        return row >= top && row <= bottom && column >= left && column <= right;
    }

    static constexpr int kMaxRows = 1048576;
    static constexpr int kMaxColumns = 16384;
};

/// Where a cell's text sits across the cell; `General` is the left edge for text.
enum class HorizontalAlignment { General, Left, Centre, Right };
/// Where a cell's text sits from top to bottom.
enum class VerticalAlignment { Top, Centre, Bottom };

struct CellFormat {
    HorizontalAlignment horizontal = HorizontalAlignment::General;
    VerticalAlignment vertical = VerticalAlignment::Bottom;
    bool wrapText = false;    ///< long texts wrap inside the cell
    bool shrinkToFit = false; ///< a text that does not wrap shrinks to the cell's width
    bool mergeCells = false;  ///< cells are never merged: asking for it is refused
};

/// Standard font size of a new sheet, points.
inline constexpr double kStandardFontSize = 11;
/// Width of a new column in character units (72 pixels), height of a new row in points.
inline constexpr double kStandardColumnWidth = 8.38;
/// The column-width unit: one digit of the standard font, and the padding of a column (pixels).
inline constexpr double kDigitPixels = 8;
inline constexpr double kColumnPaddingPixels = 5;
inline constexpr double kStandardRowHeight = 13.5;

struct Cell {
    QString value;
    double fontSize = kStandardFontSize;
};

/// How a picture follows the cells under it when they change size.
enum class Placement {
    MovesAndSizesWithCells,
    MovesWithCells, ///< moves with its top-left cell and keeps its own size
    FreeFloating,
};

/// A picture inserted from a file; position and size in points.
struct Picture {
    QString path;
    QSize naturalPixels;
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
    bool lockAspectRatio = false;
    Placement placement = Placement::MovesWithCells;
    bool printed = true; ///< whether the picture shows on paper
};

enum class PageProperty {
    TopMargin,
    BottomMargin,
    PrintArea,
    PrintTitleRows,
    PrintTitleColumns,
    Orientation,
    PaperSize,
    Zoom
};

/// The codes of the page orientations and paper sizes that the print settings carry
/// (the numbers that the print dialog and the command line give).
inline constexpr int kPortrait = 1;
inline constexpr int kLandscape = 2;
inline constexpr int kPaperA4 = 9;
inline constexpr int kPaperB4 = 12;

struct PageSetup {
    double topMargin = 54; ///< 0.75 inch
    double bottomMargin = 54;
    double leftMargin = 50.4; ///< 0.7 inch
    double rightMargin = 50.4;
    std::optional<Range> printArea;
    QString printTitleRows;
    QString printTitleColumns;
    int orientation = kPortrait;
    int paperSize = kPaperA4;
    int zoom = 100;
};

/// The worksheet: column widths, row heights, cells, pictures and page setup.
class Worksheet {
public:
    double columnWidth(int column) const;
    double rowHeight(int row) const;
    /// Column width in character units to points: w × 8 + 5 pixels at 0.75 point each.
    static double columnPoints(double width);
    double columnLeft(int column) const; ///< points from the sheet's left edge
    double rowTop(int row) const;

    const Cell *cellAt(int row, int column) const;
    /// The format in force for a cell (the sheet-wide format with the cell's own changes).
    CellFormat formatAt(int row, int column) const;
    const std::map<std::pair<int, int>, Cell> &cells() const { return m_cells; }
    const std::vector<Picture> &pictures() const { return m_pictures; }
    const PageSetup &pageSetup() const { return m_page; }

private:
    friend class Engine;
    std::map<int, double> m_columnWidths;
    std::map<int, double> m_rowHeights;
    std::map<std::pair<int, int>, Cell> m_cells;
    CellFormat m_sheetFormat;
    std::map<std::pair<int, int>, CellFormat> m_cellFormats;
    std::vector<Picture> m_pictures;
    PageSetup m_page;
};

/// Starts reading the pictures that a page shows, each at about the size it asks for:
/// one result for each request, in their order, so that the page draws each picture as
/// soon as it and those before it are read (`imaging::loadPicturesInOrder` when none is
/// given).
using PictureLoader = std::function<std::vector<QFuture<imaging::PictureLoad>>(
    const std::vector<imaging::PictureRequest> &requests)>;

/// Where the current selection is: a block of cells or one picture.
struct Selection {
    std::optional<Range> range;
    std::optional<size_t> picture;
};

/// One sheet engine. Created without a sheet. It prints to the print system's queues
/// only when it is given them; PDF files it always writes.
class Engine {
public:
    Engine();
    Engine(const platform::PrinterCatalogue &printers, platform::PrintJobSubmitter &jobs);
    ~Engine();

    QString lastError() const { return m_error; }
    /// After a print whose job the print system took but holds (its printer is
    /// stopped): why the job waits. Empty otherwise.
    QString printWaiting() const { return m_printWaiting; }
    /// What reads the pictures when a page is drawn; `imaging::loadPictures` unless set.
    void setPictureLoader(PictureLoader loader) { m_loader = std::move(loader); }
    const PictureLoader &pictureLoader() const { return m_loader; }
    bool hasSheet() const { return m_sheet != nullptr; }
    const Worksheet *sheet() const { return m_sheet.get(); }
    bool closed() const { return m_closed; }

    /// Starts the one empty worksheet, cell A1 selected.
    bool newSheet();
    /// Discards the worksheet unsaved; the engine takes no more operations.
    bool close();

    // worksheet
    /// The cells of an address ("A2", "$A$1:$C$9", "A:A", "1:1"); nullopt, with the
    /// reason, when the address is malformed.
    std::optional<Range> range(const QString &address);
    bool setColumnWidth(const QString &columns, double width);
    bool setRowHeight(const QString &rows, double height);
    bool setFormat(const Range &range, const CellFormat &format);
    bool setValue(const Range &range, const QString &value);
    bool setFontSize(const Range &range, double size);
    bool select(const Range &range);
    /// Inserts the picture of a file at the selected cell's top-left corner, at its
    /// natural size.
    bool insertPicture(const QString &path);
    /// Selects the picture that the last insertion made; fails when that failed.
    bool selectInsertedPicture();

    // the selected picture
    bool setLockAspectRatio(bool locked);
    bool setPictureWidth(double width);
    bool setPictureHeight(double height);
    std::optional<double> pictureHeight();
    bool setPlacement(Placement placement);
    bool setPicturePrinted(bool printed);

    // page setup and printing
    bool setPageSetup(PageProperty property, const QVariant &value);
    /// Prints pages `first` to `last` of the print area, `copies` times, on the printer
    /// named "<device> on <port>"; for the PDF entry the port is the output file.
    /// Succeeds only when the output is there: the PDF file completely written, or the
    /// job accepted by the print system with a job number.
    bool print(int first, int last, int copies, const QString &printerSpec);

private:
    bool fail(const QString &reason);
    bool needSheet();
    Picture *selectedPicture();
    bool checkRange(const Range &range);

    std::unique_ptr<Worksheet> m_sheet;
    Selection m_selection;
    std::optional<size_t> m_lastInserted;
    bool m_closed = false;
    QString m_error;
    QString m_printWaiting;
    const platform::PrinterCatalogue *m_printers = nullptr;
    platform::PrintJobSubmitter *m_jobs = nullptr;
    PictureLoader m_loader;
};

/// The characters that a page's texts were drawn with, by the font and glyph that drew
/// each. A PDF maps its glyphs back to text through the lowest character of the font's
/// map that reaches each glyph; where one glyph serves several characters (長 and the
/// radical ⻑, 月 and ⽉, an ideograph and its compatibility form) that is often not the
/// one written, and this knows which was.
class DrawnText {
public:
    void add(const QRawFont &font, quint32 glyph, char32_t character);
    /// The characters that the PDF's maps name wrongly, with the characters written for
    /// them: the lowest character reaching a drawn glyph, where it is not the one that
    /// was drawn. Where a page draws two characters with one glyph, the first one drawn.
    std::map<char32_t, char32_t> renames() const;

private:
    struct Font {
        QRawFont raw;
        std::map<quint32, char32_t> characters; ///< glyph → the first character drawn with it
    };
    std::vector<Font> m_fonts;
};

/// Page 1 of the sheet, drawn with the painter's unit being one point of paper whose
/// top-left corner is at (0, 0), on `paper` (points) with the page setup's margins,
/// orientation and zoom. Pictures are decoded at no more than
/// `pictureDpi`, and only those that show on the page.
/// Each cell's text is set in its font size or, where the part of the cell that the page
/// shows is too small for it, in the largest size at which the whole text fits there.
/// Records in `drawn`, when given, the characters that the texts were drawn with.
/// Returns false with `error` set when a picture that shows cannot be read. The pictures
/// are read by `loader`, or by `imaging::loadPictures` when it is empty.
bool renderPage(const Worksheet &sheet, QPainter &painter, QSizeF paper, double pictureDpi,
                QString *error = nullptr, DrawnText *drawn = nullptr, const PictureLoader &loader = {});

/// The paper of the page setup in points, portrait or landscape.
QSizeF paperPoints(const PageSetup &page);

/// Page 1 on white paper at `dpi` (its dots-per-metre say so), drawn by renderPage with
/// pictures at the same resolution; a null image with `error` set when renderPage fails.
QImage renderPageImage(const Worksheet &sheet, double dpi, QString *error = nullptr,
                       const PictureLoader &loader = {});

/// Mends the text mappings of a PDF that Qt wrote so that its texts extract as they were
/// written: each mapped character found in `renames` (see DrawnText::renames) becomes
/// the character written for it, where that keeps every byte offset (characters of the
/// basic plane); returns how many were mended.
int mendTextMappings(QByteArray &pdf, const std::map<char32_t, char32_t> &renames);

} // namespace sheet
