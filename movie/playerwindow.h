#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>

namespace movie {

/// The player window as the movie mode drives it. The window and its player live in
/// the movie player library, which is loaded when the first movie opens, so that the
/// multimedia libraries do not load with the program.
class PlayerWindow : public QWidget {
public:
    using QWidget::QWidget;

    /// Loads the movie into the player, which starts it.
    virtual void loadMovie(const QString &file) = 0;
    virtual void setControlPanelShown(bool shown) = 0;
    virtual void playMovie() = 0;
    virtual void pauseMovie() = 0;
    virtual void stopMovie() = 0;
    /// Sizes the window to its player.
    virtual void fitToPlayer() = 0;
    /// Keeps the window above all other windows from now on.
    virtual void makeTopmost() = 0;
    /// The client area as the user sees it, at its pixel size.
    virtual QImage grabClientArea() = 0;
    /// Closes the window without reporting it as closed by the user.
    virtual void closeQuietly() = 0;
    /// Calls `handler` when the user closes the window with its own close box.
    virtual void whenClosedByUser(std::function<void()> handler) = 0;
};

/// Loads the movie player library (once) and makes a player window; nullptr with the
/// reason in `error` when the library cannot be loaded.
PlayerWindow *makePlayerWindow(QString *error = nullptr);

} // namespace movie
