/*
 * Builds Windows metafiles in memory, writes them to a temporary folder and checks what
 * loadPicture and the board make of them. A Metafile collects records through chained calls;
 * plain() or placeable() then wraps a copy of them in headers whose lengths and checksum agree
 * with the content. Some tests sample the pixels and sizes of a picture built from known shapes,
 * others cut, overwrite or inflate the bytes and expect a refusal. Broken data, a canvas too large
 * and a drawing too costly are told apart by the error text, the unsupported flag and whether the
 * board raises a message.
 */
#include "imaging/picturefile.h"
#include "platform/textfile.h"
#include "testutils.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <initializer_list>
#include <thread>
#include <vector>

using namespace imaging;

namespace {

// Writes Windows metafiles record by record, so that tests know every shape and can
// damage the result on purpose.
class Metafile {
public:
    using Words = std::initializer_list<int>;

    // Appends one record and returns the object for chaining, so the order of the calls is the
    // order of drawing.
    Metafile &record(quint16 function, const QList<quint16> &params)
    {
        QByteArray r;
        // The length counts 16-bit words and includes itself (two words) and the function (one): a
        // rectangle with four parameters is 3 + 4 = 7 words, 14 bytes.
        put32(r, quint32(3 + params.size()));
        put16(r, function);
        for (quint16 p : params)
            put16(r, p);
        m_records += r;
        return *this;
    }
    // Takes the braced lists of the helpers below as int, so negative coordinates need no cast.
    // Each value wraps to 16 bits: -300 is stored as 65236, which is -300 again when read as
    // signed.
    Metafile &record(quint16 function, Words params)
    {
        return record(function, QList<quint16>(params.begin(), params.end()));
    }

    // Metafile records hold the parameters of a drawing call in reverse, so y goes before x,
    // height before width, and a box is written bottom, right, top, left.
    Metafile &windowOrg(int x, int y) { return record(0x020B, {y, x}); }
    Metafile &windowExt(int w, int h) { return record(0x020C, {h, w}); }
    Metafile &mapMode(int mode) { return record(0x0103, {mode}); }
    // Object creation takes the lowest free slot, so the n-th live object has index n.
    Metafile &nullPen() { return record(0x02FA, {5, 0, 0, 0, 0}); }
    // A colour takes two words, red and green in the first and blue in the second. The 0 after the
    // width is the y part of the pen's width point, which has no effect.
    Metafile &pen(QColor c, int width) { return record(0x02FA, {0, width, 0, rg(c), c.blue()}); }
    Metafile &solidBrush(QColor c) { return record(0x02FC, {0, rg(c), c.blue(), 0}); }
    Metafile &select(int object) { return record(0x012D, {object}); }
    // Frees the slot for the next object created; quarters() relies on this to use slot 1 twice.
    Metafile &remove(int object) { return record(0x01F0, {object}); }
    Metafile &rectangle(int l, int t, int r, int b) { return record(0x041B, {b, r, t, l}); }
    Metafile &ellipse(int l, int t, int r, int b) { return record(0x0418, {b, r, t, l}); }
    Metafile &moveTo(int x, int y) { return record(0x0214, {y, x}); }
    // A polygon of `count` points zigzagging from side to side down a `side` × `side` box.
    Metafile &zigzag(int count, int side)
    {
        // The count is a single word, so it must stay within 65535. With count 500 and side 7000
        // the points run (0, 0), (7000, 14), (0, 28) and on to (7000, 6986), so each edge crosses
        // the full width.
        QList<quint16> params{quint16(count)};
        for (int i = 0; i < count; ++i)
            params << quint16(i % 2 ? side : 0) << quint16(qint64(i) * side / count);
        return record(0x0324, params);
    }
    Metafile &lineTo(int x, int y) { return record(0x0213, {y, x}); }
    Metafile &textColour(QColor c) { return record(0x0209, {rg(c), c.blue()}); }
    Metafile &transparentText() { return record(0x0102, {1}); }
    Metafile &font(int height, int charset, const QByteArray &face)
    {
        // A negative height asks for the height of the characters rather than of their cell; -60
        // is stored as 65476. 400 is the normal weight, and the character set sits in the high
        // byte of its word, 128 becoming 0x8000.
        QList<quint16> p{quint16(height), 0, 0, 0, 400, 0, quint16(charset << 8), 0, 0};
        // The face name needs its closing zero byte; words() adds another if the length is still
        // odd.
        p += words(face + QByteArray(1, '\0'));
        return record(0x02FB, p);
    }
    Metafile &textOut(int x, int y, const QByteArray &text)
    {
        // The count is in bytes and taken before padding, so the zero that words() adds to an odd
        // string is not part of the text: three bytes give a count of 3 and two words.
        QList<quint16> p{quint16(text.size())};
        p += words(text);
        p << quint16(y) << quint16(x);
        return record(0x0521, p);
    }
    // Text with a given advance for every byte, as programs write spaced text.
    Metafile &extTextOut(int x, int y, const QByteArray &text, const QList<quint16> &advances)
    {
        // The 0 is the options word; with no option set, no clipping rectangle follows it.
        // advances needs one entry per byte of text, so three two-byte characters need six.
        QList<quint16> p{quint16(y), quint16(x), quint16(text.size()), 0};
        p += words(text);
        p += advances;
        return record(0x0A32, p);
    }
    // A 24-bit bitmap of one colour stretched over the destination rectangle.
    Metafile &stretchBitmap(int x, int y, int w, int h, QColor c)
    {
        // The fields add up to the 40 bytes that the first one declares: 4 + 4 + 4 + 2 + 2, then
        // six zero fields of 4.
        QByteArray dib;
        put32(dib, 40);
        put32(dib, 2);
        put32(dib, 2);
        put16(dib, 1);
        put16(dib, 24);
        for (int i = 0; i < 6; ++i)
            put32(dib, 0);
        // Rows must fill a multiple of 4 bytes, and pixels are stored blue, green, red. The empty
        // QByteArray in front makes each + append a byte; without it the chars would be summed as
        // integers.
        for (int row = 0; row < 2; ++row) // 6 bytes of pixels and 2 of padding per row
            dib += QByteArray() + char(c.blue()) + char(c.green()) + char(c.red()) + char(c.blue()) +
                   char(c.green()) + char(c.red()) + QByteArray(2, '\0');
        // The raster operation 0x00CC0020, a plain copy, goes low word first. After the colour
        // usage word come the source height, width, y and x, then the same four for the
        // destination. With the 56-byte bitmap the record is 3 + 11 + 28 = 42 words.
        QList<quint16> p{0x0020, 0x00CC, 0, 2, 2, 0, 0, quint16(h), quint16(w), quint16(y), quint16(x)};
        p += words(dib);
        return record(0x0F43, p);
    }

