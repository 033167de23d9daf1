/*
 * Shows a local HTML page in a text browser that fills a top-level window, which deletes itself
 * when closed. The constructor leaves the browser empty; showContents loads the page and can be
 * called again while the window is open.
 */
#include "helpwindow.h"

#include "board/boardmodel.h"

#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

HelpWindow::HelpWindow(QWidget *parent) : QWidget(parent, Qt::Window), m_browser(new QTextBrowser(this))
{
    setObjectName(QStringLiteral("HelpWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("ヴェルダロ ヘルプ"));
    m_browser->setObjectName(QStringLiteral("helpBrowser"));
    // The help page links only to its own sections; nothing leaves the window.
    m_browser->setOpenExternalLinks(false);
    m_browser->setOpenLinks(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_browser);
    resize(boardgeometry::px(9000), boardgeometry::px(8000));
}

void HelpWindow::showContents(const QString &file)
{
    QUrl url = QUrl::fromLocalFile(file);
    url.setFragment(QStringLiteral("contents"));
    // The fragment is ignored because following a link inside the page changes it. A page already
    // loaded is only scrolled back, not read again.
    if (m_browser->source().matches(url, QUrl::RemoveFragment))
        m_browser->scrollToAnchor(QStringLiteral("contents"));
    else
        m_browser->setSource(url);
}
