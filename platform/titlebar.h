#pragma once

#include <QWidget>

namespace platform {

/// Whether the main window should draw its own title bar: on a Wayland compositor that
/// draws none for its windows (no xdg-decoration, as GNOME's and weston), where Qt's own
/// title bar would cut the title, unless the user chose Qt's decorations through
/// QT_WAYLAND_DECORATION or QT_WAYLAND_DISABLE_WINDOWDECORATION. Call after the
/// application object exists.
bool wantsOwnTitleBar();
/// Whether the Wayland compositor of WAYLAND_DISPLAY offers to draw the title bars of
/// its windows (the xdg-decoration protocol); false when there is none to ask.
bool compositorDrawsTitleBars();

/// A title bar that a frameless window draws itself, along its top edge: the window's
/// title in full (cut short with an ellipsis only when it cannot fit), and a close box;
/// dragging it moves the window. It follows the window's title and activation.
class WindowTitleBar : public QWidget {
    Q_OBJECT
public:
    explicit WindowTitleBar(QWidget *window);

    /// Where the title is drawn, and the close box, in the bar's coordinates.
    QRect titleRect() const;
    QRect closeRect() const;
    /// The title as the bar draws it.
    QString shownTitle() const;
    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QWidget *m_window;
    bool m_closePressed = false;
    bool m_closeHovered = false;
};

} // namespace platform
