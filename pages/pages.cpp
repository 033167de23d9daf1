#include "pages.h"

#include "boardpages.h"
#include "webexportdialog.h"

#include "board/boardmodel.h"
#include "board/mainwindow.h"

#include <QAction>
#include <QPointer>

#include <memory>

namespace pages {

BoardPages *attachBoard(BoardModel &board, platform::UserDialogs &dialogs, QWidget &window)
{
    auto *pages = new BoardPages(board, dialogs, window);
    QObject::connect(&board, &BoardModel::textChanged, pages, &BoardPages::saveChangedText);
    return pages;
}

void attach(MainWindow &form)
{
    BoardPages *pages = attachBoard(form.board(), form.services().dialogs, form);

    QObject::connect(form.control<QAction>(QStringLiteral("mn_ReadHTML")), &QAction::triggered, pages,
                     &BoardPages::openPage);
    QObject::connect(form.control<QAction>(QStringLiteral("pop_txtSave")), &QAction::triggered, pages,
                     &BoardPages::saveActiveMemo);
    QObject::connect(form.control<QAction>(QStringLiteral("pop_txtRestore")), &QAction::triggered, pages,
                     &BoardPages::restoreActiveMemo);

    // The dialog exists while it is open; saving again rewrites the preview and brings
    // the open dialog forward without loading the preview again.
    auto dialog = std::make_shared<QPointer<WebExportDialog>>();
    QObject::connect(form.control<QAction>(QStringLiteral("mn_WriteHTML")), &QAction::triggered, pages,
                     [&form, pages, dialog] {
                         if (!pages->writePreview())
                             return;
                         if (!*dialog) {
                             *dialog = new WebExportDialog(form, *pages);
                             (*dialog)->show();
                         }
                         (*dialog)->raise();
                         (*dialog)->activateWindow();
                     });
}

} // namespace pages
