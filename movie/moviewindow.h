#pragma once

#include "movie/playerwindow.h"

namespace movie {

class MoviePlayer;

/// The movie window "ムービー": the player window, a sizable tool window beside the main
/// window that holds the movie player. The player's top band lies above the client area,
/// so the client area shows the movie's picture and, when shown, the player's control
/// panel.
class MovieWindow : public PlayerWindow {
    Q_OBJECT
public:
    MovieWindow();
    ~MovieWindow() override;

    MoviePlayer &player() { return *m_player; }

    /// Sizes the window to its player, so the client area shows all of the player
    /// that lies inside it and nothing beside it.
    void fitToPlayer() override;
    /// Keeps the window above all other windows from now on.
    void makeTopmost() override;
    /// The client area as the user sees it, at its pixel size.
    QImage grabClientArea() override;

    /// Closes the window without reporting it as closed by the user.
    void closeQuietly() override;

    void loadMovie(const QString &file) override;
    void setControlPanelShown(bool shown) override;
    void playMovie() override;
    void pauseMovie() override;
    void stopMovie() override;
    void whenClosedByUser(std::function<void()> handler) override;

Q_SIGNALS:
    /// The user closed the window with its own close box.
    void closedByUser();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    /// Shown with the player's control panel, above the main window.
    void showWithControlPanel();

    MoviePlayer *m_player = nullptr;
    bool m_quietClose = false;
};

} // namespace movie
