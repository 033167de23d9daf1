#pragma once

#include <QDialog>

#include <array>

class QLabel;
class QTimer;

/// The small "printing in progress" window: a picture slides from the left icon to the
/// right one while it changes between three frames. Modeless; it animates until closed.
class DlgBackGroud : public QDialog {
    Q_OBJECT

public:
    explicit DlgBackGroud(QWidget *parent = nullptr);

    void Timer1_Timer(); ///< moves movePic
    void Timer2_Timer(); ///< changes movePic's picture

    qint16 animFrame() const { return m_animFrame; }
    qint16 animLeft() const { return m_animLeft; }
    /// movePic's left edge in twips.
    int movePicLeft() const { return m_movePicLeft; }
    /// Which of Image3(0..3) movePic shows now.
    int movePicFrame() const { return m_movePicFrame; }
    QTimer *timer1() const { return m_timer1; }
    QTimer *timer2() const { return m_timer2; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void Form_Unload();
    void showFrame(int frame);

    qint16 m_animFrame = 0;
    qint16 m_animLeft = 840;
    qint16 m_animStep = 80;
    int m_movePicLeft = 840;
    int m_movePicFrame = 0;
    QLabel *m_movePic = nullptr;
    std::array<QLabel *, 4> m_frames{};
    QTimer *m_timer1 = nullptr;
    QTimer *m_timer2 = nullptr;
};