    // Adds the end record and puts the 18-byte standard header in front. The object count in the
    // header comes from the caller and is not derived from the records, so a test with more
    // objects alive has to pass its own.
    QByteArray plain(int objects = 8) const
    {
        QByteArray body = m_records;
        put32(body, 3);
        put16(body, 0); // end of file
        QByteArray h;
        put16(h, 1);
        put16(h, 9);
        put16(h, 0x0300);
        // The file length is in words, this header included: the quarters() drawing without a
        // mapping mode has 124 bytes of records, 6 of end record and 18 of header, so 148 / 2 =
        // 74.
        put32(h, quint32((18 + body.size()) / 2));
        put16(h, quint16(objects));
        put32(h, largest());
        put16(h, 0);
        return h + body;
    }
    // Puts the 22-byte placeable header before plain(). The box is in drawing units and inch tells
    // how many of them make an inch, which together fix the physical size.
    QByteArray placeable(QRect box, int inch) const
    {
        QByteArray h;
        put32(h, 0x9AC6CDD7);
        put16(h, 0);
        // QRect::right() is left + width - 1, so the far edges are added up here: a box 1440 wide
        // from 0 must be stored as 0 to 1440. The values have to fit a signed 16-bit word.
        for (int v : {box.left(), box.top(), box.left() + box.width(), box.top() + box.height()})
            put16(h, quint16(qint16(v)));
        put16(h, quint16(inch));
        put32(h, 0);
        // The checksum is the XOR of the ten words before it, so it must come after all of them.
        // The bytes pass through quint8 because a negative char would set the upper bits of the
        // word.
        quint16 sum = 0;
        for (int i = 0; i < 20; i += 2)
            sum ^= quint16(quint8(h[i]) | quint8(h[i + 1]) << 8);
        put16(h, sum);
        return h + plain();
    }

