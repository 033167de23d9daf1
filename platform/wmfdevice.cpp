/*
 * Draws a Windows metafile onto an image while libwmf plays it. install() puts the callbacks below
 * into libwmf's function table and attach() ties one WmfDevice to the api, so both belong before
 * playing. A drawing callback finds its device and asks ready() first; the first such call fixes
 * the transform from metafile to picture coordinates that later drawing relies on. Shapes then go
 * through fillAndStroke(), which takes pen and brush from the device context. Bitmaps stay owned
 * by the device while libwmf holds plain pointers to them, and the status callback stops a
 * metafile that plays for too long.
 */
#include "wmfdevice.h"

#include "platform/picturefile.h"
#include "platform/textfile.h"

#include <QFontMetricsF>
#include <QPainterPath>
#include <QtMath>

#include <libwmf/defs.h>
#include <libwmf/macro.h>

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

// Embedded bitmaps get the same bounds as picture files, and at most this many pixels
// per byte of record (run-length encoding cannot do better than about 255).
constexpr qint64 kMaxPixelsPerByte = 256;
// Size of the file header that readBitmap() puts in front of a record's bitmap: 2 bytes of "BM"
// and three values of 4 bytes.
constexpr int kBitmapFileHeader = 14;
constexpr int kDefaultCharset = 1;
constexpr int kShiftJisCharset = 128;

QColor colour(const wmfRGB &c)
{
    return QColor(c.r, c.g, c.b);
}

