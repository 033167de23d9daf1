#pragma once

class BoardModel;
class QAbstractButton;
class QAction;
class QObject;
class WindowClosing;
namespace platform {
class UserDialogs;
}

namespace movie {

class MovieController;

/// What this subsystem wires and uses: the movie commands (the capture and close
/// buttons and the movie menu's items are on only in movie mode), the board buttons of
/// the button row, paste, the ruled lines, the board, the dialogs, the window's closing
/// (the player closes with it) and the object that owns the controller.
struct Wiring {
    QAbstractButton &openMovieButton;  ///< "動画ファイルを開く"
    QAbstractButton &closeMovieButton; ///< shown only in movie mode
    QAbstractButton &captureButton;    ///< on only in movie mode
    QAbstractButton &playButton;
    QAbstractButton &stopButton;
    QAction &openMovie;
    QAction &closeMovie; ///< on only in movie mode, as are the next three
    QAction &playMovie;
    QAction &stopMovie;
    QAction &captureFrame;
    QAbstractButton &previousButton; ///< the active slot moves back
    QAbstractButton &nextButton;     ///< the active slot moves on
    QAbstractButton &eraseButton;    ///< the active slot is cleared
    QAbstractButton &pasteButton;    ///< the clipboard into the active slot, as are the next two
    QAction &pasteInSlot;
    QAction &paste;
    QAction &showRuledLines; ///< the active slot's ruled lines
    QAction &ruleRows;       ///< ruled lines in the second and fourth rows
    QAction &ruleColumn;     ///< ruled lines in the second column
    BoardModel &board;
    platform::UserDialogs &dialogs;
    WindowClosing &closing;
    QObject &owner;
};

/// Connects the commands to a new movie controller, owned by the wiring's owner, which
/// then plays the movies that the board is given; returns the controller.
MovieController &attach(const Wiring &wiring);

} // namespace movie