    // Low byte first, as the format requires, whatever the byte order of the machine.
    static void put16(QByteArray &b, quint16 v) { b += char(v & 0xFF), b += char(v >> 8); }
    static void put32(QByteArray &b, quint32 v)
    {
        put16(b, quint16(v & 0xFFFF));
        put16(b, quint16(v >> 16));
    }

private:
    static quint16 rg(QColor c) { return quint16(c.red() | c.green() << 8); }
    static QList<quint16> words(QByteArray bytes)
    {
        // bytes is the function's own copy, so the padding does not reach the caller's array.
        if (bytes.size() % 2)
            bytes += '\0';
        QList<quint16> w;
        for (int i = 0; i < bytes.size(); i += 2)
            w << quint16(quint8(bytes[i]) | quint8(bytes[i + 1]) << 8);
        return w;
    }
    // Finds the longest record, in words, for the header. It starts at 3 because the end record
    // has that length and is not in m_records. record() writes no length below 3, so the walk
    // moves forward at each step. A zigzag of 500 points gives 3 + 1 + 1000 = 1004.
    quint32 largest() const
    {
        quint32 most = 3;
        for (qsizetype at = 0; at + 6 <= m_records.size();) {
            const quint32 w = quint32(quint8(m_records[at])) | quint32(quint8(m_records[at + 1])) << 8 |
                              quint32(quint8(m_records[at + 2])) << 16;
            most = std::max(most, w);
            at += qsizetype(w) * 2;
        }
        return most;
    }

    QByteArray m_records;
};

// These colours differ from each other and from white by more than twice the default tolerance of
// near() in some channel, so a sample can match only one of them.
const QColor kRed(220, 30, 30);
const QColor kBlue(30, 40, 210);
const QColor kGreen(20, 170, 60);

// Red left half, blue top-right quarter, white bottom-right quarter, in a w × h plane
// starting at (x, y), optionally under a mapping mode.
Metafile quarters(int x, int y, int w, int h, int mapMode = 0)
{
    Metafile m;
    if (mapMode)
        m.mapMode(mapMode);
    // The null pen takes slot 0 and keeps outlines off the areas that the tests sample; the
    // brushes then start at slot 1.
    m.windowOrg(x, y).windowExt(w, h).nullPen().select(0);
    m.solidBrush(kRed).select(1).rectangle(x, y, x + w / 2, y + h);
    // Removing the red brush frees slot 1, the blue one lands there, and select(1) now picks blue.
    // The last quarter is left unpainted and shows the background. For 1440 × 720 at the origin,
    // blue covers 720 to 1440 across and 0 to 360 down.
    m.remove(1).solidBrush(kBlue).select(1).rectangle(x + w / 2, y, x + w, y + h / 2);
    return m;
}

// Returns the path, or an empty string if the file cannot be opened or written in full. A file of
// the same name is replaced. The QFile closes on return, so the caller can load the file at once.
// Writing zero bytes counts as success.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return {};
    return path;
}

// Each channel is compared on its own, the tolerance itself still passes, and alpha is ignored.
bool near(QRgb pixel, QColor expected, int tolerance = 30)
{
    return std::abs(qRed(pixel) - expected.red()) <= tolerance &&
           std::abs(qGreen(pixel) - expected.green()) <= tolerance &&
           std::abs(qBlue(pixel) - expected.blue()) <= tolerance;
}

// The colour at a fraction of the picture's width and height.
QRgb at(const QImage &image, double fx, double fy)
{
    // Scaling by the size minus one keeps a fraction of 1.0 on the last pixel instead of one past
    // it. At 0.95 across 96 pixels the column is int(90.25) = 90.
    return image.pixel(int(fx * (image.width() - 1)), int(fy * (image.height() - 1)));
}

} // namespace

class TestWmf : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs a _data slot to build the table, then the slot it is named after once per row.
    // The two are matched by name, so they must be renamed together.
    void rendersShapesAtOwnSize_data();
    void rendersShapesAtOwnSize();
    void scaledDecodeKeepsNaturalSize();
    void drawsTextAndBitmaps();
    void spacedJapaneseText();
    void decodesInParallel();
    void boardPlacesMetafile();
    void refusesBrokenMetafiles_data();
    void refusesBrokenMetafiles();
    void survivesDamagedBytes();
    void boardRefusesBrokenMetafile();
    void refusesOversizedMetafile_data();
    void refusesOversizedMetafile();
    void boardShowsOversizedMetafileAsUnsupported();
    void refusesDrawingBeyondWorkBound_data();
    void refusesDrawingBeyondWorkBound();
    void drawsManySmallShapes();

private:
    // One folder shared by the tests and removed with the test object; a test that reuses a file
    // name replaces the earlier file.
    QTemporaryDir m_dir;
};

