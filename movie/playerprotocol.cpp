#include "playerprotocol.h"

#include <QDataStream>
#include <QIODevice>
#include <QtEndian>

#include <cstring>

namespace movie::protocol {

namespace {

constexpr qsizetype kHeader = 12;
// Both ends are the same build: the stream format is the one of its Qt.

} // namespace

QByteArray encode(quint32 kind, quint32 stamp, const QByteArray &body)
{
    QByteArray message(kHeader + body.size(), Qt::Uninitialized);
    qToLittleEndian<quint32>(quint32(body.size()), message.data());
    qToLittleEndian<quint32>(kind, message.data() + 4);
    qToLittleEndian<quint32>(stamp, message.data() + 8);
    if (!body.isEmpty())
        std::memcpy(message.data() + kHeader, body.constData(), size_t(body.size()));
    return message;
}

std::optional<Message> take(QByteArray &buffer, bool &broken)
{
    if (buffer.size() < kHeader)
        return std::nullopt;
    const quint32 length = qFromLittleEndian<quint32>(buffer.constData());
    if (qsizetype(length) > kMaxBody) {
        broken = true;
        return std::nullopt;
    }
    if (buffer.size() < kHeader + qsizetype(length))
        return std::nullopt;
    Message m;
    m.kind = qFromLittleEndian<quint32>(buffer.constData() + 4);
    m.stamp = qFromLittleEndian<quint32>(buffer.constData() + 8);
    m.body = buffer.mid(kHeader, length);
    buffer.remove(0, kHeader + length);
    return m;
}

QByteArray number(qint64 value)
{
    QByteArray body;
    QDataStream out(&body, QIODevice::WriteOnly);
    out << value;
    return body;
}

qint64 number(const QByteArray &body, qint64 fallback)
{
    QDataStream in(body);
    qint64 value = 0;
    in >> value;
    return in.status() == QDataStream::Ok ? value : fallback;
}

QByteArray load(const QString &file, QSize largest)
{
    QByteArray body;
    QDataStream out(&body, QIODevice::WriteOnly);
    out << file << largest;
    return body;
}

bool load(const QByteArray &body, QString &file, QSize &largest)
{
    QDataStream in(body);
    in >> file >> largest;
    return in.status() == QDataStream::Ok;
}

QByteArray frame(qint64 startUs, const QImage &picture)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    QByteArray body;
    {
        QDataStream out(&body, QIODevice::WriteOnly);
        out << startUs << qint32(rgb.width()) << qint32(rgb.height());
    }
    const qsizetype row = qsizetype(rgb.width()) * 4;
    const qsizetype header = body.size();
    body.resize(header + row * rgb.height());
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(body.data() + header + row * y, rgb.constScanLine(y), size_t(row));
    return body;
}

QImage frame(const QByteArray &body, qint64 &startUs)
{
    QDataStream in(body);
    qint32 width = 0;
    qint32 height = 0;
    in >> startUs >> width >> height;
    constexpr qsizetype header = 8 + 4 + 4;
    if (in.status() != QDataStream::Ok || width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return {};
    const qsizetype row = qsizetype(width) * 4;
    if (body.size() != header + row * height)
        return {};
    QImage picture(width, height, QImage::Format_RGB32);
    if (picture.isNull())
        return {};
    for (int y = 0; y < height; ++y)
        std::memcpy(picture.scanLine(y), body.constData() + header + row * y, size_t(row));
    return picture;
}

QByteArray tracks(int count, bool sounding)
{
    QByteArray body;
    QDataStream out(&body, QIODevice::WriteOnly);
    out << qint32(count) << sounding;
    return body;
}

bool tracks(const QByteArray &body, int &count, bool &sounding)
{
    QDataStream in(body);
    qint32 n = 0;
    in >> n >> sounding;
    count = n;
    return in.status() == QDataStream::Ok;
}

QSize pictureSizeFor(QSize movieSize, QSize largest)
{
    if (movieSize.width() <= largest.width() && movieSize.height() <= largest.height())
        return movieSize;
    return movieSize.scaled(largest.expandedTo(QSize(64, 48)), Qt::KeepAspectRatio);
}

} // namespace movie::protocol
