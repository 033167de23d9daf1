#pragma once

// Reading PDF files back with poppler's tools: page count and size, page 1 rendered,
// where a colour shows on it, and its text.

#include "testutils.h"

#include <QImage>
#include <QRegularExpression>
#include <QSizeF>
#include <QTemporaryDir>

#include <vector>

namespace pdfcheck {

struct Info {
    int pages = 0; ///< 0 when pdfinfo cannot read the file
    QSizeF size;   ///< points
};

inline Info info(const QString &pdf)
{
    const testutils::ProgramRun run = testutils::runProgram(
        QStringLiteral("pdfinfo"), {pdf}, QProcessEnvironment::systemEnvironment(), {}, 60000);
    Info i;
    if (run.exitCode != 0)
        return i;
    const auto pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(run.out);
    if (pages.hasMatch())
        i.pages = pages.captured(1).toInt();
    const auto size =
        QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+) pts")).match(run.out);
    if (size.hasMatch())
        i.size = QSizeF(size.captured(1).toDouble(), size.captured(2).toDouble());
    return i;
}

/// Page 1 at `dpi`, 32-bit RGB (a null image when it cannot be rendered).
inline QImage page1(const QString &pdf, int dpi)
{
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("page"));
    const testutils::ProgramRun run =
        testutils::runProgram(QStringLiteral("pdftoppm"),
                              {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-f"),
                               QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
                               QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf, base},
                              QProcessEnvironment::systemEnvironment(), {}, 60000);
    if (run.exitCode != 0)
        return {};
    return QImage(base + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
}

/// Where a colour shows on a page: how many pixels, their centre and their bounding box.
struct Found {
    int pixels = 0;
    QPointF centre;
    QRect box;
};

inline Found find(const QImage &page, QColor colour, int tolerance = 48)
{
    Found f;
    double x = 0, y = 0;
    const QImage image = page.convertToFormat(QImage::Format_RGB32);
    for (int j = 0; j < image.height(); ++j) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(j));
        for (int i = 0; i < image.width(); ++i) {
            const QRgb p = line[i];
            if (std::abs(qRed(p) - colour.red()) <= tolerance &&
                std::abs(qGreen(p) - colour.green()) <= tolerance &&
                std::abs(qBlue(p) - colour.blue()) <= tolerance) {
                ++f.pixels;
                x += i;
                y += j;
                f.box |= QRect(i, j, 1, 1);
            }
        }
    }
    if (f.pixels)
        f.centre = QPointF(x / f.pixels, y / f.pixels);
    return f;
}

/// The text of page 1 as pdftotext extracts it.
inline QString text(const QString &pdf)
{
    return testutils::runProgram(QStringLiteral("pdftotext"),
                                 {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                  QStringLiteral("1"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf,
                                  QStringLiteral("-")},
                                 QProcessEnvironment::systemEnvironment(), {}, 60000)
        .out;
}

/// A word of page 1 as pdftotext places it: its text and its box in points, the box
/// spanning the font's whole line (ascent to descent) and the word's advance.
struct Word {
    QString text;
    QRectF box;
};

inline std::vector<Word> words(const QString &pdf)
{
    const QString html =
        testutils::runProgram(QStringLiteral("pdftotext"),
                              {QStringLiteral("-bbox"), QStringLiteral("-f"), QStringLiteral("1"),
                               QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-enc"),
                               QStringLiteral("UTF-8"), pdf, QStringLiteral("-")},
                              QProcessEnvironment::systemEnvironment(), {}, 60000)
            .out;
    static const QRegularExpression word(QStringLiteral(
        "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    std::vector<Word> found;
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QPointF topLeft(m.captured(1).toDouble(), m.captured(2).toDouble());
        const QPointF bottomRight(m.captured(3).toDouble(), m.captured(4).toDouble());
        found.push_back({m.captured(5), QRectF(topLeft, bottomRight)});
    }
    return found;
}

} // namespace pdfcheck