void TestWmf::rendersShapesAtOwnSize_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("pixels");
    QTest::addColumn<QSize>("twips");

    // One inch is 96 pixels and 1440 twips.
    QTest::newRow("placeable, box at the origin")
        << quarters(0, 0, 1440, 720).placeable(QRect(0, 0, 1440, 720), 1440) << QSize(96, 48)
        << QSize(1440, 720);
    // 2000 units at 1000 per inch are 2 inches, so 192 pixels and 2880 twips. The moved origin,
    // with a negative top, must not shift the drawing within the picture.
    QTest::newRow("placeable, box away from the origin")
        << quarters(500, -300, 2000, 1000).placeable(QRect(500, -300, 2000, 1000), 1000) << QSize(192, 96)
        << QSize(2880, 1440);
    // Without a placeable header the window extent is taken as pixels: 200 pixels of 15 twips each
    // are 3000 twips.
    QTest::newRow("plain, window extent in pixels")
        << quarters(0, 0, 200, 100).plain() << QSize(200, 100) << QSize(3000, 1500);
    QTest::newRow("plain, window origin moved")
        << quarters(40, 60, 120, 80).plain() << QSize(120, 80) << QSize(1800, 1200);

    QTest::newRow("placeable, anisotropic mapping")
        << quarters(0, 0, 1440, 720, 8).placeable(QRect(0, 0, 1440, 720), 1440) << QSize(96, 48)
        << QSize(1440, 720);
    // Mapping mode 8 gives units no fixed length, so the extent counts as pixels again: 1440 × 15
    // = 21600 twips. In the twips mode further down, the units do have a length.
    QTest::newRow("plain, anisotropic mapping")
        << quarters(0, 0, 1440, 720, 8).plain() << QSize(1440, 720) << QSize(21600, 10800);

    Metafile bare; // no window records: the box is taken as it stands in the plane
    bare.nullPen().select(0).solidBrush(kRed).select(1).rectangle(0, 0, 500, 500);
    bare.remove(1).solidBrush(kBlue).select(1).rectangle(500, 0, 1000, 250);
    QTest::newRow("placeable without window records")
        << bare.placeable(QRect(0, 0, 1000, 500), 500) << QSize(192, 96) << QSize(2880, 1440);

    Metafile twips; // a window measured in twips: 2880 × 1440 twips is 2 × 1 inches
    twips.mapMode(6);
    twips.windowOrg(0, 0).windowExt(2880, 1440).nullPen().select(0);
    twips.solidBrush(kRed).select(1).rectangle(0, 0, 1440, 1440);
    twips.remove(1).solidBrush(kBlue).select(1).rectangle(1440, 0, 2880, 720);
    QTest::newRow("plain, twips mapping mode") << twips.plain() << QSize(192, 96) << QSize(2880, 1440);
}

// Samples each area near its middle and near an outer corner, so a drawing that is shifted,
// mirrored or cropped fails even when its size is right.
void TestWmf::rendersShapesAtOwnSize()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, pixels);
    QFETCH(QSize, twips);
    const PictureLoad load = loadPicture(writeFile(m_dir, QStringLiteral("shapes.wmf"), bytes));
    QVERIFY2(load.ok(), qPrintable(load.error));
    QCOMPARE(load.naturalSize, pixels);
    QCOMPARE(load.image.size(), pixels);
    QCOMPARE(load.twips(), twips);
    QVERIFY(near(at(load.image, 0.25, 0.5), kRed));
    QVERIFY(near(at(load.image, 0.05, 0.95), kRed));
    QVERIFY(near(at(load.image, 0.75, 0.25), kBlue));
    QVERIFY(near(at(load.image, 0.95, 0.05), kBlue));
    QVERIFY(near(at(load.image, 0.75, 0.75), Qt::white));
    QVERIFY(near(at(load.image, 0.95, 0.95), Qt::white));
}

// The size given to loadPicture bounds the decoded image and keeps its proportions: 192 × 96
// within 48 × 48 becomes 48 × 24. naturalSize and twips() must still describe the whole picture.
void TestWmf::scaledDecodeKeepsNaturalSize()
{
    const QByteArray bytes = quarters(0, 0, 2880, 1440).placeable(QRect(0, 0, 2880, 1440), 1440);
    const PictureLoad load =
        loadPicture(writeFile(m_dir, QStringLiteral("scaled.wmf"), bytes), QSize(48, 48));
    QVERIFY2(load.ok(), qPrintable(load.error));
    QCOMPARE(load.naturalSize, QSize(192, 96));
    QCOMPARE(load.image.size(), QSize(48, 24));
    QCOMPARE(load.twips(), QSize(2880, 1440));
    QVERIFY(near(at(load.image, 0.25, 0.5), kRed));
    QVERIFY(near(at(load.image, 0.75, 0.2), kBlue));
}

