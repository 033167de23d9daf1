#pragma once

#include <QDialog>

#include <array>

class QLabel;
class QTimer;

/// The small "printing in progress" window: a picture slides from the left icon to the
/// right one while it changes between three frames. Modeless; it animates until closed.
class PrintProgressDialog : public QDialog {
    Q_OBJECT

public:
    explicit PrintProgressDialog(QWidget *parent = nullptr);

    /// One tick of the slide: the moving picture one step further to the right.
    void slidePicture();
    /// One tick of the animation: the moving picture shows the next of its three frames.
    void nextFrame();

    qint16 animFrame() const { return m_animFrame; }
    qint16 animLeft() const { return m_animLeft; }
    /// The moving picture's left edge in twips.
    int pictureLeft() const { return m_pictureLeft; }
    /// Which of the four stored frames ("Image3(0..3)") the moving picture shows now.
    int pictureFrame() const { return m_pictureFrame; }
    QTimer *slideTimer() const { return m_slideTimer; }
    QTimer *frameTimer() const { return m_frameTimer; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void stopAnimation();
    void showFrame(int frame);

    qint16 m_animFrame = 0;
    qint16 m_animLeft = 840;
    qint16 m_animStep = 80;
    int m_pictureLeft = 840;
    int m_pictureFrame = 0;
    QLabel *m_movingPicture = nullptr;
    std::array<QLabel *, 4> m_frames{};
    QTimer *m_slideTimer = nullptr;
    QTimer *m_frameTimer = nullptr;
};
