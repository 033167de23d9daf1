/*
 * Shows a small modeless window in which a picture of paper travels from a printer icon towards a
 * printed sheet. Two 100 ms timers drive it: one swaps the picture, the other moves the label. The
 * pictures are drawn once in the constructor and kept in labels that showFrame copies from. Both
 * timers need a running event loop, and closing the window stops them.
 */
#include "printing/printprogressdialog.h"

#include "platform/twips.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QTimer>

namespace {

using platform::twipsToPixels;

/// A control's place and size, given in twips, in screen pixels.
constexpr QRect twips(int left, int top, int width, int height)
{
    return platform::twipsRect(left, top, width, height);
}

/// A 32 x 32 icon: a printer (left end) or a printed sheet (right end).
QPixmap endIcon(bool printer)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(QPen(Qt::black, 1));
    if (printer) {
        p.setBrush(QColor(200, 200, 200));
        p.drawRect(3, 12, 26, 14);
        p.setBrush(Qt::white);
        p.drawRect(8, 4, 16, 8);
        p.drawRect(8, 22, 16, 7);
    } else {
        p.setBrush(Qt::white);
        p.drawRect(7, 2, 18, 28);
        for (int y = 8; y <= 24; y += 4)
            p.drawLine(10, y, 22, y);
    }
    return pixmap;
}

/// A 32 x 16 animation frame: a sheet of paper with the moving mark in another place.
QPixmap framePicture(int frame)
{
    QPixmap pixmap(32, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(Qt::black);
    p.setBrush(Qt::white);
    p.drawRect(1, 1, 30, 14);
    // The frame number sets both hue and place: frame 0 has a red mark at x 6, frame 2 one of hue
    // 180 at x 26.
    p.setBrush(QColor::fromHsv(frame * 90, 255, 220));
    p.drawEllipse(QPoint(6 + frame * 10, 8), 4, 4);
    return pixmap;
}

} // namespace

PrintProgressDialog::PrintProgressDialog(QWidget *parent)
    : QDialog(parent,
              Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("PrintProgressDialog"));
    setWindowTitle(QStringLiteral("印刷処理中"));
    setModal(false);
    setFixedSize(twipsToPixels(4545), twipsToPixels(930));

    auto *label1 = new QLabel(QStringLiteral("ただ今印刷処理をしています・・・"), this);
    label1->setObjectName(QStringLiteral("Label1"));
    label1->setGeometry(twips(840, 600, 2895, 255));
    auto *image1 = new QLabel(this);
    image1->setObjectName(QStringLiteral("Image1"));
    image1->setGeometry(twips(240, 240, 480, 480));
    image1->setPixmap(endIcon(true));
    auto *image2 = new QLabel(this);
    image2->setObjectName(QStringLiteral("Image2"));
    image2->setGeometry(twips(3840, 240, 480, 480));
    image2->setPixmap(endIcon(false));
    m_movingPicture = new QLabel(this);
    m_movingPicture->setObjectName(QStringLiteral("movePic"));
    m_movingPicture->setGeometry(twips(840, 240, 495, 255));
    const int frameLefts[] = {1800, 2280, 2880, 3600};
    for (int i = 0; i < 4; ++i) {
        // The frame store lies below the client area and is never seen.
        auto *frame = new QLabel(this);
        frame->setObjectName(QStringLiteral("Image3(%1)").arg(i));
        frame->setGeometry(twips(frameLefts[i], 1320, 480, 240));
        frame->setPixmap(framePicture(i));
        m_frames.at(size_t(i)) = frame;
    }

    // The animation starts at the left end, on frame 0.
    m_animFrame = 0;
    // The same 840 as the label's first geometry and the wrap in slidePicture; change them
    // together.
    m_animLeft = 840;
    m_animStep = 80;
    m_frameTimer = new QTimer(this);
    m_frameTimer->setObjectName(QStringLiteral("Timer2"));
    m_frameTimer->setInterval(100);
    connect(m_frameTimer, &QTimer::timeout, this, &PrintProgressDialog::nextFrame);
    m_frameTimer->start();
    // Only possible once the loop above has filled m_frames, since the picture is copied from
    // there.
    showFrame(0);
    m_slideTimer = new QTimer(this);
    m_slideTimer->setObjectName(QStringLiteral("Timer1"));
    m_slideTimer->setInterval(100);
    connect(m_slideTimer, &QTimer::timeout, this, &PrintProgressDialog::slidePicture);
    m_slideTimer->start();
}

void PrintProgressDialog::showFrame(int frame)
{
    m_pictureFrame = frame;
    m_movingPicture->setPixmap(m_frames.at(size_t(frame))->pixmap());
}

// Steps twice per tick but moves the label only after the first step: from 840 it shows 920, then
// 1080, so it travels 160 twips a tick. A step beyond 3240 returns to 840.
void PrintProgressDialog::slidePicture()
{
    auto advance = [this] {
        m_animLeft = qint16(m_animLeft + m_animStep);
        if (m_animLeft > 3240)
            m_animLeft = 840;
    };
    advance();
    repaint();
    m_pictureLeft = m_animLeft;
    m_movingPicture->move(twipsToPixels(m_pictureLeft), m_movingPicture->y());
    advance();
}

// Shows the current frame before advancing, so the first tick shows frame 0 again. The index wraps
// after 2, giving 0, 1, 2, 0.
void PrintProgressDialog::nextFrame()
{
    showFrame(m_animFrame);
    m_animFrame = qint16(m_animFrame + 1);
    if (m_animFrame > 2)
        m_animFrame = 0;
}

// Each timer is stopped before its interval becomes 0, because a running timer with interval 0
// would fire on every pass of the event loop.
void PrintProgressDialog::stopAnimation()
{
    m_frameTimer->stop();
    m_frameTimer->setInterval(0);
    showFrame(0);
    m_slideTimer->stop();
    m_slideTimer->setInterval(0);
}

// Without the stop, a window that is closed but not deleted would keep animating while hidden.
void PrintProgressDialog::closeEvent(QCloseEvent *event)
{
    stopAnimation();
    QDialog::closeEvent(event);
}
