// The messages between the player window and its player program: framing over a byte
// stream that arrives in pieces of any size, pictures that cross intact, and bodies
// that are cut short or lie about their size refused.

#include "movie/playerprotocol.h"

#include <QtTest>

using namespace movie;

// Round-trips the player's messages in memory, without a window or a second process. Outgoing data
// is built with encode or appendFrameMessage; take then reads one message at a time from a buffer,
// moving the offset it is given past what it has read and raising a flag when the stream cannot be
// valid. Bodies are decoded in a second step by frame, load, tracks and number, which have to cope
// with wrong sizes themselves, because take checks only the framing.
class TestPlayerProtocol : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void messagesSurviveAnyCut_data();
    void messagesSurviveAnyCut();
    void oversizedLengthIsBroken();
    void framesCrossIntact_data();
    void framesCrossIntact();
    void badFramesAreRefused_data();
    void badFramesAreRefused();
    void loadAndTracksCross();
    void pictureSize_data();
    void pictureSize();
};

void TestPlayerProtocol::messagesSurviveAnyCut_data()
{
    QTest::addColumn<int>("piece");
    // The header is 12 bytes long, so 11, 12 and 13 cut just before, at and just after its end.
    // 4096 puts two whole messages and part of the third into one piece.
    for (int piece : {1, 3, 11, 12, 13, 4096})
        QTest::addRow("pieces of %d bytes", piece) << piece;
}

// Three messages (one with an empty body) fed in pieces come out whole, in order.
void TestPlayerProtocol::messagesSurviveAnyCut()
{
    QFETCH(int, piece);
    // The second message is a bare header. The stamp 4000000000 is above 2147483647, so it would
    // come back wrong if it passed through a signed 32-bit number.
    const QByteArray stream = protocol::encode(1, 7, "first") + protocol::encode(2, 8) +
                              protocol::encode(3, 4000000000u, QByteArray(5000, 'x'));
    QByteArray buffer;
    struct Read {
        quint32 kind;
        quint32 stamp;
        QByteArray body;
    };
    QList<Read> out;
    bool broken = false;
    for (qsizetype from = 0; from < stream.size(); from += piece) {
        buffer.append(stream.mid(from, piece));
        qsizetype at = 0;
        // One piece may complete several messages or none, hence the loop. Bodies are copied out
        // here, because the remove below shifts the bytes they were read from.
        while (std::optional<protocol::Message> m = protocol::take(buffer, at, broken))
            out.append({m->kind, m->stamp, m->body.toByteArray()});
        // Drops only what was read. The start of an unfinished message stays in front, and the
        // next piece is appended to it.
        buffer.remove(0, at);
        // A message that is merely incomplete must not count as broken, or small pieces would end
        // the connection.
        QVERIFY(!broken);
    }
    QCOMPARE(out.size(), 3);
    QCOMPARE(out[0].kind, 1u);
    QCOMPARE(out[0].stamp, 7u);
    QCOMPARE(out[0].body, QByteArray("first"));
    QCOMPARE(out[1].kind, 2u);
    QVERIFY(out[1].body.isEmpty());
    QCOMPARE(out[2].stamp, 4000000000u);
    QCOMPARE(out[2].body, QByteArray(5000, 'x'));
    QVERIFY(buffer.isEmpty());
}

void TestPlayerProtocol::oversizedLengthIsBroken()
{
    QByteArray buffer = protocol::encode(1, 1);
    // The length has its lowest byte first, so byte 3 is the highest one and makes the length at
    // least 0x7f000000.
    buffer[3] = char(0x7f); // a length of about two gigabytes
    bool broken = false;
    qsizetype at = 0;
    // No message alone could also mean "wait for more"; the flag is what tells the caller that
    // waiting is pointless.
    QVERIFY(!protocol::take(buffer, at, broken));
    QVERIFY(broken);
    QCOMPARE(at, 0);
}

void TestPlayerProtocol::framesCrossIntact_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("format");
    QTest::newRow("1 x 1") << QSize(1, 1) << int(QImage::Format_RGB32);
    // A row of 161 pixels takes 483 bytes, which QImage pads to 484. Sending the memory as it lies
    // would carry the padding along.
    QTest::newRow("odd width, RGB888") << QSize(161, 121) << int(QImage::Format_RGB888);
    QTest::newRow("premultiplied") << QSize(320, 240) << int(QImage::Format_ARGB32_Premultiplied);
}

