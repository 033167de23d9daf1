#include "pages.h"

#include "createhtml.h"
#include "webdialog.h"

#include "board/boardmodel.h"
#include "board/vezorarform.h"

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

void attach(VezOrarForm &form)
{
    createHTML *pages = attachBoard(form.board(), form.services().dialogs, form);

    if (QAction *read = form.control<QAction>(QStringLiteral("mn_ReadHTML")))
        QObject::connect(read, &QAction::triggered, pages, &createHTML::mn_ReadHTML);
    if (QAction *save = form.control<QAction>(QStringLiteral("pop_txtSave")))
        QObject::connect(save, &QAction::triggered, pages, &createHTML::pop_txtSave);
    if (QAction *restore = form.control<QAction>(QStringLiteral("pop_txtRestore")))
        QObject::connect(restore, &QAction::triggered, pages, &createHTML::pop_txtRestore);

    if (QAction *write = form.control<QAction>(QStringLiteral("mn_WriteHTML"))) {
        // The dialog exists while it is open; saving again rewrites the preview and
        // brings the open dialog forward without loading the preview again.
        auto dialog = std::make_shared<QPointer<WebDialog>>();
        QObject::connect(write, &QAction::triggered, pages, [&form, pages, dialog] {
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
}

} // namespace pages
