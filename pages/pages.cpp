#include "pages.h"

#include "createhtml.h"
#include "webdialog.h"

#include "board/boardmodel.h"
#include "board/mainwindow.h"

#include <QAction>
#include <QPointer>

#include <memory>

namespace pages {

createHTML *attachBoard(BoardModel &board, platform::UserDialogs &dialogs, QWidget &window)
{
    auto *pages = new createHTML(board, dialogs, window);
    QObject::connect(&board, &BoardModel::textChanged, pages, &createHTML::Text1_Change);
    return pages;
}

void attach(MainWindow &form)
{
    createHTML *pages = attachBoard(form.board(), form.services().dialogs, form);

    QObject::connect(form.control<QAction>(QStringLiteral("mn_ReadHTML")), &QAction::triggered, pages,
                     &createHTML::mn_ReadHTML);
    QObject::connect(form.control<QAction>(QStringLiteral("pop_txtSave")), &QAction::triggered, pages,
                     &createHTML::pop_txtSave);
    QObject::connect(form.control<QAction>(QStringLiteral("pop_txtRestore")), &QAction::triggered, pages,
                     &createHTML::pop_txtRestore);

    // The dialog exists while it is open; saving again rewrites the preview and brings
    // the open dialog forward without loading the preview again.
    auto dialog = std::make_shared<QPointer<WebDialog>>();
    QObject::connect(form.control<QAction>(QStringLiteral("mn_WriteHTML")), &QAction::triggered, pages,
                     [&form, pages, dialog] {
                         if (!pages->writePreview())
                             return;
                         if (!*dialog) {
                             *dialog = new WebDialog(form, *pages);
                             (*dialog)->show();
                         }
                         (*dialog)->raise();
                         (*dialog)->activateWindow();
                     });
}

} // namespace pages
