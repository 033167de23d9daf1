/*
 * Composes the HTML text of an eight-slot board and finds the slot contents in such text again.
 * Writing runs from cellText to pageLines; reading splits the page into lines and breaks, then
 * cellContent uses findLine to locate a slot. The start and end markers are the link between the
 * two directions, so a change to them makes existing pages unreadable. Contents come back in page
 * form, and the caller applies fromPageText to text cells.
 */
#include "boardpage.h"

#include <algorithm>

namespace boardpage {

namespace {
const QString kCrLf = QStringLiteral("\r\n");
const QString kBr = QStringLiteral("<BR>");
} // namespace

QString startMarker(int n)
{
    return QStringLiteral("<!area%1>").arg(n);
}

QString endMarker(int n)
{
    return QStringLiteral("<!%1>").arg(n);
}

QString toPageText(const QString &text)
{
    QString result = text;
    // Only whole CR LF pairs are replaced. A lone CR or LF stays and spreads the cell over several
    // page lines, which cellContent joins again.
    result.replace(kCrLf, kBr);
    return result;
}

QString fromPageText(const QString &text)
{
    QString result = text;
    result.replace(kBr, kCrLf);
    return result;
}

QString cellText(int n, const Cell &cell, const QString &extension)
{
    const QString digit = QString::number(n);
    // A picture wins over any text. Slot 3 with ".jpg" refers to 3.jpg without a folder, so the
    // file has to lie beside the page. BoardPages recognises the cell by its upper-case IMG and
    // the extension's letters.
    if (cell.picture)
        return startMarker(n) + QStringLiteral("<IMG height=190 src =\"") + digit + extension +
               QStringLiteral("\"> ") + endMarker(n);
    return QStringLiteral("<p align=left>") + startMarker(n) + toPageText(cell.text) + endMarker(n) +
           QStringLiteral("</p>");
}

QStringList pageLines(const std::array<Cell, 8> &cells, const QString &pageTitle, const QString &extension)
{
    QStringList lines;
    // The generator name in this line is kMarker, without which readPage refuses the page.
    lines << QStringLiteral("<head> <META NAME=\"Description\" CONTENT=\"ヴェルダロ対応のHTMLページ\"><meta "
                            "http-equiv=\"Content-Type\" content=\"text/html;charset=Shift_JIS\"> <meta "
                            "name=\"GENERATOR\" content=\"verdalo2\"><title>") +
                 pageTitle
          << QStringLiteral("</title></head> <BODY>")
          << QStringLiteral("<TABLE style=\"BORDER-COLLAPSE: collapse\" cellSpacing=4 cellPadding=4 border=0 "
                            "width=\"600\">");
    // Each pass writes one table row of four lines, with slots 2k and 2k + 1. Three lines before,
    // 16 here and two after make the 21 of kLineCount.
    for (int k = 0; k < 4; ++k) {
        lines << QStringLiteral(" <TR> <TD height=190> <P align=center>")
              << cellText(2 * k, cells[size_t(2 * k)], extension) + QStringLiteral("</P>　</TD>")
              << QStringLiteral(" <TD width=300 height=190><P align=center>")
              << cellText(2 * k + 1, cells[size_t(2 * k + 1)], extension) +
                     QStringLiteral("</P>　</TD></TR>");
    }
    lines << QStringLiteral("</TABLE>") << QStringLiteral("</BODY></html>");
    return lines;
}

QString composeTitle(const QString &name, const QString &title)
{
    return QStringLiteral("「") + title + QStringLiteral("」　　　　　　　") + name;
}

Lines splitLines(const QString &text)
{
    Lines page;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        // CR LF counts as one break, while a lone CR or LF is a break of its own; LF followed by
        // CR is therefore two.
        const bool pair =
            c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n');
        page.lines << text.mid(start, i - start);
        page.breaks << (pair ? kCrLf : QString(c));
        if (pair)
            ++i;
        start = i + 1;
    }
    // Text that ends in a break gets no extra empty line, and empty text gives no lines. Both
    // lists keep the same length, which cellContent relies on.
    if (start < text.size()) {
        page.lines << text.mid(start);
        page.breaks << QString();
    }
    return page;
}

std::optional<Lines> splitEncodedLines(const QByteArray &bytes,
                                       const std::function<QString(const QByteArray &)> &decode)
{
    Lines page;
    bool referenced = false; // a decoded line holds a break (from a character reference)
    const auto add = [&](qsizetype from, qsizetype to, const QString &brk) {
        const char *start = bytes.constData() + from;
        const qsizetype length = to - from;
        // Plain ASCII without character references reads the same in code page 932.
        const bool plain =
            std::all_of(start, start + length, [](char c) { return quint8(c) < 0x80 && c != '&'; });
        // The array given to `decode` borrows the page's bytes and has no terminating zero, so
        // `decode` must go by its size.
        QString text =
            plain ? QString::fromLatin1(start, length) : decode(QByteArray::fromRawData(start, length));
        if (!plain && (text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'))))
            referenced = true;
        page.lines << std::move(text);
        page.breaks << brk;
        return page.lines.size() <= kMaxPageLines;
    };
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        if (c != '\r' && c != '\n')
            continue;
        const bool pair = c == '\r' && i + 1 < bytes.size() && bytes.at(i + 1) == '\n';
        if (!add(start, i, pair ? kCrLf : QString(QLatin1Char(c))))
            return std::nullopt;
        if (pair)
            ++i;
        start = i + 1;
        // The lines gathered so far are discarded below, so going on would be wasted work.
        if (referenced)
            break;
    }
    if (!referenced && start < bytes.size() && !add(start, bytes.size(), QString()))
        return std::nullopt;
    if (referenced) { // rare: the breaks come from the decoded text as a whole
        // The line limit is checked again because the decoded breaks can add lines that the byte
        // count did not show.
        page = splitLines(decode(bytes));
        if (page.lines.size() > kMaxPageLines)
            return std::nullopt;
    }
    return page;
}

Found findLine(const QStringList &lines, const QString &text)
{
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (const qsizetype at = lines.at(i).indexOf(text); at >= 0)
            return {int(i + 1), int(at + 1)};
    return {};
}

QString cellContent(const Lines &page, int n)
{
    const QString start = startMarker(n);
    const QString end = endMarker(n);
    const Found found = findLine(page.lines, start);
    if (found.line == 0)
        return {};
    qsizetype index = found.line - 1;
    const QString &line = page.lines.at(index);
    // For slot 3 the markers take 8 and 4 characters, so a line under 12 gives nothing, even if
    // the end marker stands on a later line. Lines from cellText pass, as their paragraph tag
    // precedes the start marker.
    if (line.size() < start.size() + end.size())
        return {};
    // With 14 characters before the marker of slot 3, the position is 15 and the content starts at
    // index 15 - 1 + 8 = 22.
    const qsizetype from = found.position - 1 + start.size();
    if (const qsizetype e = line.indexOf(end, from); e >= 0)
        return line.mid(from, e - from);

    // The cell's text held lone line breaks: read on up to the end marker.
    QString content = line.mid(from);
    for (;;) {
        // The break that ended this line belongs to the cell's text, so it goes in before the next
        // line.
        content += page.breaks.at(index);
        // Running out of lines means there is no end marker, and the text gathered so far is
        // dropped.
        if (++index >= page.lines.size())
            return {};
        const QString &next = page.lines.at(index);
        if (const qsizetype e = next.indexOf(end); e >= 0)
            return content + next.left(e);
        content += next;
    }
}

} // namespace boardpage
