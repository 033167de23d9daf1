/*
 * Puts a proxy over the application's style that answers requests for the two extension-button
 * icons with a placeholder engine, which asks the base style for the real icon at its first use
 * and passes every other icon request straight through.
 */
#include "startupstyle.h"

#include <QApplication>
#include <QIconEngine>
#include <QPointer>
#include <QProxyStyle>

#include <optional>

namespace platform {

namespace {

/// An icon of the base style, fetched the first time it is drawn or measured.
class DeferredStyleIcon : public QIconEngine {
public:
    DeferredStyleIcon(QStyle *base, QStyle::StandardPixmap which) : m_base(base), m_which(which) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return icon().pixmap(size, scale, mode, state);
    }
    // Answers without fetching, so a mere null check does not load the icon.
    bool isNull() override { return false; }
    // The copy starts unfetched and asks the base style again at its own first use.
    QIconEngine *clone() const override { return new DeferredStyleIcon(m_base, m_which); }

private:
    const QIcon &icon()
    {
        if (!m_icon)
            m_icon = m_base ? m_base->standardIcon(m_which) : QIcon();
        return *m_icon;
    }

    // An icon can outlive the style; if the style goes before the first fetch, the icon stays
    // empty.
    QPointer<QStyle> m_base;
    QStyle::StandardPixmap m_which;
    // Unset means not yet asked, so an empty answer is kept too and not requested again.
    std::optional<QIcon> m_icon;
};

class StartupStyle : public QProxyStyle {
public:
    // The engine is given the base style, because this proxy would only hand it another deferred
    // icon.
    QIcon standardIcon(StandardPixmap which, const QStyleOption *option, const QWidget *widget) const override
    {
        // The extension buttons of menu bars and tool bars show only when they overflow.
        if (which == SP_ToolBarHorizontalExtensionButton || which == SP_ToolBarVerticalExtensionButton)
            return QIcon(new DeferredStyleIcon(baseStyle(), which));
        return QProxyStyle::standardIcon(which, option, widget);
    }
};

} // namespace

void installStartupStyle()
{
    QApplication::setStyle(new StartupStyle);
}

} // namespace platform
