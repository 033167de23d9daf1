#pragma once

#include "movie/playerprocess.h"

#include <QImage>
#include <QWidget>

class QSlider;
class QToolButton;

namespace movie {

/// Draws the frames that the player delivers, or a message when the movie cannot be
/// played. Because it draws them itself, grabbing it gives exactly what it shows.
class VideoView : public QWidget {
    Q_OBJECT
public:
    explicit VideoView(QWidget *parent);
    void setFrame(const QImage &frame);
    void setMessage(const QString &message);
    void clear();
    const QImage &frame() const { return m_frame; }
    const QString &message() const { return m_message; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_frame;
    QString m_message;
};

/// The movie player of the player window. Setting the file name loads
/// the movie and starts it; the player sizes itself to the movie, and its own control
/// panel (play, pause, stop, position) can be shown or hidden under the picture. The
/// movie plays in a player program of its own (PlayerProcess); its frames are drawn
/// here, and when that program ends while it plays, the picture gives way to a message
/// and the rest of the program carries on.
class MoviePlayer : public QWidget {
    Q_OBJECT
public:
    /// Height of the player's top band, which lies above the window's client area.
    static constexpr int kHiddenTop = 24;

    explicit MoviePlayer(QWidget *parent);
    ~MoviePlayer() override;

    void setFileName(const QString &path);
    QString fileName() const { return m_fileName; }
    void setControlPanelShown(bool shown);
    bool controlPanelShown() const { return m_panelShown; }
    void play();
    void pause();
    void stop();

    /// The player of the current movie; each file loaded gets a player program of its own.
    PlayerProcess &process() { return *m_process; }
    VideoView &view() { return *m_view; }
    QWidget &controlPanel() { return *m_panel; }
    /// The size of the movie's picture as the player shows it, pixels.
    QSize pictureSize() const { return m_pictureSize; }

Q_SIGNALS:
    /// The player changed its own size (a movie loaded, the panel shown or hidden).
    void playerResized();
    /// The player itself received the keyboard focus.
    void focusReceived();

protected:
    void focusInEvent(QFocusEvent *event) override;

private:
    void onFrame(const QImage &picture);
    void onFailed(const QString &reason);
    void onStopped(const QString &reason);
    void onDuration(qint64 duration);
    void onPosition(qint64 position);
    void relayout();
    /// The largest picture that fits on the screen with the window's bands.
    QSize largestPicture() const;
    QString failureText(const QString &detail) const;

    PlayerProcess *m_process = nullptr;
    VideoView *m_view = nullptr;
    QWidget *m_panel = nullptr;
    QToolButton *m_play = nullptr;
    QToolButton *m_pause = nullptr;
    QToolButton *m_stop = nullptr;
    QSlider *m_position = nullptr;
    QString m_fileName;
    QSize m_pictureSize;
    bool m_panelShown = true;
    bool m_sliderHeld = false;
    bool m_failed = false;  ///< the current file cannot be played
    bool m_stopped = false; ///< the player program of the current file has ended
};

} // namespace movie
