#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

/// The board page: the program's own HTML form of a board, 21 lines in code page 932.
/// These functions compose and take apart its text; BoardPages does the file work.
namespace boardpage {

inline constexpr int kLineCount = 21;
/// Most bytes of a board page that is read: pages the program writes hold some
/// kilobytes of lines.
inline constexpr qint64 kMaxPageBytes = 64 * 1024 * 1024;
inline const QString kMarker = QStringLiteral("verdalo2");

/// What the page keeps of one slot: a picture reference or the slot's text.
struct Cell {
    bool picture = false;
    QString text; ///< line breaks as CR LF
};

/// "<!area" + n + ">"
QString startMarker(int n);
/// "<!" + n + ">"
QString endMarker(int n);

/// The cell text of slot n; `extension` is ".bmp" or ".jpg".
QString cellText(int n, const Cell &cell, const QString &extension);
/// The page's 21 lines, without line ends.
QStringList pageLines(const std::array<Cell, 8> &cells, const QString &pageTitle, const QString &extension);
/// "「" + title + "」" + seven ideographic spaces + name.
QString composeTitle(const QString &name, const QString &title);

/// A page's lines and the line break that ended each of them ("\r\n", "\n", "\r", or
/// empty for a last line without one).
struct Lines {
    QStringList lines;
    QStringList breaks;
};
Lines splitLines(const QString &text);
/// Most lines of a page that is read: the program writes 21, and each line read costs a
/// list entry whatever its length.
inline constexpr qsizetype kMaxPageLines = 100'000;
/// The lines of a page as `splitLines` gives them, from its bytes: each line is decoded
/// on its own, so the whole text is never held beside its lines (about twice the file's
/// bytes instead of four times). CR and LF bytes never occur inside a code-page-932
/// character. Nothing when the page has more than `kMaxPageLines` lines.
std::optional<Lines> splitEncodedLines(const QByteArray &bytes,
                                       const std::function<QString(const QByteArray &)> &decode);

/// The first line (1-based) holding `text` and the 1-based position of its first
/// occurrence there; 0 and 0 when no line holds it. Letter case counts.
struct Found {
    int line = 0;
    int position = 0;
};
Found findLine(const QStringList &lines, const QString &text);

/// The text between slot n's start marker (on the first line that holds it) and the
/// end marker that follows it. A cell split over several lines by line breaks of its
/// text is read on up to the end marker and joined with those breaks. Empty when the
/// start marker is missing, its line is shorter than the two markers, or no end marker
/// follows.
QString cellContent(const Lines &page, int n);

/// CR LF pairs to "<BR>" and back.
QString toPageText(const QString &text);
QString fromPageText(const QString &text);

} // namespace boardpage
