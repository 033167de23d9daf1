#pragma once

// The drawing side of the metafile decoder: libwmf's player reports shapes, text and
// bitmaps in its device coordinates, and WmfDevice paints them onto a picture.

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QRectF>

#include <libwmf/api.h>
#include <libwmf/ipa.h>

#include <memory>
#include <optional>
#include <vector>

namespace imaging {

inline QColor wmfColour(const wmfRGB &c)
{
    return QColor(c.r, c.g, c.b);
}

inline QRectF wmfBox(const wmfD_Coord &tl, const wmfD_Coord &br)
{
    return QRectF(QPointF(tl.x, tl.y), QPointF(br.x, br.y)).normalized();
}

/// Which part of the metafile's plane becomes the picture.
struct WmfFrame {
    /// For a placeable metafile, its bounding box; for a plain one with a window
    /// extent, the window (origin and extent); both in the metafile's logical units.
    std::optional<QRectF> logical;
    /// True when `logical` is the window itself rather than a box inside it.
    bool isWindow = false;
    /// What the scan found drawn, in device units: the frame of last resort.
    QRectF scanned;
};

/// Paints one play of a metafile onto `target`. Create it, install() it as libwmf's
/// device layer (WMF_OPT_FUNCTION) and set it as the API's device data before scanning.
class WmfDevice {
public:
    /// `workLimit` bounds the drawing work of the whole play: each shape costs its number
    /// of path elements times the picture pixels its bounding box covers.
    WmfDevice(QImage &target, double timeLimitSeconds, double workLimit);
    ~WmfDevice();
    WmfDevice(const WmfDevice &) = delete;
    WmfDevice &operator=(const WmfDevice &) = delete;

    /// The function-reference initialiser given to wmf_lite_create().
    static void install(wmfAPI *api);
    /// Connects the device to an API created with install(); call before wmf_scan().
    void attach(wmfAPI *api);
    void setFrame(const WmfFrame &frame) { m_frame = frame; }
    /// True when the play ran out of time (the player then stops with wmf_E_UserExit).
    bool timedOut() const { return m_timedOut; }
    /// True when a shape would have taken the play beyond its work limit; that shape and
    /// everything after it are not drawn.
    bool overWork() const { return m_overWork; }
    /// Finishes painting; the picture is complete afterwards.
    void finish();

    /// libwmf's string width: the width of the text at a font size of 1.
    static float textWidth(wmfAPI *api, wmfFont *font, char *str);
    static WmfDevice &of(wmfAPI *api) { return *static_cast<WmfDevice *>(api->device_data); }

    // What the callbacks use.
    void begin();
    bool ready(const wmfDC *dc); ///< places the frame on first use; false when nothing can be drawn
    QPainter &painter() { return m_painter; }
    QPen pen(const wmfDC *dc) const;
    QBrush brush(const wmfDC *dc) const;
    void fillAndStroke(const wmfDC *dc, const QPainterPath &path, bool fill = true);
    QImage *readBitmap(const unsigned char *dib, long length);
    void freeBitmap(void *data);
    void drawText(const wmfDrawText_t *text);
    bool overTime();
    /// Counts the work of drawing `elements` path elements over `box` (in the painter's
    /// current coordinates) before it is drawn; false when the play cannot afford it.
    bool afford(const QRectF &box, qint64 elements);

private:
    QImage &m_target;
    QPainter m_painter;
    WmfFrame m_frame;
    double m_scale = 1.0; ///< picture pixels per device unit (the smaller axis)
    bool m_placed = false;
    bool m_drawable = true;
    bool m_timedOut = false;
    bool m_overWork = false;
    double m_work = 0;
    QElapsedTimer m_clock;
    double m_timeLimit;
    double m_workLimit;
    std::vector<std::unique_ptr<QImage>> m_bitmaps; ///< what bmp_read handed out, until bmp_free
    // A Shift_JIS lead byte that libwmf delivered alone (it splits spaced text into bytes).
    std::optional<char> m_leadByte;
    QPointF m_leadAt;
};

} // namespace imaging