// Reads four bytes, lowest first; the caller checks that they exist. The bytes are widened before
// shifting because a top byte of 128 or more, shifted by 24, would not fit a signed int.
quint32 le32(const unsigned char *p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint16 le16(const unsigned char *p)
{
    return quint16(p[0] | p[1] << 8);
}

// First bytes of double-byte characters. The gap between the two ranges, 0xA0 to 0xDF, holds the
// half-width katakana, which are single bytes and must not wait for a second one.
bool isShiftJisLead(unsigned char c)
{
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// Text bytes in the font's character set; Japanese and "default" fonts are code page 932,
// the code page of the systems that wrote the metafiles this program meets.
bool isJapanese(const wmfFont *font)
{
    return font && (font->lfCharSet == kShiftJisCharset || font->lfCharSet == kDefaultCharset);
}

QString decodeText(const wmfFont *font, const QByteArray &bytes)
{
    return isJapanese(font) ? cp932::decode(bytes) : QString::fromLatin1(bytes);
}

// A font 100 pixels high; text is drawn with it and scaled to the metafile's size.
constexpr double kFontPixels = 100.0;

// Both stringWidth() and drawText() use this font, so the widths by which libwmf aligns text agree
// with what is drawn. A null font gives Qt's default family at the same size.
QFont qtFont(const wmfFont *font)
{
    QFont f;
    if (font && font->lfFaceName && *font->lfFaceName)
        f.setFamily(decodeText(font, QByteArray(font->lfFaceName)));
    f.setPixelSize(int(kFontPixels));
    if (font) {
        // A weight of 0 means "don't care" and becomes normal, 400. Others are held to 100 to 900,
        // so 1000 becomes 900.
        const int weight = font->lfWeight == 0 ? 400 : std::clamp(int(font->lfWeight), 100, 900);
        f.setWeight(QFont::Weight(weight));
        f.setItalic(font->lfItalic != 0);
        f.setUnderline(font->lfUnderline != 0);
        f.setStrikeOut(font->lfStrikeOut != 0);
    }
    return f;
}

float stringWidth(wmfAPI *, wmfFont *font, char *str)
{
    // Width at a font size of 1, which the player uses to align text.
    const QFontMetricsF metrics(qtFont(font));
    return float(metrics.horizontalAdvance(decodeText(font, QByteArray(str))) / kFontPixels);
}

void mapFont(wmfAPI *, wmfFont *font)
{
    font->user_data = nullptr; // fonts are chosen when text is drawn
}

// --- callbacks ---------------------------------------------------------------------

void deviceBegin(wmfAPI *api)
{
    WmfDevice::of(api).begin();
}

void drawPixel(wmfAPI *api, wmfDrawPixel_t *p)
{
    WmfDevice &d = WmfDevice::of(api);
    if (d.ready(p->dc))
        d.painter().fillRect(QRectF(p->pt.x, p->pt.y, p->pixel_width, p->pixel_height), colour(p->color));
}

// The corners may arrive in either order, since an axis of the metafile can run backwards;
// normalized() makes width and height non-negative.
QRectF box(const wmfD_Coord &tl, const wmfD_Coord &br)
{
    return QRectF(QPointF(tl.x, tl.y), QPointF(br.x, br.y)).normalized();
}

// Angle (degrees, counter-clockwise on screen) of the point where the line from the
// centre through `p` meets the ellipse, as QPainterPath::arcTo counts it.
double arcAngle(const wmfD_Coord &p, double rx, double ry)
{
    // A flat ellipse has no angles to tell apart, and dividing by its radius would fail. With rx
    // 100 and ry 50, the point (100, -50) gives atan2(1, 1), 45 degrees; y is negated because it
    // grows downwards on screen.
    if (rx <= 0 || ry <= 0)
        return 0;
    return qRadiansToDegrees(std::atan2(-p.y / ry, p.x / rx));
}

// Shared by the three arc records: kind 0 is an open arc, 1 a pie closed through the centre, 2 a
// chord closed by a straight line. An open arc is stroked but not filled.
void drawArcs(wmfAPI *api, wmfDrawArc_t *a, int kind)
{
    WmfDevice &d = WmfDevice::of(api);
    if (!d.ready(a->dc))
        return;
    const QRectF r = box(a->TL, a->BR);
    const double start = arcAngle(a->start, r.width() / 2, r.height() / 2);
    double sweep = arcAngle(a->end, r.width() / 2, r.height() / 2) - start;
    // A start at 90 degrees (top) and an end at 0 (right) give -90, which becomes 270: from the
    // top by way of the left and the bottom to the right.
    while (sweep <= 0) // arcs run counter-clockwise; equal ends make a whole ellipse
        sweep += 360;
    QPainterPath path;
    if (kind == 1)
        path.moveTo(r.center());
    else
        path.arcMoveTo(r, start);
    // arcTo() first draws a line from the current point to the arc's start. For a pie that is the
    // edge from the centre; for the others the path is already there and no line appears.
    path.arcTo(r, start, sweep);
    if (kind != 0)
        path.closeSubpath();
    d.fillAndStroke(a->dc, path, kind != 0);
}

void drawArc(wmfAPI *api, wmfDrawArc_t *a)
{
    drawArcs(api, a, 0);
}

void drawPie(wmfAPI *api, wmfDrawArc_t *a)
{
    drawArcs(api, a, 1);
}

void drawChord(wmfAPI *api, wmfDrawArc_t *a)
{
    drawArcs(api, a, 2);
}

void drawEllipse(wmfAPI *api, wmfDrawArc_t *a)
{
    WmfDevice &d = WmfDevice::of(api);
    if (!d.ready(a->dc))
        return;
    QPainterPath path;
    path.addEllipse(box(a->TL, a->BR));
    d.fillAndStroke(a->dc, path);
}

void drawLine(wmfAPI *api, wmfDrawLine_t *l)
{
    WmfDevice &d = WmfDevice::of(api);
    if (!d.ready(l->dc))
        return;
    QPainterPath path(QPointF(l->from.x, l->from.y));
    path.lineTo(l->to.x, l->to.y);
    d.fillAndStroke(l->dc, path, false);
}

QPolygonF polygon(const wmfD_Coord *pt, unsigned count)
{
    QPolygonF poly;
    poly.reserve(count);
    for (unsigned i = 0; i < count; ++i)
        poly << QPointF(pt[i].x, pt[i].y);
    return poly;
}

// The points stay an open line: the path is not closed, and passing false keeps the brush from
// filling it.
void polyLine(wmfAPI *api, wmfPolyLine_t *p)
{
    WmfDevice &d = WmfDevice::of(api);
    if (!d.ready(p->dc) || p->count < 2)
        return;
    QPainterPath path;
    path.addPolygon(polygon(p->pt, p->count));
    d.fillAndStroke(p->dc, path, false);
}

void drawPolygon(wmfAPI *api, wmfPolyLine_t *p)
{
    WmfDevice &d = WmfDevice::of(api);
    if (!d.ready(p->dc) || p->count < 2)
        return;
    QPainterPath path;
    path.addPolygon(polygon(p->pt, p->count));
    path.closeSubpath();
    d.fillAndStroke(p->dc, path);
}

// The parts go into one path, so that where they overlap the fill mode decides between a hole and
// a filled area. Filling them one by one would lose the holes. Missing parts and those of fewer
// than two points are skipped.
void drawPolyPolygon(wmfAPI *api, wmfPolyPoly_t *p)
{
    WmfDevice &d = WmfDevice::of(api);
    if (!d.ready(p->dc))
        return;
    QPainterPath path;
    for (unsigned i = 0; i < p->npoly; ++i) {
        if (!p->pt[i] || p->count[i] < 2)
            continue;
        path.addPolygon(polygon(p->pt[i], p->count[i]));
        path.closeSubpath();
    }
    d.fillAndStroke(p->dc, path);
}

void drawRectangle(wmfAPI *api, wmfDrawRectangle_t *r)
{
    WmfDevice &d = WmfDevice::of(api);
    if (!d.ready(r->dc))
        return;
    QPainterPath path;
    // The record gives the full width and height of the corner ellipse, Qt wants radii: a corner
    // 20 wide gets a radius of 10. If either is zero the corners are square.
    if (r->width > 0 && r->height > 0)
        path.addRoundedRect(box(r->TL, r->BR), r->width / 2, r->height / 2);
    else
        path.addRect(box(r->TL, r->BR));
    d.fillAndStroke(r->dc, path);
}

// Fills a rectangle by its ternary raster operation, without a source bitmap. The inverting cases
// change the composition mode between save() and restore(), as it would otherwise apply to
// whatever is drawn next.
void ropDraw(wmfAPI *api, wmfROP_Draw_t *r)
{
    WmfDevice &d = WmfDevice::of(api);
    if (!d.ready(r->dc))
        return;
    QPainter &p = d.painter();
    const QRectF area = box(r->TL, r->BR);
    switch (r->ROP) {
    case 0x00FF0062: p.fillRect(area, Qt::white); break; // WHITENESS
    case 0x00000042: p.fillRect(area, Qt::black); break; // BLACKNESS
    case 0x00AA0029: break;                              // the destination itself
    case 0x00550009:                                     // DSTINVERT
        p.save();
        p.setCompositionMode(QPainter::RasterOp_NotDestination);
        p.fillRect(area, Qt::black);
        p.restore();
        break;
    case 0x005A0049: // PATINVERT
        p.save();
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        p.fillRect(area, d.brush(r->dc));
        p.restore();
        break;
    default: p.fillRect(area, d.brush(r->dc)); break; // PATCOPY and the rest
    }
}

// Clearing the pointer first marks the bitmap as unreadable: if readBitmap() refuses the data,
// bmpDraw() skips it and a pattern brush falls back to its plain colour.
void bmpRead(wmfAPI *api, wmfBMP_Read_t *r)
{
    r->bmp.data = nullptr;
    if (QImage *image = WmfDevice::of(api).readBitmap(r->buffer, r->length)) {
        r->bmp.width = quint16(image->width());
        r->bmp.height = quint16(image->height());
        r->bmp.data = image;
    }
}

void bmpFree(wmfAPI *api, wmfBMP *bmp)
{
    WmfDevice::of(api).freeBitmap(bmp->data);
    bmp->data = nullptr;
}

// Draws the cropped part of a bitmap that bmpRead() made. In an image 100 rows high, a crop of 30
// rows at y 10 begins at row 100 - 10 - 30 = 60 from the top.
void bmpDraw(wmfAPI *api, wmfBMP_Draw_t *b)
{
    WmfDevice &d = WmfDevice::of(api);
    const auto *image = static_cast<const QImage *>(b->bmp.data);
    if (!image || !d.ready(b->dc))
        return;
    // Source rows count from the bottom, as in a device-independent bitmap.
    const QRect source(b->crop.x, image->height() - b->crop.y - b->crop.h, b->crop.w, b->crop.h);
    const QRectF target(b->pt.x, b->pt.y, b->crop.w * b->pixel_width, b->crop.h * b->pixel_height);
    QPainter &p = d.painter();
    p.save();
    // Masked pictures are commonly drawn as two bitmaps, one with AND and one with OR or XOR, so
    // these modes keep the surroundings visible. Other codes are painted as a plain copy.
    switch (b->type) {
    case 0x008800C6: p.setCompositionMode(QPainter::RasterOp_SourceAndDestination); break; // SRCAND
    case 0x00EE0086: p.setCompositionMode(QPainter::RasterOp_SourceOrDestination); break;  // SRCPAINT
    case 0x00660046: p.setCompositionMode(QPainter::RasterOp_SourceXorDestination); break; // SRCINVERT
    default: break;
    }
    p.drawImage(target, *image, source);
    p.restore();
}

void drawTextCallback(wmfAPI *api, wmfDrawText_t *t)
{
    WmfDevice &d = WmfDevice::of(api);
    if (d.ready(t->dc))
        d.drawText(t);
}

QPainterPath rectangles(const wmfPolyRectangle_t *r)
{
    QPainterPath path;
    for (unsigned i = 0; i < r->count; ++i)
        path.addRect(box(r->TL[i], r->BR[i]));
    return path;
}

void regionFrame(wmfAPI *api, wmfPolyRectangle_t *r)
{
    WmfDevice &d = WmfDevice::of(api);
    if (!d.ready(r->dc))
        return;
    // Two nested rectangles in one path leave only the ring between them, because a new
    // QPainterPath fills by the odd-even rule. A path for each rectangle keeps neighbours from
    // cancelling each other where they overlap.
    for (unsigned i = 0; i < r->count; ++i) {
        const QRectF outer = box(r->TL[i], r->BR[i]);
        QPainterPath frame;
        frame.addRect(outer);
        frame.addRect(outer.adjusted(r->width, r->height, -r->width, -r->height));
        d.painter().fillPath(frame, d.brush(r->dc));
    }
}

void regionPaint(wmfAPI *api, wmfPolyRectangle_t *r)
{
    WmfDevice &d = WmfDevice::of(api);
    if (d.ready(r->dc))
        d.painter().fillPath(rectangles(r), d.brush(r->dc));
}

// Replaces the clip of earlier records; an empty list lifts it. ready() has to come first, as the
// rectangles are mapped by the transform in force when the clip is set.
void regionClip(wmfAPI *api, wmfPolyRectangle_t *r)
{
    WmfDevice &d = WmfDevice::of(api);
    if (!d.ready(r->dc))
        return;
    if (r->count == 0)
        d.painter().setClipping(false);
    else
        d.painter().setClipPath(rectangles(r));
}

// libwmf calls this while it plays; a nonzero answer makes it give up. The context is the device
// that attach() passed.
int status(void *context, float)
{
    return static_cast<WmfDevice *>(context)->overTime() ? 1 : 0;
}

} // namespace

// The time limit counts from here, not from the first record, so whatever happens between
// construction and playing uses it up too.
WmfDevice::WmfDevice(QImage &target, double timeLimitSeconds)
    : m_target(target), m_timeLimit(timeLimitSeconds)
{
    m_clock.start();
}

// The painter has to end before the image it paints on can go away; after an earlier finish() this
// does nothing.
WmfDevice::~WmfDevice()
{
    finish();
}

// Sets up the api without a particular device, which attach() adds. The font block comes from the
// api's own allocator and is released with the api, so nothing here frees it.
void WmfDevice::install(wmfAPI *api)
{
    auto *fr = static_cast<wmfFunctionReference *>(api->function_reference);
    fr->device_begin = deviceBegin;
    fr->draw_pixel = drawPixel;
    fr->draw_pie = drawPie;
    fr->draw_chord = drawChord;
    fr->draw_arc = drawArc;
    fr->draw_ellipse = drawEllipse;
    fr->draw_line = drawLine;
    fr->poly_line = polyLine;
    fr->draw_polygon = drawPolygon;
    fr->draw_polypolygon = drawPolyPolygon;
    fr->draw_rectangle = drawRectangle;
    fr->rop_draw = ropDraw;
    fr->bmp_draw = bmpDraw;
    fr->bmp_read = bmpRead;
    fr->bmp_free = bmpFree;
    fr->draw_text = drawTextCallback;
    fr->region_frame = regionFrame;
    fr->region_paint = regionPaint;
    fr->region_clip = regionClip;
    // The lite interface leaves font handling to the device layer.
    auto *fonts = static_cast<wmfFontData *>(wmf_malloc(api, sizeof(wmfFontData)));
    if (!fonts)
        return; // wmf_malloc has set the error state
    fonts->map = mapFont;
    fonts->stringwidth = stringWidth;
    fonts->user_data = nullptr;
    api->font_data = fonts;
}

void WmfDevice::attach(wmfAPI *api)
{
    api->device_data = this;
    wmf_status_function(api, this, status);
}

// Does nothing while the painter is active, so that a repeated device_begin, or the call from
// ready(), does not wipe what has been drawn.
void WmfDevice::begin()
{
    if (m_painter.isActive())
        return;
    m_target.fill(Qt::white);
    m_painter.begin(&m_target);
    m_painter.setRenderHint(QPainter::Antialiasing);
    m_painter.setRenderHint(QPainter::TextAntialiasing);
    m_painter.setRenderHint(QPainter::SmoothPixmapTransform);
}

void WmfDevice::finish()
{
    if (m_painter.isActive())
        m_painter.end();
}

// Once the limit has passed the answer stays true, so m_timedOut still tells afterwards why
// playing stopped. A limit of 2.5 seconds is 2500 ms.
bool WmfDevice::overTime()
{
    if (m_clock.elapsed() > qint64(m_timeLimit * 1000))
        m_timedOut = true;
    return m_timedOut;
}

// Places the picture at the first drawing record, because the window's origin and extent are known
// only after the records that set them. Later calls just repeat the outcome: window changes after
// that do not move the frame, and a picture without a usable frame draws nothing.
bool WmfDevice::ready(const wmfDC *dc)
{
    if (m_placed)
        return m_drawable && m_painter.isActive();
    m_placed = true;
    begin();
    // libwmf's device point of a logical point is (logical - window origin) × pixel size.
    QRectF frame;
    if (m_frame.logical && m_frame.isWindow && dc->Window.width != 0 && dc->Window.height != 0) {
        frame = QRectF(QPointF(0, 0),
                       QPointF(dc->Window.width * dc->pixel_width, dc->Window.height * dc->pixel_height));
    } else if (m_frame.logical && !m_frame.isWindow) {
        // Here the frame is given in logical units, so its corners take the same path as libwmf's
        // points: a left edge of 100, with the window origin at 20 and a pixel width of 0.5, lies
        // at 40.
        const QRectF &l = *m_frame.logical;
        const auto device = [dc](QPointF p) {
            return QPointF((p.x() - dc->Window.Ox) * dc->pixel_width,
                           (p.y() - dc->Window.Oy) * dc->pixel_height);
        };
        frame = QRectF(device(l.topLeft()), device(l.bottomRight()));
    }
    frame = frame.normalized();
    // Without a usable frame, the extent in m_frame.scanned stands in. If that is empty or not
    // finite too, nothing is drawn, since the scales below divide by its size.
    if (!frame.isValid() || frame.isEmpty())
        frame = m_frame.scanned.normalized();
    if (!frame.isValid() || frame.isEmpty() || !std::isfinite(frame.width()) ||
        !std::isfinite(frame.height())) {
        m_drawable = false;
        return false;
    }
    // The frame fills the target, each axis with its own scale. For a frame from 100 to 300 and a
    // target 400 wide, sx is 2 and x = 150 lands at (150 - 100) × 2 = 100. The translation stands
    // first because Qt applies the left factor first.
    const double sx = m_target.width() / frame.width();
    const double sy = m_target.height() / frame.height();
    m_scale = std::min(sx, sy);
    m_painter.setWorldTransform(QTransform::fromTranslate(-frame.left(), -frame.top()) *
                                QTransform::fromScale(sx, sy));
    return m_painter.isActive();
}

QPen WmfDevice::pen(const wmfDC *dc) const
{
    const wmfPen *p = dc->pen;
    if (!p || WMF_PEN_STYLE(p) == PS_NULL)
        return Qt::NoPen;
    QPen pen(colour(p->lopnColor));
    // m_scale is the smaller of the two scales: a pen 10 wide at a scale of 0.05 would be half a
    // pixel, so it becomes cosmetic, which the transform does not widen.
    const double width = std::max(p->width, p->height);
    if (width * m_scale < 1.0) { // thin pens draw one picture pixel wide, as on screen
        pen.setWidth(1);
        pen.setCosmetic(true);
    } else {
        pen.setWidthF(width);
    }
    switch (WMF_PEN_STYLE(p)) {
    case PS_DASH: pen.setStyle(Qt::DashLine); break;
    case PS_DOT: pen.setStyle(Qt::DotLine); break;
    case PS_DASHDOT: pen.setStyle(Qt::DashDotLine); break;
    case PS_DASHDOTDOT: pen.setStyle(Qt::DashDotDotLine); break;
    default: pen.setStyle(Qt::SolidLine); break;
    }
    switch (WMF_PEN_ENDCAP(p)) {
    case PS_ENDCAP_SQUARE: pen.setCapStyle(Qt::SquareCap); break;
    case PS_ENDCAP_FLAT: pen.setCapStyle(Qt::FlatCap); break;
    default: pen.setCapStyle(Qt::RoundCap); break;
    }
    switch (WMF_PEN_JOIN(p)) {
    case PS_JOIN_BEVEL: pen.setJoinStyle(Qt::BevelJoin); break;
    case PS_JOIN_MITER: pen.setJoinStyle(Qt::MiterJoin); break;
    default: pen.setJoinStyle(Qt::RoundJoin); break;
    }
    return pen;
}

// A hatch number outside the table gives a solid fill, and a pattern whose bitmap could not be
// read gives the brush's colour.
QBrush WmfDevice::brush(const wmfDC *dc) const
{
    const wmfBrush *b = dc->brush;
    if (!b)
        return Qt::NoBrush;
    switch (b->lbStyle) {
    case BS_NULL: return Qt::NoBrush;
    case BS_HATCHED: {
        static const Qt::BrushStyle hatches[] = {Qt::HorPattern,   Qt::VerPattern,   Qt::FDiagPattern,
                                                 Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
        return QBrush(colour(b->lbColor), b->lbHatch < 6 ? hatches[b->lbHatch] : Qt::SolidPattern);
    }
    case BS_PATTERN:
    case BS_DIBPATTERN:
        if (const auto *image = static_cast<const QImage *>(b->bmp.data))
            return QBrush(*image);
        return QBrush(colour(b->lbColor));
    default: return QBrush(colour(b->lbColor));
    }
}

// Paints back to front: background behind a hatch, the brush, then the outline, which would be
// half covered if it came before the fill. The shape is copied because the fill rule is set on the
// path itself.
void WmfDevice::fillAndStroke(const wmfDC *dc, const QPainterPath &shape, bool fill)
{
    QPainterPath path = shape;
    path.setFillRule(dc->polyfillmode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
    if (fill) {
        const QBrush b = brush(dc);
        if (b.style() != Qt::NoBrush && b.style() != Qt::SolidPattern && b.style() != Qt::TexturePattern &&
            dc->bgmode == OPAQUE)
            m_painter.fillPath(path, colour(dc->bgcolor)); // hatch gaps show the background colour
        if (b.style() != Qt::NoBrush)
            m_painter.fillPath(path, b);
    }
    const QPen p = pen(dc);
    if (p.style() != Qt::NoPen)
        m_painter.strokePath(path, p);
}

// Turns a bitmap without file header into a QImage by building a BMP file in memory for Qt's
// reader. Sizes are checked before anything is decoded. Returns null for refused data; otherwise
// the device owns the image until freeBitmap() or its own end.
QImage *WmfDevice::readBitmap(const unsigned char *dib, long length)
{
    if (!dib || length < 16)
        return nullptr;
    const quint32 headerSize = le32(dib);
    if (headerSize != 12 && (headerSize < 40 || headerSize > 124) && headerSize > quint32(length))
        return nullptr;
    qint64 width = 0;
    qint64 height = 0;
    int bits = 0;
    quint32 compression = 0;
    quint32 used = 0;
    int entryBytes = 4;
    // The old 12-byte header has 16-bit sizes and palette entries of 3 bytes instead of 4.
    if (headerSize == 12) {
        width = le16(dib + 4);
        height = le16(dib + 6);
        bits = le16(dib + 10);
        entryBytes = 3;
    } else {
        if (length < 40 || headerSize > quint32(length))
            return nullptr;
        width = qint32(le32(dib + 4));
        // A negative height marks rows stored from the top down. It is widened before abs(), since
        // the lowest 32-bit value has no positive counterpart in 32 bits.
        height = std::abs(qint64(qint32(le32(dib + 8))));
        bits = le16(dib + 14);
        compression = le32(dib + 16);
        used = le32(dib + 32);
    }
    const qint64 pixels = width * height;
    if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide ||
        pixels > kMaxPicturePixels || pixels > qint64(length) * kMaxPixelsPerByte)
        return nullptr;
    // Up to 8 bits a pixel, a count of 0 means a full palette: 4 bits give 16 entries. Deeper
    // bitmaps have one only if the header says so.
    qint64 palette = bits <= 8 ? (used ? used : (qint64(1) << bits)) : used;
    if (palette > 256)
        return nullptr;
    // Where the pixels start, counted from the start of the file being built: a 40-byte header
    // with 16 entries gives 14 + 40 + 64 = 118.
    qint64 offset = kBitmapFileHeader + headerSize + palette * entryBytes;
    if (headerSize == 40 && (compression == 3 || compression == 6)) // BI_BITFIELDS masks follow
        offset += compression == 3 ? 12 : 16;
    // Rows are padded to whole 4 bytes: 5 pixels of 24 bits are 120 bits, so 16 bytes. Compressed
    // rows have no fixed length and are not checked here.
    if (compression == 0 && offset - kBitmapFileHeader + (width * bits + 31) / 32 * 4 * height > length)
        return nullptr; // pixel rows run past the record
    QByteArray file("BM");
    const quint32 fileSize = quint32(kBitmapFileHeader + length);
    for (quint32 v : {fileSize, quint32(0), quint32(offset)})
        file.append(reinterpret_cast<const char *>(&v), 4);
    file.append(reinterpret_cast<const char *>(dib), length);
    QImage image = QImage::fromData(file, "BMP");
    if (image.isNull())
        return nullptr;
    // The list holds pointers, so an image keeps its address, which libwmf stores, when the list
    // grows.
    m_bitmaps.push_back(std::make_unique<QImage>(std::move(image)));
    return m_bitmaps.back().get();
}

void WmfDevice::freeBitmap(void *data)
{
    std::erase_if(m_bitmaps, [data](const std::unique_ptr<QImage> &b) { return b.get() == data; });
}

void WmfDevice::drawText(const wmfDrawText_t *t)
{
    const wmfDC *dc = t->dc;
    const wmfFont *font = dc->font;
    QByteArray bytes(t->str);
    QPointF at(t->pt.x, t->pt.y);
    // Spaced text (ExtTextOut with character widths) arrives one byte at a time: a
    // double-byte character is put together again and drawn where its first byte goes.
    if (isJapanese(font) && bytes.size() == 1) {
        // A waiting first byte takes the next byte whatever its value, because second bytes can
        // fall into the range of first bytes. Thus 0x83 is held back undrawn, and 0x41 after it
        // completes the pair.
        if (m_leadByte) {
            bytes.prepend(*m_leadByte);
            at = m_leadAt;
            m_leadByte.reset();
        } else if (isShiftJisLead(quint8(bytes[0]))) {
            m_leadByte = bytes[0];
            m_leadAt = at;
            return;
        }
    } else {
        // Text of another kind ends the run, so a first byte still waiting is dropped and not
        // joined to unrelated text.
        m_leadByte.reset();
    }
    const QString text = decodeText(font, bytes);
    if (text.isEmpty() || t->font_height <= 0)
        return;
    const QFont f = qtFont(font);
    const QFontMetricsF metrics(f);
    double stretch = 1.0;
    if (font && font->lfHeight > 0 && font->lfWidth != font->lfHeight && metrics.averageCharWidth() > 0) {
        // A font's given width is its average character width.
        stretch = double(font->lfWidth) / font->lfHeight * kFontPixels / metrics.averageCharWidth();
        stretch *= t->font_ratio / (double(font->lfWidth) / font->lfHeight);
    } else {
        stretch = t->font_ratio;
    }
    stretch = std::clamp(stretch, 0.05, 20.0);
    const double size = t->font_height / kFontPixels;
    m_painter.save();
    // Rectangle and clip are in metafile coordinates, so they come before the painter moves to the
    // text. The clip narrows the one set by regionClip(), and restore() brings that back.
    if ((t->flags & ETO_OPAQUE) && (t->BR.x != t->TL.x || t->BR.y != t->TL.y))
        m_painter.fillRect(box(t->TL, t->BR), colour(dc->bgcolor));
    if ((t->flags & ETO_CLIPPED) && (t->BR.x != t->TL.x || t->BR.y != t->TL.y))
        m_painter.setClipRect(box(t->TL, t->BR), Qt::IntersectClip);
    m_painter.translate(at);
    // The angle is in tenths of a degree counter-clockwise, while Qt turns clockwise: 900 becomes
    // -90 and the text runs upwards. Scaling comes after turning, so that the stretch follows the
    // line of text.
    if (font && font->lfEscapement != 0)
        m_painter.rotate(-font->lfEscapement / 10.0);
    m_painter.scale(size * stretch, size);
    // From here one unit is a pixel of the 100-pixel font, with the baseline at 0; the box
    // therefore starts at minus the ascent.
    if (dc->bgmode == OPAQUE && !(t->flags & ETO_OPAQUE))
        m_painter.fillRect(QRectF(0, -metrics.ascent(), metrics.horizontalAdvance(text), metrics.height()),
                           colour(dc->bgcolor));
    m_painter.setFont(f);
    m_painter.setPen(colour(dc->textcolor));
    m_painter.drawText(QPointF(0, 0), text);
    m_painter.restore();
}

} // namespace platform
