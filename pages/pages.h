#pragma once

class BoardModel;
class BoardPages;
class QAction;
class QWidget;
namespace platform {
class UserDialogs;
}

namespace pages {

/// What this subsystem wires and uses: the page and memo commands, the board, the
/// message boxes and file dialogs, and the window that owns the page reader and parents
/// the web export dialog.
struct Wiring {
    QAction &openPage;    ///< "開く": reads a board page
    QAction &savePage;    ///< "保存": the preview page and the web export dialog
    QAction &saveMemo;    ///< "文・きおく": the active slot's memo file
    QAction &restoreMemo; ///< "文・ふっかつ": the active slot's text from its memo file
    BoardModel &board;
    platform::UserDialogs &dialogs;
    QWidget &window;
};

/// Connects the commands to a new board page reader and writer, owned by the wiring's
/// window, and returns it.
BoardPages &attach(const Wiring &wiring);

} // namespace pages
