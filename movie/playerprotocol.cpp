/*
 * Turns player commands and reports into bytes and back. encode and appendFrameMessage put a
 * 12-byte header in front of a body; take walks a received buffer and hands out one message at a
 * time, whose body goes to the reader that matches its kind. Each body writer has a reader that
 * must name the same fields in the same order, since nothing in the bytes describes them. No state
 * is kept here: the caller owns the buffer and the read position.
 */
#include "playerprotocol.h"

#include <QDataStream>
#include <QIODevice>
#include <QtEndian>

#include <cstring>

namespace movie::protocol {

namespace {

constexpr qsizetype kHeader = 12;
// Both ends are the same build: the stream format is the one of its Qt.

/// A stream over the body without copying it.
QByteArray unowned(QByteArrayView body)
{
    // The array only points at the bytes of `body`, so they must outlive every stream that reads
    // from it.
    return QByteArray::fromRawData(body.data(), body.size());
}

void writeHeader(char *at, quint32 length, quint32 kind, quint32 stamp)
{
    qToLittleEndian<quint32>(length, at);
    qToLittleEndian<quint32>(kind, at + 4);
    qToLittleEndian<quint32>(stamp, at + 8);
}

constexpr qsizetype kFrameFields = 8 + 4 + 4; // start time, width, height

} // namespace

QByteArray encode(quint32 kind, quint32 stamp, QByteArrayView body)
{
    QByteArray message(kHeader + body.size(), Qt::Uninitialized);
    writeHeader(message.data(), quint32(body.size()), kind, stamp);
    // An empty view may carry a null pointer, which memcpy must not be given even for zero bytes.
    if (!body.isEmpty())
        std::memcpy(message.data() + kHeader, body.data(), size_t(body.size()));
    return message;
}

std::optional<Message> take(const QByteArray &buffer, qsizetype &at, bool &broken)
{
    // `at` stays put while bytes are missing, so the caller can append more and call again.
    if (buffer.size() - at < kHeader)
        return std::nullopt;
    const char *header = buffer.constData() + at;
    const quint32 length = qFromLittleEndian<quint32>(header);
    // Checked before waiting for the body; otherwise a senseless length would leave the reader
    // waiting for bytes that never come. `broken` is only ever set here, so the caller has to
    // start it as false.
    if (qsizetype(length) > kMaxBody) {
        broken = true;
        return std::nullopt;
    }
    if (buffer.size() - at < kHeader + qsizetype(length))
        return std::nullopt;
    Message m;
    m.kind = qFromLittleEndian<quint32>(header + 4);
    m.stamp = qFromLittleEndian<quint32>(header + 8);
    m.body = QByteArrayView(header + kHeader, qsizetype(length));
    // An 8-byte body read at 0 moves `at` to 20, where the next header starts.
    at += kHeader + length;
    return m;
}

QByteArray number(qint64 value)
{
    QByteArray body;
    QDataStream out(&body, QIODevice::WriteOnly);
    out << value;
    return body;
}

qint64 number(QByteArrayView body, qint64 fallback)
{
    QDataStream in(unowned(body));
    qint64 value = 0;
    in >> value;
    // A body shorter than 8 bytes gives the fallback; bytes after the number are ignored.
    return in.status() == QDataStream::Ok ? value : fallback;
}

QByteArray load(const QString &file, QSize largest)
{
    QByteArray body;
    QDataStream out(&body, QIODevice::WriteOnly);
    out << file << largest;
    return body;
}

bool load(QByteArrayView body, QString &file, QSize &largest)
{
    QDataStream in(unowned(body));
    in >> file >> largest;
    return in.status() == QDataStream::Ok;
}

void appendFrameMessage(QByteArray &out, quint32 stamp, qint64 startUs, const QImage &picture)
{
    // Frames are large: the message is written in one go into the room the buffer
    // already has, the pixels copied once.
    const QImage::Format format = picture.format();
    // These formats all hold four bytes per pixel in the same channel order, so their rows can be
    // copied unconverted; the receiver ignores the alpha byte.
    const bool asIs = format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
                      format == QImage::Format_ARGB32_Premultiplied;
    const QImage rgb = asIs ? picture : picture.convertToFormat(QImage::Format_RGB32);
    const qsizetype row = qsizetype(rgb.width()) * 4;
    // A 640 x 480 picture has rows of 2560 bytes and a body of 16 + 2560 * 480 = 1228816 bytes.
    const qsizetype length = kFrameFields + row * rgb.height();
    const qsizetype start = out.size();
    // Resizing can move the buffer, so the write pointer is taken only afterwards.
    out.resize(start + kHeader + length);
    char *at = out.data() + start;
    writeHeader(at, quint32(length), quint32(Report::Frame), stamp);
    at += kHeader;
    // The fields are big-endian, unlike the header; frame reads them at the same offsets 0, 8 and
    // 12.
    qToBigEndian<qint64>(startUs, at);
    qToBigEndian<qint32>(rgb.width(), at + 8);
    qToBigEndian<qint32>(rgb.height(), at + 12);
    at += kFrameFields;
    for (int y = 0; y < rgb.height(); ++y, at += row)
        std::memcpy(at, rgb.constScanLine(y), size_t(row));
}

QImage frame(QByteArrayView body, qint64 &startUs)
{
    if (body.size() < kFrameFields)
        return {};
    const char *at = body.data();
    startUs = qFromBigEndian<qint64>(at);
    const qint32 width = qFromBigEndian<qint32>(at + 8);
    const qint32 height = qFromBigEndian<qint32>(at + 12);
    // With both sides at most 16384 the pixels take at most 1 GiB, so the size computed below
    // cannot overflow. `startUs` is already set when this returns a null picture.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return {};
    const qsizetype row = qsizetype(width) * 4;
    // Only an exact match passes, which keeps the row copies below inside the body.
    if (body.size() != kFrameFields + row * height)
        return {};
    QImage picture(width, height, QImage::Format_RGB32);
    if (picture.isNull())
        return {};
    at += kFrameFields;
    for (int y = 0; y < height; ++y, at += row)
        std::memcpy(picture.scanLine(y), at, size_t(row));
    return picture;
}

QByteArray tracks(int count, bool sounding)
{
    QByteArray body;
    QDataStream out(&body, QIODevice::WriteOnly);
    out << qint32(count) << sounding;
    return body;
}

bool tracks(QByteArrayView body, int &count, bool &sounding)
{
    QDataStream in(unowned(body));
    qint32 n = 0;
    in >> n >> sounding;
    // Assigned even when reading failed, so the caller must look at the result before using
    // `count`.
    count = n;
    return in.status() == QDataStream::Ok;
}

QSize pictureSizeFor(QSize movieSize, QSize largest)
{
    if (movieSize.width() <= largest.width() && movieSize.height() <= largest.height())
        return movieSize;
    // A 1920 x 1080 movie with 1280 x 1024 allowed becomes 1280 x 720. The box is never below 64 x
    // 48, so the result can exceed a tiny `largest`.
    return movieSize.scaled(largest.expandedTo(QSize(64, 48)), Qt::KeepAspectRatio);
}

} // namespace movie::protocol
