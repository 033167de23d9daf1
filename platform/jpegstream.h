#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

#include <functional>

namespace platform::jpegstream {

/// Called once the size is known; returns false to stop (the picture is refused).
using Begin = std::function<bool(QSize size)>;
/// Receives `count` decoded rows from `firstRow` on, top to bottom, as B, G, R bytes,
/// `stride` bytes apart; returns false to stop.
using Rows = std::function<bool(int firstRow, int count, const unsigned char *bgr, int stride)>;

/// Decodes a JPEG held in memory strip by strip with libjpeg-turbo, so a picture of any
/// size costs only a few rows of memory. A damaged or truncated file is refused with a
/// reason in `error`.
bool decode(const QByteArray &bytes, const Begin &begin, const Rows &rows, QString *error);

} // namespace platform::jpegstream
