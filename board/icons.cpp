/*
 * Paints the button pictures with QPainter on a transparent 64 by 64 pixmap and returns them as
 * icons. boardIcon picks the drawing by name and calls the helpers for shapes that several icons
 * share: the film strip, the arrow and the printed page. Coordinates are absolute within the
 * 64-pixel square, so a change of the size means changing the shapes too.
 */
#include "icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

constexpr int kSize = 64;

// Cells are numbered like the board's slots, row by row in two columns, and those listed in
// `large` are painted blue, the rest grey. With `small` the eight cells shrink and leave the right
// and lower part of the sheet blank.
void drawPage(QPainter &p, const QList<int> &large, bool small)
{
    // A sheet of paper with the slots that the layout prints filled in.
    p.setPen(QPen(QColor(60, 60, 60), 3));
    p.setBrush(Qt::white);
    p.drawRect(12, 4, 40, 56);
    const int cellW = small ? 12 : 16;
    const int cellH = small ? 9 : 11;
    for (int n = 0; n < 8; ++n) {
        const int x = 16 + (n % 2) * (cellW + 4);
        // Cell 7 of the normal layout starts at x 36, y 47 and ends at 52, 58, just inside the
        // sheet's bottom edge at 60; the small one ends at 44, 50.
        const int y = 8 + (n / 2) * (cellH + 2);
        p.setPen(Qt::NoPen);
        p.setBrush(large.contains(n) ? QColor(40, 90, 200) : QColor(200, 200, 200));
        p.drawRect(x, y, cellW, cellH);
    }
}

void drawArrow(QPainter &p, bool forward)
{
    QPainterPath path;
    if (forward) {
        path.moveTo(18, 12);
        path.lineTo(46, 32);
        path.lineTo(18, 52);
    } else {
        path.moveTo(46, 12);
        path.lineTo(18, 32);
        path.lineTo(46, 52);
    }
    p.setPen(QPen(QColor(30, 60, 160), 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The path is an open angle of two strokes; a brush would fill it into a triangle.
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

void drawFilm(QPainter &p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(50, 50, 50));
    p.drawRoundedRect(8, 14, 48, 36, 4, 4);
    p.setBrush(Qt::white);
    // Five holes at x 12 to 48 fit the 48-pixel strip, once along its upper and once along its
    // lower edge.
    for (int i = 0; i < 5; ++i) {
        p.drawRect(12 + i * 9, 17, 5, 4);
        p.drawRect(12 + i * 9, 43, 5, 4);
    }
    p.setBrush(QColor(120, 180, 255));
    p.drawRect(14, 24, 36, 16);
}

} // namespace

// An unknown name matches no branch and gives a fully transparent icon, not a null one.
QIcon boardIcon(const QString &name)
{
    QPixmap pixmap(kSize, kSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);

    if (name == QLatin1String("openMovie")) {
        drawFilm(p);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 160, 0));
        p.drawPolygon(QPolygon({QPoint(26, 26), QPoint(40, 32), QPoint(26, 38)}));
    } else if (name == QLatin1String("closeMovie")) {
        drawFilm(p);
        p.setPen(QPen(QColor(210, 0, 0), 7, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(20, 20, 44, 44);
        p.drawLine(44, 20, 20, 44);
    } else if (name == QLatin1String("capture")) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(60, 60, 60));
        p.drawRoundedRect(6, 18, 52, 36, 6, 6);
        p.drawRect(22, 12, 20, 8);
        p.setBrush(QColor(150, 200, 255));
        p.drawEllipse(QPoint(32, 36), 12, 12);
    } else if (name == QLatin1String("start")) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 150, 0));
        p.drawPolygon(QPolygon({QPoint(18, 10), QPoint(52, 32), QPoint(18, 54)}));
    } else if (name == QLatin1String("stop")) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(60, 60, 60));
        p.drawRect(16, 16, 32, 32);
    } else if (name == QLatin1String("previous")) {
        drawArrow(p, false);
    } else if (name == QLatin1String("next")) {
        drawArrow(p, true);
    } else if (name == QLatin1String("erase") || name == QLatin1String("clearAll")) {
        // With the origin at the centre, the eraser turns about the middle of the icon; its two
        // parts together span -24 to 24.
        p.translate(32, 32);
        p.rotate(-35);
        p.setPen(QPen(QColor(80, 80, 80), 2));
        p.setBrush(QColor(255, 150, 170));
        p.drawRoundedRect(-24, -12, 30, 24, 3, 3);
        p.setBrush(QColor(90, 140, 230));
        p.drawRoundedRect(6, -12, 18, 24, 3, 3);
    } else if (name == QLatin1String("paste")) {
        p.setPen(QPen(QColor(90, 60, 20), 3));
        p.setBrush(QColor(210, 160, 90));
        p.drawRoundedRect(12, 10, 40, 48, 4, 4);
        p.setBrush(Qt::white);
        p.drawRect(18, 18, 28, 34);
        p.setBrush(QColor(120, 120, 120));
        p.drawRoundedRect(24, 6, 16, 10, 2, 2);
    } else if (name == QLatin1String("ruleRows") || name == QLatin1String("ruleRight")) {
        p.setPen(QPen(QColor(60, 60, 60), 3));
        p.setBrush(Qt::white);
        p.drawRect(10, 8, 44, 48);
        p.setPen(QPen(QColor(40, 90, 200), 3));
        // Both variants rule at y 18, 28, 38 and 48; they differ only in where the lines start, at
        // the left edge or from the middle.
        if (name == QLatin1String("ruleRows"))
            for (int y = 18; y < 56; y += 10)
                p.drawLine(14, y, 50, y);
        else
            for (int y = 18; y < 56; y += 10)
                p.drawLine(34, y, 50, y);
    } else if (name == QLatin1String("print1")) {
        drawPage(p, {0}, false);
    } else if (name == QLatin1String("print2")) {
        // Cells 0 and 2 are the upper two of the left column.
        drawPage(p, {0, 2}, false);
    } else if (name == QLatin1String("print4")) {
        drawPage(p, {0, 1, 2, 3}, false);
    } else if (name == QLatin1String("print8")) {
        drawPage(p, {0, 1, 2, 3, 4, 5, 6, 7}, false);
    } else if (name == QLatin1String("print8small")) {
        drawPage(p, {0, 1, 2, 3, 4, 5, 6, 7}, true);
    }
    // The painter must let go of the pixmap before the icon takes it.
    p.end();
    return QIcon(pixmap);
}
