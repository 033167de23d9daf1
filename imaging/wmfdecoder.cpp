#include "wmfdecoder.h"

#include "platform/regularfile.h"
#include "platform/twips.h"
#include "imaging/wmfdevice.h"

#include <QFile>
#include <QtEndian>

#include <cmath>
#include <memory>
#include <optional>
#include <set>

namespace imaging {

namespace {

constexpr quint32 kPlaceableKey = 0x9AC6CDD7;
constexpr int kPlaceableHeaderBytes = 22;
constexpr int kHeaderBytes = 18;
// Metafiles are small: drawings of a few hundred kilobytes, a few megabytes with
// embedded photos. Larger files, deeper state stacks and longer plays are refused.
constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;
constexpr int kMaxSavedStates = 10000;
constexpr double kMaxPlaySeconds = 10.0;
// Qt's rasteriser fills about a million units of work (path elements × picture pixels
// covered) a millisecond on one core: this bound keeps a play to a few seconds. Drawings
// of thousands of small shapes, or dozens of page-sized ones, stay well within it.
constexpr double kMaxDrawWork = 4e9;
// libwmf looks for a free object slot from the start of its table on every object it
// creates; a large table kept full and refilled many times would take minutes.
constexpr qint64 kMaxObjectSearch = 100'000'000;

enum Function : quint16 {
    kEof = 0x0000,
    kSaveDc = 0x001E,
    kDeleteObject = 0x01F0,
    kSetMapMode = 0x0103,
    kSetWindowOrg = 0x020B,
    kSetWindowExt = 0x020C,
};

bool createsObject(quint16 function)
{
    switch (function) {
    case 0x00F7: // CREATEPALETTE
    case 0x01F9: // CREATEPATTERNBRUSH
    case 0x0142: // DIBCREATEPATTERNBRUSH
    case 0x02FA: // CREATEPENINDIRECT
    case 0x02FB: // CREATEFONTINDIRECT
    case 0x02FC: // CREATEBRUSHINDIRECT
    case 0x06FF: // CREATEREGION
        return true;
    default: return false;
    }
}

// Logical units per inch of the fixed mapping modes; 0 where a unit is a screen pixel
// (MM_TEXT) or set by the window and viewport (MM_ISOTROPIC, MM_ANISOTROPIC).
int unitsPerInch(int mapMode)
{
    switch (mapMode) {
    case 2: return 254;  // MM_LOMETRIC
    case 3: return 2540; // MM_HIMETRIC
    case 4: return 100;  // MM_LOENGLISH
    case 5: return 1000; // MM_HIENGLISH
    case 6: return 1440; // MM_TWIPS
    default: return 0;
    }
}

template <typename T> T le(const QByteArray &b, qsizetype at)
{
    return qFromLittleEndian<T>(b.constData() + at);
}

/// What the walk over the records found out.
struct Layout {
    bool placeable = false;
    QRect box;    ///< placeable bounding box, logical units
    int inch = 0; ///< placeable logical units per inch
    std::optional<QSize> windowExt;
    int windowExtMapMode = 1; ///< the mapping mode when the window extent was set
    int lastMapMode = 1;
    QString error;
};

QString broken(const QString &why)
{
    return QStringLiteral("メタファイルが壊れています：%1").arg(why);
}

// Refuses a metafile whose picture would exceed the metafile bound; true when it did.
bool refuseOversized(QSize pixels, PictureLoad &load)
{
    if (qint64(pixels.width()) * pixels.height() <= kMaxMetafilePixels)
        return false;
    load.error = QStringLiteral("メタファイルの画像が大きすぎます（%1 × %2 ピクセル）。")
                     .arg(pixels.width())
                     .arg(pixels.height());
    load.unsupported = true;
    return true;
}

// Checks the headers and every record's length against the file, so that the player
// only ever meets a well-formed chain of records that ends in the end-of-file record.
// The header's largest record size, from which libwmf sizes a buffer, is set to the
// largest record actually present.
Layout walk(QByteArray &data)
{
    Layout out;
    qsizetype pos = 0;
    if (data.size() >= 4 && le<quint32>(data, 0) == kPlaceableKey) {
        if (data.size() < kPlaceableHeaderBytes + kHeaderBytes) {
            out.error = broken(QStringLiteral("ヘッダーが途中で切れています。"));
            return out;
        }
        out.placeable = true;
        out.box = QRect(QPoint(le<qint16>(data, 6), le<qint16>(data, 8)),
                        QPoint(le<qint16>(data, 10), le<qint16>(data, 12)));
        out.inch = le<quint16>(data, 14);
        pos = kPlaceableHeaderBytes;
    }
    if (data.size() < pos + kHeaderBytes) {
        out.error = broken(QStringLiteral("ヘッダーが途中で切れています。"));
        return out;
    }
    const quint16 type = le<quint16>(data, pos);
    if ((type != 1 && type != 2) || le<quint16>(data, pos + 2) != 9) {
        out.error = broken(QStringLiteral("ヘッダーが正しくありません。"));
        return out;
    }
    std::set<quint16> freeSlots; // the object table as libwmf fills it
    const quint16 objectCount = le<quint16>(data, pos + 10);
    for (int i = 0; i < objectCount; ++i)
        freeSlots.insert(freeSlots.end(), quint16(i));
    const qsizetype maxRecordAt = pos + 12;
    qint64 searched = 0;
    pos += kHeaderBytes;
    quint32 largest = 3;
    int saved = 0;
    bool ended = false;
    while (pos + 6 <= data.size()) {
        const quint32 words = le<quint32>(data, pos);
        const quint16 function = le<quint16>(data, pos + 4);
        if (words < 3 || qint64(words) * 2 > data.size() - pos) {
            out.error = words < 3 ? broken(QStringLiteral("レコードの長さが正しくありません。"))
                                  : broken(QStringLiteral("ファイルが途中で切れています。"));
            return out;
        }
        if (function == kEof) {
            ended = true;
            break;
        }
        largest = std::max(largest, words);
        if (function == kSaveDc && ++saved > kMaxSavedStates) {
            out.error = broken(QStringLiteral("描画状態の保存が多すぎます。"));
            return out;
        }
        if (createsObject(function) && !freeSlots.empty()) {
            searched += *freeSlots.begin() + 1;
            freeSlots.erase(freeSlots.begin());
            if (searched > kMaxObjectSearch) {
                out.error = broken(QStringLiteral("描画の記録が多すぎます。"));
                return out;
            }
        } else if (function == kDeleteObject && words >= 4 && le<quint16>(data, pos + 6) < objectCount) {
            freeSlots.insert(le<quint16>(data, pos + 6));
        }
        if (function == kSetMapMode && words >= 4)
            out.lastMapMode = le<quint16>(data, pos + 6);
        if (function == kSetWindowExt && words >= 5 && !out.windowExt) {
            out.windowExt = QSize(std::abs(le<qint16>(data, pos + 8)), std::abs(le<qint16>(data, pos + 6)));
            out.windowExtMapMode = out.lastMapMode;
        }
        pos += qsizetype(words) * 2;
    }
    if (!ended) {
        out.error = broken(QStringLiteral("ファイルが途中で切れています。"));
        return out;
    }
    for (int i = 0; i < 4; ++i)
        data[maxRecordAt + i] = char((largest - 3) >> (8 * i) & 0xFF);
    return out;
}

// The metafile's own size in twips, where the headers and records state it.
std::optional<QSize> statedTwips(const Layout &layout)
{
    if (layout.placeable) {
        if (layout.inch == 0)
            return std::nullopt;
        return QSize(int(qint64(std::abs(layout.box.right() - layout.box.left())) * 1440 / layout.inch),
                     int(qint64(std::abs(layout.box.bottom() - layout.box.top())) * 1440 / layout.inch));
    }
    if (layout.windowExt) {
        const int upi = unitsPerInch(layout.windowExtMapMode);
        const QSize ext = *layout.windowExt;
        return upi ? QSize(int(qint64(ext.width()) * 1440 / upi), int(qint64(ext.height()) * 1440 / upi))
                   : ext * platform::kTwipsPerPixel;
    }
    return std::nullopt;
}

struct ApiCloser {
    void operator()(wmfAPI *api) const { wmf_lite_destroy(api); }
};
using Api = std::unique_ptr<wmfAPI, ApiCloser>;

PictureLoad decodeMetafile(const QString &path, QSize scaledTo)
{
    PictureLoad load;
    QFile file;
    if (QString why; !platform::regularfile::open(file, path, &why)) {
        load.error = QStringLiteral("ファイルを開けません：%1").arg(why);
        return load;
    }
    if (file.size() > kMaxFileBytes) {
        load.error = QStringLiteral("メタファイルが大きすぎます。");
        return load;
    }
    QByteArray data = file.readAll();
    if (data.isEmpty()) {
        load.error = QStringLiteral("メタファイルが空です。");
        return load;
    }
    const Layout layout = walk(data);
    if (!layout.error.isEmpty()) {
        load.error = layout.error;
        return load;
    }
    if (layout.placeable && layout.inch == 0) {
        load.error = broken(QStringLiteral("単位の大きさがありません。"));
        return load;
    }
    std::optional<QSize> twips = statedTwips(layout);
    if (twips && (twips->width() / platform::kTwipsPerPixel > kMaxPictureSide ||
                  twips->height() / platform::kTwipsPerPixel > kMaxPictureSide)) {
        load.error = pictureSizeRefusal((*twips / platform::kTwipsPerPixel).expandedTo(QSize(1, 1)));
        return load;
    }
    if (twips && refuseOversized(*twips / platform::kTwipsPerPixel, load))
        return load;

    QImage image;
    WmfDevice device(image, kMaxPlaySeconds, kMaxDrawWork);
    wmfAPI_Options options{};
    options.function = WmfDevice::install;
    wmfAPI *created = nullptr;
    const unsigned long flags =
        WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
    if (wmf_lite_create(&created, flags, &options) != wmf_E_None || !created) {
        load.error = QStringLiteral("メタファイルを読む準備ができません。");
        return load;
    }
    const Api api(created);
    device.attach(api.get());
    wmfD_Rect scanned{};
    if (wmf_mem_open(api.get(), reinterpret_cast<unsigned char *>(data.data()), long(data.size())) !=
            wmf_E_None ||
        wmf_scan(api.get(), 0, &scanned) != wmf_E_None) {
        load.error = broken(QStringLiteral("描画の記録が読めません。"));
        return load;
    }
    const QRectF scannedBox(QPointF(scanned.TL.x, scanned.TL.y), QPointF(scanned.BR.x, scanned.BR.y));
    if (!twips) {
        // Without a stated size the drawing's own extent counts: in points where the
        // mapping mode has a physical unit (libwmf measures those in points), else in pixels.
        const bool physical = unitsPerInch(layout.lastMapMode) != 0;
        const double w = scannedBox.width() * (physical ? 20 : platform::kTwipsPerPixel);
        const double h = scannedBox.height() * (physical ? 20 : platform::kTwipsPerPixel);
        if (!std::isfinite(w) || !std::isfinite(h) || w > 2e9 || h > 2e9) {
            load.error = QStringLiteral("メタファイルの大きさが読めません。");
            return load;
        }
        twips = QSize(int(std::lround(w)), int(std::lround(h)));
    }
    const QSize natural(std::max(1, platform::twipsToPixels(twips->width())),
                        std::max(1, platform::twipsToPixels(twips->height())));
    if (twips->isEmpty()) {
        load.error = QStringLiteral("メタファイルの大きさが読めません。");
        return load;
    }
    if (QString why = pictureSizeRefusal(natural); !why.isEmpty()) {
        load.error = why;
        return load;
    }
    if (refuseOversized(natural, load))
        return load;
    QSize target = natural;
    if (scaledTo.isValid() && !scaledTo.isEmpty() &&
        (scaledTo.width() < natural.width() || scaledTo.height() < natural.height()))
        target = natural.scaled(scaledTo, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    image = QImage(target, QImage::Format_RGB32);
    if (image.isNull()) {
        load.error = QStringLiteral("画像のためのメモリーが足りません。");
        return load;
    }
    image.fill(Qt::white);

    WmfFrame frame;
    frame.scanned = scannedBox;
    if (layout.placeable)
        frame.logical = QRectF(layout.box);
    else if (layout.windowExt) {
        frame.logical = QRectF(QPointF(0, 0), QSizeF(*layout.windowExt));
        frame.isWindow = true;
    }
    device.setFrame(frame);
    const wmf_error_t played = wmf_play(api.get(), 0, &scanned);
    device.finish();
    if (device.overWork()) {
        load.error = QStringLiteral("メタファイルの描画が複雑すぎます。");
        load.unsupported = true;
        return load;
    }
    if (device.timedOut()) {
        load.error = QStringLiteral("メタファイルの描画に時間がかかりすぎます。");
        return load;
    }
    if (played != wmf_E_None) {
        load.error = broken(QStringLiteral("描画の記録が読めません。"));
        return load;
    }
    load.image = std::move(image);
    load.naturalSize = natural;
    load.ownTwips = *twips;
    return load;
}

} // namespace

ExtraPictureDecoder wmfPictureDecoder()
{
    ExtraPictureDecoder decoder;
    decoder.probe = [](const QByteArray &head) {
        // Placeable metafiles start with the key 9AC6CDD7; plain ones with a memory or
        // disk metafile type and a header of nine words.
        if (head.startsWith(QByteArray("\xD7\xCD\xC6\x9A", 4)))
            return true;
        return head.size() >= 4 && (head[0] == 1 || head[0] == 2) && head[1] == 0 && head[2] == 9 &&
               head[3] == 0;
    };
    decoder.decode = decodeMetafile;
    return decoder;
}

} // namespace imaging
