#include "wmfdevice.h"

#include "imaging/picturefile.h"
#include "platform/textfile.h"
#include "imaging/wmfdecoder.h"

#include <QFontMetricsF>
#include <QPainterPath>
#include <QtEndian>
#include <QtMath>

#include <libwmf/defs.h>
#include <libwmf/macro.h>

#include <algorithm>
#include <cmath>

namespace imaging {

namespace {

// Embedded bitmaps get the same bounds as the metafile's own picture, and at most this
// many pixels per byte of record (run-length encoding cannot do better than about 255).
constexpr qint64 kMaxPixelsPerByte = 256;
constexpr int kBitmapFileHeader = 14;
constexpr int kDefaultCharset = 1;
constexpr int kShiftJisCharset = 128;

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
    return isJapanese(font) ? platform::cp932::decode(bytes) : QString::fromLatin1(bytes);
}

// A font 100 pixels high; text is drawn with it and scaled to the metafile's size.
constexpr double kFontPixels = 100.0;

QFont qtFont(const wmfFont *font)
{
    QFont f;
    if (font && font->lfFaceName && *font->lfFaceName)
        f.setFamily(decodeText(font, QByteArray(font->lfFaceName)));
    f.setPixelSize(int(kFontPixels));
    if (font) {
        const int weight = font->lfWeight == 0 ? 400 : std::clamp(int(font->lfWeight), 100, 900);
        f.setWeight(QFont::Weight(weight));
        f.setItalic(font->lfItalic != 0);
        f.setUnderline(font->lfUnderline != 0);
        f.setStrikeOut(font->lfStrikeOut != 0);
    }
    return f;
}

} // namespace

float WmfDevice::textWidth(wmfAPI *, wmfFont *font, char *str)
{
    // Width at a font size of 1, which the player uses to align text.
    const QFontMetricsF metrics(qtFont(font));
    return float(metrics.horizontalAdvance(decodeText(font, QByteArray(str))) / kFontPixels);
}

WmfDevice::WmfDevice(QImage &target, double timeLimitSeconds, double workLimit)
    : m_target(target), m_timeLimit(timeLimitSeconds), m_workLimit(workLimit)
{
    m_clock.start();
}

WmfDevice::~WmfDevice()
{
    finish();
}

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

bool WmfDevice::overTime()
{
    if (m_clock.elapsed() > qint64(m_timeLimit * 1000))
        m_timedOut = true;
    return m_timedOut;
}

bool WmfDevice::afford(const QRectF &box, qint64 elements)
{
    if (m_overWork)
        return false;
    // Qt's rasteriser works through every edge on every row it covers, so a shape costs
    // about its edges times its area: a zigzag of a few hundred points across a large
    // picture takes minutes inside one record, where the time limit is not looked at.
    const QRectF device = m_painter.combinedTransform()
                              .mapRect(box.normalized())
                              .adjusted(-1, -1, 1, 1)
                              .intersected(QRectF(m_target.rect()));
    const double area = device.isValid() ? device.width() * device.height() : 0.0;
    const double work = double(std::max<qint64>(elements, 1)) * area;
    if (!std::isfinite(work) || m_work + work > m_workLimit) {
        m_overWork = true;
        return false;
    }
    m_work += work;
    return true;
}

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
        const QRectF &l = *m_frame.logical;
        const auto device = [dc](QPointF p) {
            return QPointF((p.x() - dc->Window.Ox) * dc->pixel_width,
                           (p.y() - dc->Window.Oy) * dc->pixel_height);
        };
        frame = QRectF(device(l.topLeft()), device(l.bottomRight()));
    }
    frame = frame.normalized();
    if (!frame.isValid() || frame.isEmpty())
        frame = m_frame.scanned.normalized();
    if (!frame.isValid() || frame.isEmpty() || !std::isfinite(frame.width()) ||
        !std::isfinite(frame.height())) {
        m_drawable = false;
        return false;
    }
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
    QPen pen(wmfColour(p->lopnColor));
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
        return QBrush(wmfColour(b->lbColor), b->lbHatch < 6 ? hatches[b->lbHatch] : Qt::SolidPattern);
    }
    case BS_PATTERN:
    case BS_DIBPATTERN:
        if (const auto *image = static_cast<const QImage *>(b->bmp.data))
            return QBrush(*image);
        return QBrush(wmfColour(b->lbColor));
    default: return QBrush(wmfColour(b->lbColor));
    }
}

