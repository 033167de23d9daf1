/*
 * Decides whether the program must draw its own title bar under Wayland, and supplies the widget
 * that does so. The widget follows its window through an event filter, which repaints or resizes
 * it, and reads the title and active state afresh at each paint. The mouse handlers keep the
 * hovered and pressed flags that painting shows. Painting and hit testing share one close
 * rectangle, so the drawn box is the one that reacts.
 */
#include "titlebar.h"

#include "platform/fonts.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include <wayland-client.h>

#include <cstring>
#include <memory>

namespace platform {

namespace {

constexpr int kMargin = 6;
constexpr int kCloseSize = 18;

QFont titleFont()
{
    QFont font(kGothicFont, 9);
    // Every character of the titles is in the gothic font: no fallback search.
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

struct DisplayDeleter {
    void operator()(wl_display *display) const { wl_display_disconnect(display); }
};
struct RegistryDeleter {
    void operator()(wl_registry *registry) const { wl_registry_destroy(registry); }
};

} // namespace

// The round trip returns only after the compositor's announcements have been delivered to the
// listener, so the flag is settled by then. A failed connection or round trip counts as not
// offered.
bool compositorDrawsTitleBars()
{
    // A connection of its own, only to read the compositor's list of interfaces.
    const std::unique_ptr<wl_display, DisplayDeleter> display(wl_display_connect(nullptr));
    if (!display)
        return false;
    // Declared after the display so that it is destroyed first: the registry must go before its
    // connection is closed.
    const std::unique_ptr<wl_registry, RegistryDeleter> registry(wl_display_get_registry(display.get()));
    bool offered = false;
    // Static because libwayland keeps the pointer to the listener rather than a copy.
    static const wl_registry_listener listener = {
        [](void *data, wl_registry *, uint32_t, const char *interface, uint32_t) {
            if (std::strcmp(interface, "zxdg_decoration_manager_v1") == 0)
                *static_cast<bool *>(data) = true;
        },
        [](void *, wl_registry *, uint32_t) {},
    };
    wl_registry_add_listener(registry.get(), &listener, &offered);
    if (wl_display_roundtrip(display.get()) < 0)
        return false;
    return offered;
}

bool wantsOwnTitleBar()
{
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return false;
    // Only presence counts: a variable set to any value, even an empty one, leaves the decoration
    // alone.
    if (qEnvironmentVariableIsSet("QT_WAYLAND_DECORATION") ||
        qEnvironmentVariableIsSet("QT_WAYLAND_DISABLE_WINDOWDECORATION"))
        return false;
    return !compositorDrawsTitleBars();
}

WindowTitleBar::WindowTitleBar(QWidget *window) : QWidget(window), m_window(window)
{
    setObjectName(QStringLiteral("titleBar"));
    setFont(titleFont());
    setMouseTracking(true);
    // Qt then clears nothing beneath the bar, so paintEvent must fill the whole rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_window->installEventFilter(this);
    // The filter only sees later resizes, so the first width is set here.
    resize(m_window->width(), sizeHint().height());
}

QSize WindowTitleBar::sizeHint() const
{
    return QSize(m_window->width(), std::max(kCloseSize + 6, fontMetrics().height() + 8));
}

QRect WindowTitleBar::closeRect() const
{
    // In a bar 400 wide and 24 high the box starts at x = 400 - 6 - 18 = 376, y = 3.
    return QRect(width() - kMargin - kCloseSize, (height() - kCloseSize) / 2, kCloseSize, kCloseSize);
}

QRect WindowTitleBar::titleRect() const
{
    // Leaves a margin before the close box: with the box at 376 the title is 364 wide and ends at
    // 370. The clamp keeps a very narrow window from giving a negative width.
    return QRect(kMargin, 0, std::max(0, closeRect().left() - 2 * kMargin), height());
}

QString WindowTitleBar::shownTitle() const
{
    return fontMetrics().elidedText(m_window->windowTitle(), Qt::ElideRight, titleRect().width());
}

bool WindowTitleBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::WindowTitleChange:
        case QEvent::ActivationChange: update(); break;
        case QEvent::Resize: setGeometry(0, 0, m_window->width(), height()); break;
        default: break;
        }
    }
    // The events are only observed; the window still receives them.
    return QWidget::eventFilter(watched, event);
}

void WindowTitleBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const bool active = m_window->isActiveWindow();
    const QPalette pal = palette();
    p.fillRect(rect(), pal.color(QPalette::Window).darker(active ? 118 : 108));
    p.setPen(pal.color(QPalette::Mid));
    p.drawLine(0, height() - 1, width() - 1, height() - 1);

    const QColor text = pal.color(active ? QPalette::Active : QPalette::Inactive, QPalette::WindowText);
    p.setPen(active ? text : pal.color(QPalette::Disabled, QPalette::WindowText));
    p.setFont(font());
    p.drawText(titleRect(), Qt::AlignLeft | Qt::AlignVCenter, shownTitle());

    const QRect box = closeRect();
    p.setRenderHint(QPainter::Antialiasing);
    if (m_closeHovered || m_closePressed) {
        p.setPen(Qt::NoPen);
        p.setBrush(m_closePressed ? QColor(200, 60, 60) : QColor(230, 110, 110));
        p.drawRoundedRect(QRectF(box), 3, 3);
    }
    // Without hover or press the painter still has the title's pen, so the cross takes the title's
    // colour.
    p.setPen(QPen(m_closeHovered || m_closePressed ? QColor(Qt::white) : p.pen().color(), 2));
    // Five pixels off each side of the 18-pixel box leave a cross 8 pixels wide.
    const QRectF cross = QRectF(box).adjusted(5, 5, -5, -5);
    p.drawLine(cross.topLeft(), cross.bottomRight());
    p.drawLine(cross.bottomLeft(), cross.topRight());
}

// A press on the close box only arms it; the release decides. Elsewhere the drag is handed to the
// compositor, since a Wayland client cannot position its own window.
void WindowTitleBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    if (closeRect().contains(event->position().toPoint())) {
        m_closePressed = true;
        update();
    } else if (QWindow *handle = m_window->windowHandle()) {
        handle->startSystemMove();
    }
}

void WindowTitleBar::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_closePressed) {
        // Cleared before close(), because the window may refuse to close and the bar then stays in
        // view.
        m_closePressed = false;
        update();
        if (closeRect().contains(event->position().toPoint()))
            m_window->close();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void WindowTitleBar::mouseMoveEvent(QMouseEvent *event)
{
    const bool hovered = closeRect().contains(event->position().toPoint());
    // Repaints only when the pointer crosses the edge of the box, not at every move.
    if (hovered != m_closeHovered) {
        m_closeHovered = hovered;
        update();
    }
    QWidget::mouseMoveEvent(event);
}

void WindowTitleBar::leaveEvent(QEvent *event)
{
    // No move event reports the pointer outside the bar, so the highlight would otherwise remain.
    m_closeHovered = false;
    update();
    QWidget::leaveEvent(event);
}

} // namespace platform
