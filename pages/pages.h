#pragma once

class BoardModel;
class BoardPages;
class QWidget;
class MainWindow;
namespace platform {
class UserDialogs;
}

namespace pages {

/// Connects this subsystem's commands to the main window's controls and menu items.
void attach(MainWindow &form);

/// The board page reader and writer of a board, owned by `window` (the main window, or
/// a stand-in that is never shown when printing headless); a slot's changed text goes
/// to its memo file.
BoardPages *attachBoard(BoardModel &board, platform::UserDialogs &dialogs, QWidget &window);

} // namespace pages
