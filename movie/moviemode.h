#pragma once

#include "board/boardmodel.h"
#include "movie/moviewindow.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QAbstractButton;
class QAction;
namespace platform {
class UserDialogs;
}

namespace movie {

struct Wiring;

/// The filter of the movie open dialog: the movie types, then all files. The first six
/// endings are the program's classic ones; the rest are the other movie files it
/// plays, which a drop or the command line opens as well.
inline const QString kMovieFilter = QStringLiteral(
    "DirectShow files (*.mpg *.mpa *.mpv *.mov *.mpeg *.avi *.mp4 *.m4v *.mkv *.webm *.wmv);;files (*)");

/// Movie mode of the main window, the player window's life and the frame capture.
/// Owned by the wiring's owner (the main window); it owns the player window (a window of its own, not a
/// child of the main window, so that it can stand beside it).
class MovieController : public QObject, public MovieOpener {
    Q_OBJECT
public:
    explicit MovieController(const Wiring &wiring);
    ~MovieController() override;

    /// The movie drop (and any other request to play a file): the player window gets
    /// the file and its path as caption, is shown, and movie mode begins.
    void openMovie(const QString &file) override;

    /// The capture button and the movie menu items on, the close button shown.
    void enterMovieMode();
    /// The capture button and the movie menu items off, the close button hidden.
    void leaveMovieMode();
    bool inMovieMode() const;

    /// The open-movie button ("動画ファイルを開く"): slot 0 becomes active, then `askForMovieFile`.
    void chooseMovie();
    /// Asks for a movie file in `movieStartFolder` and plays it.
    void askForMovieFile();
    /// The close button: the player window goes (the movie stops with it); movie mode ends.
    void closeMovie();

    /// The capture button: the player's control panel hidden around `grabFrameIntoActiveSlot`.
    void captureFrame();
    /// Pause, grab into the active slot, move on; every step runs whatever came before.
    void grabFrameIntoActiveSlot();
    /// Grabs the player window into the slot and stores its temporary copy.
    void grabPlayerInto(int slot);

    /// The player window when it exists (no window is made).
    PlayerWindow *playerWindow() const { return m_player.get(); }
    /// The same as the player library's own class, for code that links that library
    /// (the tests). Kept inline so that this library never names the class's type.
    MovieWindow *existingMovieWindow() const { return static_cast<MovieWindow *>(m_player.get()); }
    /// The player window; made (and its load steps run) when it does not exist, which
    /// loads the movie player library on first use.
    MovieWindow &movieWindow()
    {
        if (!ensurePlayer())
            qFatal("the movie player library cannot be loaded");
        return *existingMovieWindow();
    }

private:
    /// Makes the player window if there is none; false, with the reason shown, when
    /// the movie player library cannot be loaded.
    bool ensurePlayer();
    void closePlayer();
    void onClosedByUser();

    BoardModel &m_board;
    platform::UserDialogs &m_dialogs;
    std::unique_ptr<PlayerWindow> m_player;
    QAbstractButton &m_capture;
    QAbstractButton &m_close;
    QList<QAction *> m_movieActions;
};

} // namespace movie
