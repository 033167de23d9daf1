#include "screengrab.h"

#include <QEventLoop>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

namespace movie {

void waitSeconds(int seconds, const std::function<qint64()> &secondsNow)
{
    const qint64 target = secondsNow() + seconds;
    while (secondsNow() <= target) {
        // Short naps instead of spinning: events still run, the processor rests.
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

QImage grabClientArea(QWidget &window)
{
    // The widgets draw the picture themselves, so rendering them gives the pixels that
    // the client area shows, also when another window covers it.
    QImage image = window.grab(window.rect()).toImage();
    if (image.isNull())
        return image;
    image.setDevicePixelRatio(1.0);
    if (image.size() != window.size())
        image = image.scaled(window.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image.convertToFormat(QImage::Format_RGB32);
}

} // namespace movie