void TestWmf::drawsTextAndBitmaps()
{
    // Black Japanese text in the top half, a green bitmap in the bottom-right quarter.
    Metafile m;
    m.windowOrg(0, 0).windowExt(400, 200);
    // The font is the first object, hence slot 0. Its face name is encoded in code page 932 to go
    // with character set 128.
    m.font(-60, 128, platform::cp932::encode(QStringLiteral("ＭＳ ゴシック"))).select(0);
    m.textColour(Qt::black).transparentText();
    m.record(0x012E, {24}); // SETTEXTALIGN TA_BASELINE
    m.textOut(10, 70, platform::cp932::encode(QStringLiteral("日本語")));
    m.stretchBitmap(200, 100, 200, 100, kGreen);
    const PictureLoad load = loadPicture(writeFile(m_dir, QStringLiteral("text.wmf"), m.plain()));
    QVERIFY2(load.ok(), qPrintable(load.error));
    QCOMPARE(load.naturalSize, QSize(400, 200));

    int inkInText = 0;
    int inkElsewhere = 0;
    // Only the left half is scanned: kGreen has a gray value of 101 and would count as ink, and
    // the bitmap starts at x = 200.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x) {
            const bool dark = qGray(load.image.pixel(x, y)) < 128;
            // The baseline is at y = 70 and the characters are 60 high, so ink belongs from about
            // y = 10 to a little below the baseline. Three characters from x = 10 end near x =
            // 190.
            const bool textZone = x >= 5 && x < 200 && y >= 10 && y < 85;
            (textZone ? inkInText : inkElsewhere) += dark ? 1 : 0;
        }
    QVERIFY2(inkInText > 200, qPrintable(QString::number(inkInText)));
    QCOMPARE(inkElsewhere, 0);
    QVERIFY(near(load.image.pixel(300, 150), kGreen, 10));
    // This sample and the next lie near opposite corners, to show that the 2 × 2 source fills the
    // whole rectangle.
    QVERIFY(near(load.image.pixel(210, 105), kGreen, 10));
    QVERIFY(near(load.image.pixel(390, 190), kGreen, 10));
    QVERIFY(near(load.image.pixel(300, 60), Qt::white));
}

void TestWmf::spacedJapaneseText()
{
    // Japanese text with character advances is drawn like the same text without them.
    const QByteArray text = platform::cp932::encode(QStringLiteral("日本語"));
    // Both pages go to the same file name, which works because each is loaded before the next is
    // written.
    const auto page = [&](bool spaced) {
        Metafile m;
        m.windowOrg(0, 0).windowExt(240, 80);
        m.font(-60, 128, platform::cp932::encode(QStringLiteral("ＭＳ ゴシック"))).select(0);
        m.textColour(Qt::black).transparentText();
        m.record(0x012E, {24}); // SETTEXTALIGN TA_BASELINE
        // The characters take two bytes each: the first byte carries the whole advance of 60 and
        // the second 0. That equals the natural advance of a full-width character in a font 60
        // high.
        if (spaced)
            m.extTextOut(10, 60, text, {60, 0, 60, 0, 60, 0});
        else
            m.textOut(10, 60, text);
        return loadPicture(writeFile(m_dir, QStringLiteral("spaced.wmf"), m.plain())).image;
    };
    const QImage spaced = page(true);
    const QImage plain = page(false);
    QVERIFY(!spaced.isNull() && !plain.isNull());
    // Two blank pages would match as well, so the plain page has to show some ink before the
    // comparison means anything.
    int ink = 0;
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x)
            ink += qGray(plain.pixel(x, y)) < 128 ? 1 : 0;
    QVERIFY(ink > 300);
    QVERIFY2(testutils::imageDifference(spaced, plain) < 4.0,
             qPrintable(QString::number(testutils::imageDifference(spaced, plain))));
}

void TestWmf::decodesInParallel()
{
    // Drops decode their files on worker threads at the same time.
    const QString path = writeFile(m_dir, QStringLiteral("parallel.wmf"),
                                   quarters(0, 0, 1440, 720).placeable(QRect(0, 0, 1440, 720), 1440));
    const QImage reference = loadPicture(path).image;
    QVERIFY(!reference.isNull());
    // Sized before the threads start and not resized after, since each thread holds a reference to
    // its own element. No two threads write the same one, so no lock is needed.
    std::vector<QImage> results(8);
    {
        // The threads join when this vector goes out of scope, so the results are compared only
        // after all 8 × 20 loads have ended.
        std::vector<std::jthread> threads;
        for (QImage &result : results)
            threads.emplace_back([&result, &path] {
                for (int i = 0; i < 20; ++i)
                    result = loadPicture(path).image;
            });
    }
    for (const QImage &result : results)
        QCOMPARE(result, reference);
}

