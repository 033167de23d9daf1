#pragma once

#include <QWidget>

namespace movie {

class MoviePlayerControl;

/// `DisplayMovie`: the player window, a sizable tool window beside the main window that
/// holds the player `ActiveMovie1`. Its top band lies above the client area, so the
/// client area shows the movie's picture and, when shown, the player's control panel.
class DisplayMovie : public QWidget {
    Q_OBJECT
public:
    DisplayMovie();
    ~DisplayMovie() override;

    MoviePlayerControl &ActiveMovie1() { return *m_player; }

    /// Sizes the window to its player, so the client area shows all of the player
    /// that lies inside it and nothing beside it.
    void frmResize2();
    /// Keeps the window above all other windows from now on.
    void makeTopmost();
    /// The client area as the user sees it, at its pixel size.
    QImage grabClientArea();

    /// Closes the window without reporting it as closed by the user.
    void closeQuietly();

Q_SIGNALS:
    /// The user closed the window with its own close box.
    void closedByUser();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void Form_Load();

    MoviePlayerControl *m_player = nullptr;
    bool m_quietClose = false;
};

} // namespace movie
