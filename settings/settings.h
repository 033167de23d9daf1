#pragma once

class BoardModel;
class QAbstractButton;
class QAction;
class QWidget;
class WindowClosing;
namespace platform {
struct Services;
}

namespace settings {

class Commands;

/// What this subsystem wires and uses: the settings, folder, help and version commands,
/// the board, the outside components, the window that owns the commands, parents the
/// settings dialog and the help window and has the about box centred over it, and its
/// closing (the help window closes with it).
struct Wiring {
    QAction &showSettings;         ///< "設定"
    QAbstractButton &folderButton; ///< "フォルダ": the start folder
    QAction &showTempFolder;       ///< "復活ファイルのある場所": the temporary copies' folder
    QAction &showHelp;             ///< "ヘルプ"
    QAction &showVersion;          ///< "バージョン": the about box
    BoardModel &board;
    platform::Services &services;
    QWidget &window;
    WindowClosing &closing;
};

/// Connects the commands to a new Commands, owned by the wiring's window, and returns it.
Commands &attach(const Wiring &wiring);

} // namespace settings