void TestWmf::boardPlacesMetafile()
{
    testutils::BoardFixture fx;
    const QByteArray bytes = quarters(0, 0, 1440, 720).placeable(QRect(0, 0, 1440, 720), 1440);
    // The capital suffix checks that the board does not depend on its case.
    QString file = writeFile(m_dir, QStringLiteral("Drawing.WMF"), bytes);
    testutils::placeFile(fx.board(), file, 2);
    QCOMPARE(fx.dialogs.messages(), QStringList());
    const QString copy = fx.board().tempCopyPath(2);
    QCOMPARE(fx.board().slotFilePath(2), copy);
    // The slot keeps its size in twips while the saved bitmap is in pixels: an inch by half an
    // inch is 1440 × 720 here and 96 × 48 below.
    QCOMPARE(fx.board().slot(2).natural, QSize(1440, 720));
    QVERIFY(fx.board().slot(2).hasPicture());
    QImage saved(copy, "BMP");
    QCOMPARE(saved.size(), QSize(96, 48));
    QVERIFY(near(at(saved, 0.25, 0.5), kRed));
    QVERIFY(near(at(saved, 0.75, 0.25), kBlue));
    QVERIFY(near(at(saved, 0.75, 0.75), Qt::white));
}

void TestWmf::refusesBrokenMetafiles_data()
{
    QTest::addColumn<QByteArray>("bytes");

    // 170 bytes: 22 + 18 of headers, 124 of records and 6 of end record. The cuts below follow
    // from this layout.
    const QByteArray good = quarters(0, 0, 1440, 720).placeable(QRect(0, 0, 1440, 720), 1440);
    const QByteArray plain = quarters(0, 0, 200, 100).plain();
    QTest::newRow("zero bytes") << QByteArray();
    QTest::newRow("placeable key only") << good.left(4);
    QTest::newRow("header only") << good.left(22 + 18);
    // Keeps 86 bytes, which ends two bytes into the red brush record, within its length field.
    QTest::newRow("cut in a record") << good.left(good.size() / 2 + 1);
    QTest::newRow("cut before the end record") << good.left(good.size() - 6);
    // Drops the end record and the last 3 bytes of the blue rectangle.
    QTest::newRow("plain, cut in a record") << plain.left(plain.size() - 9);
    // 32000 units at 72 per inch come to 42,666 pixels a side.
    QTest::newRow("tens of thousands of pixels a side")
        << quarters(0, 0, 32000, 32000).placeable(QRect(0, 0, 32000, 32000), 72);
    // At one unit per inch, 30000 units are 2,880,000 pixels across.
    QTest::newRow("a side beyond any picture")
        << quarters(0, 0, 30000, 10).placeable(QRect(0, 0, 30000, 10), 1);
    QTest::newRow("no units per inch") << quarters(0, 0, 100, 100).placeable(QRect(0, 0, 100, 100), 0);
    QTest::newRow("plain window of 30000 × 30000") << quarters(0, 0, 30000, 30000).plain();

    // Byte 18 begins the length of the first record, right after the plain header. A reader that
    // steps by a length of zero would stay where it is forever.
    QByteArray zeroRecord = plain;
    zeroRecord[18] = zeroRecord[19] = zeroRecord[20] = zeroRecord[21] = '\0';
    QTest::newRow("record of length zero") << zeroRecord;
    // 0xFFFFFFFF words, a length that no longer fits 32 bits once doubled into bytes.
    QByteArray hugeRecord = plain;
    hugeRecord[18] = hugeRecord[19] = hugeRecord[20] = hugeRecord[21] = '\xFF';
    QTest::newRow("record longer than the file") << hugeRecord;

    Metafile crowded; // more objects alive at once than any system allows
    crowded.windowOrg(0, 0).windowExt(100, 100).rectangle(10, 10, 90, 90);
    // Nothing is removed, so each pen needs a new slot. The header declares 65535 objects, so that
    // its count is not what the pens exceed.
    for (int i = 0; i < 15000; ++i)
        crowded.pen(kRed, 1);
    QTest::newRow("fifteen thousand objects alive") << crowded.plain(65535);

    // The fixed seed gives the same noise on each run, so a failure can be repeated.
    QRandomGenerator random(20240607);
    QByteArray noise(4096, '\0');
    for (char &c : noise)
        c = char(random.bounded(256));
    QTest::newRow("noise after a placeable key") << QByteArray("\xD7\xCD\xC6\x9A", 4) + noise;
    QTest::newRow("noise after a plain header") << plain.left(18) + noise;
}

