#include "pages.h"

#include "boardpages.h"
#include "webexportdialog.h"

#include <QAction>
#include <QPointer>

#include <memory>

namespace pages {

BoardPages &attach(const Wiring &wiring)
{
    auto *pages = new BoardPages(wiring.board, wiring.dialogs, &wiring.window);

    QObject::connect(&wiring.openPage, &QAction::triggered, pages, &BoardPages::openPage);
    QObject::connect(&wiring.saveMemo, &QAction::triggered, pages, &BoardPages::saveActiveMemo);
    QObject::connect(&wiring.restoreMemo, &QAction::triggered, pages, &BoardPages::restoreActiveMemo);

    // The dialog exists while it is open; saving again rewrites the preview and brings
    // the open dialog forward without loading the preview again.
    auto dialog = std::make_shared<QPointer<WebExportDialog>>();
    QObject::connect(
        &wiring.savePage, &QAction::triggered, pages,
        [&board = wiring.board, &dialogs = wiring.dialogs, &window = wiring.window, pages, dialog] {
            if (!pages->writePreview())
                return;
            if (!*dialog) {
                *dialog = new WebExportDialog(*pages, board, dialogs, window);
                (*dialog)->show();
            }
            (*dialog)->raise();
            (*dialog)->activateWindow();
        });
    return *pages;
}

} // namespace pages