void WmfDevice::fillAndStroke(const wmfDC *dc, const QPainterPath &shape, bool fill)
{
    QPainterPath path = shape;
    path.setFillRule(dc->polyfillmode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
    const QBrush b = fill ? brush(dc) : QBrush(Qt::NoBrush);
    const bool background = b.style() != Qt::NoBrush && b.style() != Qt::SolidPattern &&
                            b.style() != Qt::TexturePattern && dc->bgmode == OPAQUE;
    const QPen p = pen(dc);
    const QRectF box = path.controlPointRect();
    const double halfPen = p.isCosmetic() || p.style() == Qt::NoPen ? 0.0 : p.widthF() / 2;
    const qint64 elements = path.elementCount();
    const qint64 passes = (background ? 1 : 0) + (b.style() != Qt::NoBrush ? 1 : 0);
    if (passes > 0 && !afford(box, elements * passes))
        return;
    // A wide pen's stroke is filled as an outline with both sides of every segment and the
    // join between two segments: about four edges for each element of the path.
    const qint64 strokeElements = p.isCosmetic() ? elements : elements * 4;
    if (p.style() != Qt::NoPen && !afford(box.adjusted(-halfPen, -halfPen, halfPen, halfPen), strokeElements))
        return;
    if (background)
        m_painter.fillPath(path, wmfColour(dc->bgcolor)); // hatch gaps show the background colour
    if (b.style() != Qt::NoBrush)
        m_painter.fillPath(path, b);
    if (p.style() != Qt::NoPen)
        m_painter.strokePath(path, p);
}

QImage *WmfDevice::readBitmap(const unsigned char *dib, long length)
{
    if (!dib || length < 16)
        return nullptr;
    const quint32 headerSize = qFromLittleEndian<quint32>(dib);
    if (headerSize != 12 && (headerSize < 40 || headerSize > 124) && headerSize > quint32(length))
        return nullptr;
    qint64 width = 0;
    qint64 height = 0;
    int bits = 0;
    quint32 compression = 0;
    quint32 used = 0;
    int entryBytes = 4;
    if (headerSize == 12) {
        width = qFromLittleEndian<quint16>(dib + 4);
        height = qFromLittleEndian<quint16>(dib + 6);
        bits = qFromLittleEndian<quint16>(dib + 10);
        entryBytes = 3;
    } else {
        if (length < 40 || headerSize > quint32(length))
            return nullptr;
        width = qFromLittleEndian<qint32>(dib + 4);
        height = std::abs(qint64(qFromLittleEndian<qint32>(dib + 8)));
        bits = qFromLittleEndian<quint16>(dib + 14);
        compression = qFromLittleEndian<quint32>(dib + 16);
        used = qFromLittleEndian<quint32>(dib + 32);
    }
    const qint64 pixels = width * height;
    if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide ||
        pixels > kMaxMetafilePixels || pixels > qint64(length) * kMaxPixelsPerByte)
        return nullptr;
    qint64 palette = bits <= 8 ? (used ? used : (qint64(1) << bits)) : used;
    if (palette > 256)
        return nullptr;
    qint64 offset = kBitmapFileHeader + headerSize + palette * entryBytes;
    if (headerSize == 40 && (compression == 3 || compression == 6)) // BI_BITFIELDS masks follow
        offset += compression == 3 ? 12 : 16;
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
    bool joined = false;
    // Spaced text (ExtTextOut with character widths) arrives one byte at a time: a
    // double-byte character is put together again and drawn where its first byte goes.
    if (isJapanese(font) && bytes.size() == 1) {
        if (m_leadByte) {
            bytes.prepend(*m_leadByte);
            at = m_leadAt;
            m_leadByte.reset();
            joined = true;
        } else if (isShiftJisLead(quint8(bytes[0]))) {
            m_leadByte = bytes[0];
            m_leadAt = at;
            return;
        }
    } else {
        m_leadByte.reset();
    }
    const QString text = decodeText(font, bytes);
    if (text.isEmpty() || t->font_height <= 0)
        return;
    const QFont f = qtFont(font);
    const QFontMetricsF metrics(f);
    // The player's width-to-height ratio starts from the font's and narrows characters
    // whose given advance is smaller than its estimate, which means nothing for half of
    // a double-byte character.
    const double base = font && font->lfHeight > 0 ? double(font->lfWidth) / font->lfHeight : 1.0;
    double stretch = joined || base <= 0 ? 1.0 : t->font_ratio / base;
    if (font && font->lfHeight > 0 && font->lfWidth != font->lfHeight && metrics.averageCharWidth() > 0)
        stretch *= base * kFontPixels / metrics.averageCharWidth(); // a given width is the average width
    stretch = std::clamp(stretch, 0.05, 20.0);
    const double size = t->font_height / kFontPixels;
    if (!afford(wmfBox(t->TL, t->BR), 1))
        return;
    m_painter.save();
    if ((t->flags & ETO_OPAQUE) && (t->BR.x != t->TL.x || t->BR.y != t->TL.y))
        m_painter.fillRect(wmfBox(t->TL, t->BR), wmfColour(dc->bgcolor));
    if ((t->flags & ETO_CLIPPED) && (t->BR.x != t->TL.x || t->BR.y != t->TL.y))
        m_painter.setClipRect(wmfBox(t->TL, t->BR), Qt::IntersectClip);
    m_painter.translate(at);
    if (font && font->lfEscapement != 0)
        m_painter.rotate(-font->lfEscapement / 10.0);
    m_painter.scale(size * stretch, size);
    // Text under a device pixel in either direction shows nothing.
    const QTransform device = m_painter.deviceTransform();
    if (kFontPixels * std::hypot(device.m11(), device.m12()) < 1.0 ||
        kFontPixels * std::hypot(device.m21(), device.m22()) < 1.0) {
        m_painter.restore();
        return;
    }
    if (dc->bgmode == OPAQUE && !(t->flags & ETO_OPAQUE))
        m_painter.fillRect(QRectF(0, -metrics.ascent(), metrics.horizontalAdvance(text), metrics.height()),
                           wmfColour(dc->bgcolor));
    // Drawn as outlines, not through Qt's glyph cache, which cannot rasterise glyphs under
    // the stretched and flattened transforms that metafiles give (it reads a bitmap that
    // was never made).
    QPainterPath outline;
    outline.addText(QPointF(0, 0), f, text);
    if (afford(outline.controlPointRect(), outline.elementCount()))
        m_painter.fillPath(outline, wmfColour(dc->textcolor));
    m_painter.restore();
}

} // namespace imaging