void TestWmf::refusesBrokenMetafiles()
{
    QFETCH(QByteArray, bytes);
    const PictureLoad load = loadPicture(writeFile(m_dir, QStringLiteral("broken.wmf"), bytes));
    QVERIFY(!load.ok());
    QVERIFY(!load.error.isEmpty());
}

void TestWmf::survivesDamagedBytes()
{
    // Every damaged copy either loads as a complete picture or is refused with a reason.
    const QByteArray good = quarters(0, 0, 1440, 720).placeable(QRect(0, 0, 1440, 720), 1440);
    QRandomGenerator random(7);
    const QString path = m_dir.filePath(QStringLiteral("damaged.wmf"));
    for (int round = 0; round < 400; ++round) {
        QByteArray bytes = good;
        // The rounds cycle through one to four writes. Two may hit the same byte, or a write may
        // put back the value that was there, so a copy can stay intact and load.
        for (int n = 0; n < 1 + round % 4; ++n)
            bytes[random.bounded(int(bytes.size()))] = char(random.bounded(256));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        const PictureLoad load = loadPicture(path);
        // No size bound was passed, so a picture that loads has to come at its full natural size.
        if (load.ok()) {
            QCOMPARE(load.image.size(), load.naturalSize);
            QVERIFY(load.twips().isValid());
        } else {
            QVERIFY(!load.error.isEmpty());
        }
    }
}

void TestWmf::boardRefusesBrokenMetafile()
{
    testutils::BoardFixture fx;
    const QByteArray good = quarters(0, 0, 1440, 720).placeable(QRect(0, 0, 1440, 720), 1440);
    QString file = writeFile(m_dir, QStringLiteral("cut.wmf"), good.left(good.size() / 2));
    // Copied before placeFile gets the variable, so the expected message is built from the path as
    // it was.
    const QString path = file;
    testutils::placeFile(fx.board(), file, 0);
    QCOMPARE(fx.dialogs.messages().size(), 1);
    // A broken file raises a message, unlike an oversized one, which only shows a text in its
    // slot. startsWith leaves open what may follow the reason.
    QVERIFY(
        fx.dialogs.messages().first().startsWith(QStringLiteral("Error Information:AdjustImageFunction\n") +
                                                 path + QStringLiteral("\nメタファイルが壊れています")));
    QVERIFY(fx.board().slotFilePath(0).isEmpty());
    QVERIFY(!QFile::exists(fx.board().tempCopyPath(0)));
}

void TestWmf::refusesOversizedMetafile_data()
{
    // The files are written while the table is built, before any row runs, so each needs a name of
    // its own.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("pixels");
    // Eighty bytes that ask for 13980 × 13980 pixels at 96 units per inch.
    QTest::newRow("placeable, huge box")
        << testutils::testData(QStringLiteral("board/huge-canvas.wmf")) << QSize(13980, 13980);
    // At 96 units per inch a unit is a pixel, which makes 50,013,184 pixels. The 7000 × 7000
    // canvases of refusesDrawingBeyondWorkBound, 49,000,000 pixels, are expected to be refused for
    // their work instead.
    QTest::newRow("placeable, just over the bound")
        << writeFile(m_dir, QStringLiteral("over.wmf"),
                     quarters(0, 0, 7072, 7072).placeable(QRect(0, 0, 7072, 7072), 96))
        << QSize(7072, 7072);
    QTest::newRow("plain window of 8000 × 8000")
        << writeFile(m_dir, QStringLiteral("window.wmf"), quarters(0, 0, 8000, 8000).plain())
        << QSize(8000, 8000);
}

void TestWmf::refusesOversizedMetafile()
{
    QFETCH(QString, path);
    QFETCH(QSize, pixels);
    const PictureLoad load = loadPicture(path);
    QVERIFY(!load.ok());
    QVERIFY(load.unsupported);
    QVERIFY2(load.error.contains(QStringLiteral("%1 × %2").arg(pixels.width()).arg(pixels.height())),
             qPrintable(load.error));
}