void TestPlayerProtocol::framesCrossIntact()
{
    QFETCH(QSize, size);
    QFETCH(int, format);
    QImage picture(size, QImage::Format(format));
    // Red follows x, green follows y and blue their sum, so shifted rows or swapped channels show
    // up in the comparison.
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            picture.setPixelColor(x, y, QColor((x * 7) % 256, (y * 13) % 256, (x + y) % 256));
    // The frame is appended to a buffer already in use, so it must leave the earlier message whole
    // and count its length from its own start.
    QByteArray message = protocol::encode(9, 1, "before");
    protocol::appendFrameMessage(message, 42, 123456789, picture);
    bool broken = false;
    qsizetype at = 0;
    QVERIFY(protocol::take(message, at, broken)); // the message before it
    const std::optional<protocol::Message> read = protocol::take(message, at, broken);
    QVERIFY(read);
    QCOMPARE(at, message.size());
    QCOMPARE(protocol::Report(read->kind), protocol::Report::Frame);
    QCOMPARE(read->stamp, 42u);
    qint64 start = 0;
    const QImage back = protocol::frame(read->body, start);
    QCOMPARE(start, 123456789);
    // Whatever format went in, RGB32 comes out. The pixels set above are opaque, so the
    // premultiplied row loses nothing by it.
    QCOMPARE(back.format(), QImage::Format_RGB32);
    QCOMPARE(back, picture.convertToFormat(QImage::Format_RGB32));
}

void TestPlayerProtocol::badFramesAreRefused_data()
{
    QTest::addColumn<QByteArray>("body");
    QByteArray good;
    protocol::appendFrameMessage(good, 1, 0, QImage(QSize(4, 3), QImage::Format_RGB32));
    // Cuts off the 12-byte header to leave the bare body: an 8-byte start time, then the width,
    // the height and the pixels.
    good = good.mid(12);
    QTest::newRow("empty") << QByteArray();
    // A row is 4 pixels of 4 bytes, so 16 bytes less is exactly one row.
    QTest::newRow("a row short") << good.left(good.size() - 16);
    // Extra bytes are refused as well: the body has to match its stated size exactly.
    QTest::newRow("a byte long") << good + 'x';
    QByteArray zero = good;
    // Unlike the header's length, the width has its highest byte first. It fills bytes 8 to 11,
    // and byte 11 holds the 4.
    zero[8 + 3] = 0; // width 0
    QTest::newRow("no width") << zero;
    QByteArray huge = good;
    huge[8 + 1] = char(0x40); // width 0x400004
    QTest::newRow("width beyond any screen") << huge;
}

void TestPlayerProtocol::badFramesAreRefused()
{
    QFETCH(QByteArray, body);
    qint64 start = 0;
    QVERIFY(protocol::frame(body, start).isNull());
}

void TestPlayerProtocol::loadAndTracksCross()
{
    QString file;
    QSize largest;
    // The overloads pair up: with a path and a size, load builds a body; with a body and two
    // outputs it reads one and returns whether that worked. tracks and number are nested the same
    // way below.
    QVERIFY(protocol::load(protocol::load(QStringLiteral("/動画/旅行 2024.mp4"), QSize(1200, 800)), file,
                           largest));
    QCOMPARE(file, QStringLiteral("/動画/旅行 2024.mp4"));
    QCOMPARE(largest, QSize(1200, 800));
    QVERIFY(!protocol::load(QByteArray("\x01"), file, largest));

    int count = 0;
    bool sounding = false;
    QVERIFY(protocol::tracks(protocol::tracks(2, true), count, sounding));
    QCOMPARE(count, 2);
    QVERIFY(sounding);
    QCOMPARE(protocol::number(protocol::number(-42)), -42);
    // Two bytes are too short for a number, so the fallback passed as second argument comes back.
    QCOMPARE(protocol::number(QByteArray("ab"), 9), 9);
}

void TestPlayerProtocol::pictureSize_data()
{
    QTest::addColumn<QSize>("movie");
    QTest::addColumn<QSize>("largest");
    QTest::addColumn<QSize>("shown");
    QTest::newRow("fits") << QSize(320, 240) << QSize(1152, 640) << QSize(320, 240);
    QTest::newRow("exactly") << QSize(1152, 640) << QSize(1152, 640) << QSize(1152, 640);
    // The smaller of 1152 / 1920 = 0.6 and 640 / 1080 = 0.593 decides. The width becomes 1920 *
    // 640 / 1080 = 1137.8, cut down to 1137, not rounded up.
    QTest::newRow("full HD on a small screen") << QSize(1920, 1080) << QSize(1152, 640) << QSize(1137, 640);
    QTest::newRow("tall phone movie") << QSize(1080, 1920) << QSize(1152, 640) << QSize(360, 640);
}

void TestPlayerProtocol::pictureSize()
{
    QFETCH(QSize, movie);
    QFETCH(QSize, largest);
    QFETCH(QSize, shown);
    QCOMPARE(protocol::pictureSizeFor(movie, largest), shown);
}

QTEST_GUILESS_MAIN(TestPlayerProtocol)
#include "tst_playerprotocol.moc"
