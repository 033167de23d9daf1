#pragma once

// The messages between the player window and the player program that plays its movie
// in a process of its own. Each message is a header (body length, kind, stamp; 32-bit
// little-endian each) followed by its body. The stamp of a report is the number of the
// last command the player program had carried out when it sent the report, so that the
// window can tell what was sent before a command of its own took effect.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

namespace movie::protocol {

/// From the window to the player program.
enum class Command : quint32 {
    Load = 1, ///< file (UTF-8 path), largest picture size; the movie starts
    Play,
    Pause,
    Stop,
    Seek,       ///< position, milliseconds
    FrameShown, ///< the window has taken a frame: the next one may come
};

/// From the player program to the window.
enum class Report : quint32 {
    Frame = 1, ///< start time (µs) and the picture, RGB32 at the size to show
    Duration,  ///< milliseconds
    Position,  ///< milliseconds
    Playback,  ///< PlaybackState
    Failed,    ///< the movie cannot be played; the backend's reason (UTF-8)
    Tracks,    ///< number of sound tracks, whether they play on a sound output
};

enum class PlaybackState : qint32 { Stopped = 0, Playing = 1, Paused = 2 };

/// A message as read: its body lies in the buffer it was read from, and is valid as
/// long as that buffer is not changed.
struct Message {
    quint32 kind = 0;
    quint32 stamp = 0;
    QByteArrayView body;
};

/// Longest body accepted: a frame of the largest picture a screen shows, and more.
inline constexpr qsizetype kMaxBody = 128 * 1024 * 1024;

QByteArray encode(quint32 kind, quint32 stamp, QByteArrayView body = {});
/// Reads the complete message that starts at `at` in `buffer` and moves `at` past it;
/// nothing while it is incomplete. `broken` becomes true when the buffer cannot hold a
/// message there at all.
std::optional<Message> take(const QByteArray &buffer, qsizetype &at, bool &broken);

/// Bodies of single numbers and texts.
QByteArray number(qint64 value);
qint64 number(QByteArrayView body, qint64 fallback = 0);
QByteArray load(const QString &file, QSize largest);
bool load(QByteArrayView body, QString &file, QSize &largest);
/// Appends a whole frame message to `out`: start time and the picture, whose pixels are
/// taken as RGB32 (an opaque ARGB32 picture, as a movie's frames are, as it is).
void appendFrameMessage(QByteArray &out, quint32 stamp, qint64 startUs, const QImage &picture);
/// The picture (RGB32), null when the body is not a frame.
QImage frame(QByteArrayView body, qint64 &startUs);
QByteArray tracks(int count, bool sounding);
bool tracks(QByteArrayView body, int &count, bool &sounding);

/// The size at which the player shows a movie: its own, unless that is larger than
/// `largest`, then fitted into it.
QSize pictureSizeFor(QSize movieSize, QSize largest);

} // namespace movie::protocol