void TestWmf::boardShowsOversizedMetafileAsUnsupported()
{
    testutils::BoardFixture fx;
    QString file = m_dir.filePath(QStringLiteral("Huge.WMF"));
    // QFile::copy does not replace an existing file, so an earlier one has to go first.
    QFile::remove(file);
    QVERIFY(QFile::copy(testutils::testData(QStringLiteral("board/huge-canvas.wmf")), file));
    testutils::placeFile(fx.board(), file, 3);
    QCOMPARE(fx.dialogs.messages(), QStringList());
    QCOMPARE(fx.board().slot(3).text, QStringLiteral("<Huge.WMF>はサポートしていない画像形式です。"));
    QVERIFY(fx.board().slot(3).textShown);
    QVERIFY(!fx.board().slot(3).hasPicture());
    // The slot keeps the original path, and no bitmap copy may be left in the temporary folder,
    // not even a hidden one.
    QCOMPARE(fx.board().slotFilePath(3), file);
    QCOMPARE(QDir(fx.tempFolder()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestWmf::refusesDrawingBeyondWorkBound_data()
{
    QTest::addColumn<QString>("path");
    // One polygon of 500 points across 7000 × 7000 pixels (2 KB).
    QTest::newRow("one zigzag polygon") << testutils::testData(QStringLiteral("fuzz/wmf/zigzag-polygon.wmf"));
    // One polygon of 500 points outlined with a pen a pixel wide (2 KB): the outline that
    // Qt fills has four edges for each point, and took the fuzzer's time bound to draw.
    QTest::newRow("one zigzag outline") << testutils::testData(QStringLiteral("fuzz/wmf/zigzag-outline.wmf"));
    Metafile many;
    // No pen is created, so the brush is the first object and has slot 0.
    many.solidBrush(kRed).select(0);
    for (int i = 0; i < 300; ++i)
        many.zigzag(500, 7000);
    // 300 polygons of 500 edges are 150,000 edges, each running across the full 7000 pixels.
    QTest::newRow("300 zigzag polygons")
        << writeFile(m_dir, QStringLiteral("zigzags.wmf"), many.placeable(QRect(0, 0, 7000, 7000), 96));
    Metafile ellipses;
    ellipses.solidBrush(kBlue).select(0);
    // The 900 × 900 boxes add up to 16,200,000,000 pixels on a canvas of 49,000,000. The
    // remainders spread them out and keep their far edges at 6899 or less.
    for (int i = 0; i < 20000; ++i) {
        const int x = i * 37 % 6000;
        const int y = i * 91 % 6000;
        ellipses.ellipse(x, y, x + 900, y + 900);
    }
    QTest::newRow("20000 ellipses") << writeFile(m_dir, QStringLiteral("ellipses.wmf"),
                                                 ellipses.placeable(QRect(0, 0, 7000, 7000), 96));
}

void TestWmf::refusesDrawingBeyondWorkBound()
{
    QFETCH(QString, path);
    // An empty path means that writeFile failed while the table was built, and a refusal would
    // then say nothing about the work bound.
    QVERIFY(!path.isEmpty());
    const PictureLoad load = loadPicture(path);
    QVERIFY(!load.ok());
    QVERIFY(load.unsupported);
    QCOMPARE(load.error, QStringLiteral("メタファイルの描画が複雑すぎます。"));

    // The board shows it as a file it does not support, after a single play.
    testutils::BoardFixture fx;
    QString file = path;
    testutils::placeFile(fx.board(), file, 1);
    QCOMPARE(fx.dialogs.messages(), QStringList());
    QCOMPARE(fx.board().slot(1).text,
             QStringLiteral("<%1>はサポートしていない画像形式です。").arg(QFileInfo(path).fileName()));
    QVERIFY(!fx.board().slot(1).hasPicture());
}

void TestWmf::drawsManySmallShapes()
{
    // Thousands of small shapes and a few that cover the picture are a drawing, not an attack.
    Metafile m;
    m.nullPen().select(0).solidBrush(kGreen).select(1);
    // Eight full covers are 96,000,000 pixels and the 5000 small boxes below add 18,000,000, a
    // small fraction of what the refused ellipses ask for.
    for (int i = 0; i < 8; ++i)
        m.rectangle(0, 0, 4000, 3000);
    m.remove(1).solidBrush(kRed).select(1);
    for (int i = 0; i < 5000; ++i) {
        const int x = i * 53 % 3900;
        const int y = i * 29 % 2900;
        m.ellipse(x, y, x + 60, y + 60);
    }
    const PictureLoad load =
        loadPicture(writeFile(m_dir, QStringLiteral("busy.wmf"), m.placeable(QRect(0, 0, 4000, 3000), 96)));
    QVERIFY2(load.ok(), qPrintable(load.error));
    QCOMPARE(load.naturalSize, QSize(4000, 3000));
}

// Sets up a GUI application object, which drawing text with Qt fonts needs.
QTEST_MAIN(TestWmf)
#include "tst_wmf.moc"
