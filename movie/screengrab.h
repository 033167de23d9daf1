#pragma once

#include <QImage>

class QWidget;

namespace movie {

/// Waits until the clock (read in whole seconds) has passed now + n seconds,
/// processing window events meanwhile; with 0 it waits for the next second.
void WaitSeconds(qint16 n);

/// The pixels of the window's client area as it shows them, at its pixel size.
/// Palettes do not arise: the picture is always true colour.
QImage GrabClientArea(QWidget &window);

} // namespace movie
