#pragma once

#include <QDateTime>
#include <QImage>

#include <functional>

class QWidget;

namespace movie {

/// Waits until the clock (read in whole seconds) has passed now + `seconds`,
/// processing window events meanwhile; with 0 it waits for the next second.
/// `secondsNow` reads the clock: the system's, in seconds since the epoch, unless a
/// caller brings its own.
void waitSeconds(int seconds, const std::function<qint64()> &secondsNow = &QDateTime::currentSecsSinceEpoch);

/// The pixels of the window's client area as it shows them, at its pixel size.
/// Palettes do not arise: the picture is always true colour.
QImage grabClientArea(QWidget &window);

} // namespace movie
