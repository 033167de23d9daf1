/*
 * Turns the records of a Windows metafile, as libwmf plays them, into QPainter drawing. install
 * fills libwmf's function table with the callbacks here and attach stores the device in the API,
 * so both have to be done before playing starts, since the callbacks get back to their device
 * through WmfDevice::of. Each drawing callback first asks ready for its device context and draws
 * nothing when refused. Shapes become a QPainterPath for fillAndStroke, while raster operations,
 * bitmaps and regions go to the painter directly once afford accepts their area. Between records,
 * status lets the device end the playback.
 */
#include "wmfdevice.h"

#include <QPainterPath>
#include <QtMath>

#include <libwmf/defs.h>
#include <libwmf/macro.h>

#include <cmath>

// libwmf's device layer: each callback hands what the player reports to the WmfDevice
// that the API carries as its device data.

namespace imaging {

namespace {

void mapFont(wmfAPI *, wmfFont *font)
{
    font->user_data = nullptr; // fonts are chosen when text is drawn
}

// --- callbacks ---------------------------------------------------------------------

void deviceBegin(wmfAPI *api)
{
    WmfDevice::of(api).begin();
}

// A metafile pixel is filled as a rectangle, because at the picture's scale it may cover more or
// less than one image pixel.
void drawPixel(wmfAPI *api, wmfDrawPixel_t *p)
{
    WmfDevice &d = WmfDevice::of(api);
    if (d.ready(p->dc))
        d.painter().fillRect(QRectF(p->pt.x, p->pt.y, p->pixel_width, p->pixel_height), wmfColour(p->color));
}

// Angle (degrees, counter-clockwise on screen) of the point where the line from the
// centre through `p` meets the ellipse, as QPainterPath::arcTo counts it.
double arcAngle(const wmfD_Coord &p, double rx, double ry)
{
    // A flat box would divide by zero below, so it gets angle 0 at both ends, which drawArcs turns
    // into a full sweep.
    if (rx <= 0 || ry <= 0)
        return 0;
    // Dividing by the radii first gives the ellipse's parametric angle, not the geometric one, and
    // y is negated because it grows downwards. With rx 10 and ry 5, the point (10, -5) gives
    // atan2(1, 1), which is 45 degrees.
    return qRadiansToDegrees(std::atan2(-p.y / ry, p.x / rx));
}

// Shared by the three arc records: kind 0 is an open arc, 1 a pie and 2 a chord. The start and end
// points are taken relative to the centre of the box.
void drawArcs(wmfAPI *api, wmfDrawArc_t *a, int kind)
{
    WmfDevice &d = WmfDevice::of(api);
    if (!d.ready(a->dc))
        return;
    const QRectF r = wmfBox(a->TL, a->BR);
    const double start = arcAngle(a->start, r.width() / 2, r.height() / 2);
    double sweep = arcAngle(a->end, r.width() / 2, r.height() / 2) - start;
    // A start of 90 and an end of 0 give -90, which becomes a sweep of 270.
    while (sweep <= 0) // arcs run counter-clockwise; equal ends make a whole ellipse
        sweep += 360;
    QPainterPath path;
    // Starting at the centre makes arcTo add the first radius, and closeSubpath adds the second.
    // The other kinds start on the arc itself, so that no line leads to it; closing then draws the
    // chord.
    if (kind == 1)
        path.moveTo(r.center());
    else
        path.arcMoveTo(r, start);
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
    path.addEllipse(wmfBox(a->TL, a->BR));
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

// Copies the points in order and leaves the outline open; callers that need the last edge close
// the subpath themselves.
QPolygonF polygon(const wmfD_Coord *pt, unsigned count)
{
    QPolygonF poly;
    poly.reserve(count);
    for (unsigned i = 0; i < count; ++i)
        poly << QPointF(pt[i].x, pt[i].y);
    return poly;
}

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
    // addPolygon does not join the last point to the first, so without this the outline would lack
    // an edge.
    path.closeSubpath();
    d.fillAndStroke(p->dc, path);
}

// All polygons go into one path and are painted together, so the fill rule sees them as one shape
// and an inner polygon can cut a hole. A missing polygon or one with fewer than two points is
// skipped without dropping the rest.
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
    // The record gives the full width and height of the corner ellipse but Qt takes radii, so 20
    // by 10 becomes 10 and 5. If either is zero the corners are square.
    if (r->width > 0 && r->height > 0)
        path.addRoundedRect(wmfBox(r->TL, r->BR), r->width / 2, r->height / 2);
    else
        path.addRect(wmfBox(r->TL, r->BR));
    d.fillAndStroke(r->dc, path);
}

void ropDraw(wmfAPI *api, wmfROP_Draw_t *r)
{
    WmfDevice &d = WmfDevice::of(api);
    if (!d.ready(r->dc))
        return;
    QPainter &p = d.painter();
    const QRectF area = wmfBox(r->TL, r->BR);
    if (!d.afford(area, 1))
        return;
    switch (r->ROP) {
    case 0x00FF0062: p.fillRect(area, Qt::white); break; // WHITENESS
    case 0x00000042: p.fillRect(area, Qt::black); break; // BLACKNESS
    case 0x00AA0029: break;                              // the destination itself
    case 0x00550009:                                     // DSTINVERT
        p.save();
        // This mode inverts what is already there and ignores the fill colour. The save and
        // restore around it keep the mode from reaching later records.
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

// The decoded QImage travels through libwmf as the opaque data pointer: bmpDraw casts it back and
// bmpFree returns it to the device. Data is cleared first, so a bitmap that cannot be read stays
// null and bmpDraw skips it.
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

void bmpDraw(wmfAPI *api, wmfBMP_Draw_t *b)
{
    WmfDevice &d = WmfDevice::of(api);
    const auto *image = static_cast<const QImage *>(b->bmp.data);
    if (!image || !d.ready(b->dc))
        return;
    // Source rows count from the bottom, as in a device-independent bitmap.
    const QRect source(b->crop.x, image->height() - b->crop.y - b->crop.h, b->crop.w, b->crop.h);
    // The crop is in bitmap pixels and pixel_width and pixel_height scale it: 50 columns at 1.5
    // cover 75 units.
    const QRectF target(b->pt.x, b->pt.y, b->crop.w * b->pixel_width, b->crop.h * b->pixel_height);
    if (!d.afford(target, 1))
        return;
    QPainter &p = d.painter();
    p.save();
    // Types not listed keep the painter's current mode and are drawn as a plain copy. Masked
    // pictures rely on the listed ones, typically an AND with the mask followed by an OR or XOR
    // with the picture.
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
        path.addRect(wmfBox(r->TL[i], r->BR[i]));
    return path;
}

void regionFrame(wmfAPI *api, wmfPolyRectangle_t *r)
{
    WmfDevice &d = WmfDevice::of(api);
    if (!d.ready(r->dc))
        return;
    for (unsigned i = 0; i < r->count; ++i) {
        const QRectF outer = wmfBox(r->TL[i], r->BR[i]);
        QPainterPath frame;
        frame.addRect(outer);
        // Under the path's default odd-even rule the inner rectangle is left out of the fill, so
        // only the border is painted. An outer box of 100 by 50 with width 2 and height 1 leaves
        // an inner one of 96 by 48.
        frame.addRect(outer.adjusted(r->width, r->height, -r->width, -r->height));
        // One refusal ends the whole record; frames already painted stay.
        if (!d.afford(outer, frame.elementCount()))
            return;
        d.painter().fillPath(frame, d.brush(r->dc));
    }
}

void regionPaint(wmfAPI *api, wmfPolyRectangle_t *r)
{
    WmfDevice &d = WmfDevice::of(api);
    if (!d.ready(r->dc))
        return;
    const QPainterPath path = rectangles(r);
    // The cost is judged for the region as a whole, from its bounding box and element count, so it
    // is painted completely or not at all.
    if (d.afford(path.controlPointRect(), path.elementCount()))
        d.painter().fillPath(path, d.brush(r->dc));
}

void regionClip(wmfAPI *api, wmfPolyRectangle_t *r)
{
    WmfDevice &d = WmfDevice::of(api);
    if (!d.ready(r->dc))
        return;
    // No rectangles means no clip. An empty clip path would instead hide everything drawn
    // afterwards. Otherwise the new path replaces the earlier clip and does not intersect with it.
    if (r->count == 0)
        d.painter().setClipping(false);
    else
        d.painter().setClipPath(rectangles(r));
}

// libwmf calls this while it plays, with the context that attach registered; a non-zero result
// stops the playback, here once the device is over its time or its work limit.
int status(void *context, float)
{
    auto *device = static_cast<WmfDevice *>(context);
    return device->overTime() || device->overWork() ? 1 : 0;
}

} // namespace

// Only fills in tables and stores no device, so attach is still needed before a callback can run.
// The font table comes from wmf_malloc and so belongs to the API, which releases it.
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
    fonts->stringwidth = textWidth;
    fonts->user_data = nullptr;
    api->font_data = fonts;
}

// The API keeps a plain pointer to this device, as device data and as the status context, so the
// device must outlive the playback.
void WmfDevice::attach(wmfAPI *api)
{
    api->device_data = this;
    wmf_status_function(api, this, status);
}

} // namespace imaging
