#include "heifpicture.h"

#include "imaging/exiforientation.h"
#include "imaging/picturefile.h"

#include <libheif/heif.h>

#include <QColorSpace>
#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <memory>
#include <vector>

namespace imaging {

namespace {

// The decoded picture in the reader's layout, a 32-bit working copy and the copy
// flattened onto white, as for the other pictures decoded whole, plus libheif's own
// colour planes.
constexpr qint64 kDecodeBytesPerPixel = 3 + 8 + 3;

struct ContextFree {
    void operator()(heif_context *c) const { heif_context_free(c); }
};
struct HandleRelease {
    void operator()(heif_image_handle *h) const { heif_image_handle_release(h); }
};
struct ImageRelease {
    void operator()(heif_image *i) const { heif_image_release(i); }
};
struct OptionsFree {
    void operator()(heif_decoding_options *o) const { heif_decoding_options_free(o); }
};

constexpr quint32 fourCC(const char (&name)[5])
{
    return quint32(quint8(name[0])) << 24 | quint32(quint8(name[1])) << 16 | quint32(quint8(name[2])) << 8 |
           quint32(quint8(name[3]));
}

/// Calls `visit(type, body)` for each box of an ISO base media structure, in order, until
/// it returns false or a box does not fit what holds it.
template <class Visit> void forEachBox(QByteArrayView data, Visit visit)
{
    qsizetype at = 0;
    while (data.size() - at >= 8) {
        const uchar *p = reinterpret_cast<const uchar *>(data.data()) + at;
        quint64 length = qFromBigEndian<quint32>(p);
        const quint32 type = qFromBigEndian<quint32>(p + 4);
        qsizetype header = 8;
        if (length == 1) {
            if (data.size() - at < 16)
                return;
            length = qFromBigEndian<quint64>(p + 8);
            header = 16;
        } else if (length == 0) {
            length = quint64(data.size() - at);
        }
        if (length < quint64(header) || length > quint64(data.size() - at))
            return;
        if (!visit(type, data.sliced(at + header, qsizetype(length) - header)))
            return;
        at += qsizetype(length);
    }
}

/// Whether the primary item carries a rotation or a mirror of its own (irot, imir). The
/// container's transformations are then the picture's orientation and an EXIF
/// orientation beside them only repeats them (phones write both).
bool hasOwnTransformation(QByteArrayView file)
{
    bool found = false;
    forEachBox(file, [&](quint32 type, QByteArrayView meta) {
        if (type != fourCC("meta"))
            return true;
        if (meta.size() < 4)
            return false;
        quint32 primary = 0;
        std::vector<quint32> properties; // the types in 'ipco', 1-based in 'ipma'
        QByteArrayView associations;
        forEachBox(meta.sliced(4), [&](quint32 inner, QByteArrayView body) {
            if (inner == fourCC("pitm") && body.size() >= 6) {
                const auto *b = reinterpret_cast<const uchar *>(body.data());
                primary = b[0] == 0 ? qFromBigEndian<quint16>(b + 4)
                                    : (body.size() >= 8 ? qFromBigEndian<quint32>(b + 4) : 0);
            } else if (inner == fourCC("iprp")) {
                forEachBox(body, [&](quint32 part, QByteArrayView content) {
                    if (part == fourCC("ipco"))
                        forEachBox(content, [&](quint32 property, QByteArrayView) {
                            properties.push_back(property);
                            return properties.size() < 4096;
                        });
                    else if (part == fourCC("ipma") && associations.isEmpty())
                        associations = content;
                    return true;
                });
            }
            return true;
        });
        if (associations.size() < 8)
            return false;
        const auto *b = reinterpret_cast<const uchar *>(associations.data());
        const qsizetype size = associations.size();
        const int version = b[0];
        const bool wideIndex = b[3] & 1;
        const quint32 entries = qFromBigEndian<quint32>(b + 4);
        qsizetype at = 8;
        for (quint32 e = 0; e < entries; ++e) {
            const qsizetype idSize = version < 1 ? 2 : 4;
            if (at + idSize + 1 > size)
                break;
            const quint32 item =
                idSize == 2 ? qFromBigEndian<quint16>(b + at) : qFromBigEndian<quint32>(b + at);
            at += idSize;
            const int count = b[at++];
            const qsizetype each = wideIndex ? 2 : 1;
            if (at + count * each > size)
                break;
            for (int k = 0; k < count; ++k, at += each) {
                const quint32 index = wideIndex ? qFromBigEndian<quint16>(b + at) & 0x7FFF : b[at] & 0x7F;
                if (item == primary && index >= 1 && index <= properties.size() &&
                    (properties[index - 1] == fourCC("irot") || properties[index - 1] == fourCC("imir")))
                    found = true;
            }
        }
        return false; // one 'meta' box describes the file
    });
    return found;
}

/// The orientation that the primary picture's EXIF block states. A HEIF EXIF block
/// starts with the offset of its TIFF header.
QImageIOHandler::Transformations exifOrientation(heif_image_handle *handle)
{
    heif_item_id id = 0;
    if (heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &id, 1) < 1)
        return QImageIOHandler::TransformationNone;
    const size_t size = heif_image_handle_get_metadata_size(handle, id);
    if (size < 4 || size > 16 * 1024 * 1024)
        return QImageIOHandler::TransformationNone;
    QByteArray block(qsizetype(size), Qt::Uninitialized);
    if (heif_image_handle_get_metadata(handle, id, block.data()).code != heif_error_Ok)
        return QImageIOHandler::TransformationNone;
    const quint32 offset = qFromBigEndian<quint32>(block.constData());
    if (offset > size - 4)
        return QImageIOHandler::TransformationNone;
    return exifTransformation(QByteArrayView(block).sliced(4 + qsizetype(offset)));
}

/// An open HEIF file, read by libheif from a mapping of the file.
class HeifFile {
public:
    bool open(const QString &path, QString *error)
    {
        m_file.setFileName(path);
        if (!m_file.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("画像として読めません：%1").arg(m_file.errorString());
            return false;
        }
        const qint64 size = m_file.size();
        m_data = size > 0 ? m_file.map(0, size) : nullptr;
        if (!m_data) {
            *error = QStringLiteral("画像として読めません：%1").arg(m_file.errorString());
            return false;
        }
        m_size = size;
        m_context.reset(heif_context_alloc());
        // libheif refuses larger pictures itself before it allocates them.
        heif_context_set_maximum_image_size_limit(m_context.get(), kMaxPictureSide);
        heif_error e =
            heif_context_read_from_memory_without_copy(m_context.get(), m_data, size_t(size), nullptr);
        if (e.code == heif_error_Ok) {
            heif_image_handle *handle = nullptr;
            e = heif_context_get_primary_image_handle(m_context.get(), &handle);
            m_handle.reset(handle);
        }
        if (e.code == heif_error_Ok) {
            // A grid or overlay picture is put together on a canvas that a box of its own
            // sizes: it may be no larger than the picture the file declares (and the coded
            // pictures no larger than that, padded to whole 64-pixel coding blocks), so the
            // file cannot make libheif allocate more than that picture needs.
            const int declaredSide = std::max({heif_image_handle_get_ispe_width(m_handle.get()),
                                               heif_image_handle_get_ispe_height(m_handle.get()),
                                               heif_image_handle_get_width(m_handle.get()),
                                               heif_image_handle_get_height(m_handle.get())});
            heif_context_set_maximum_image_size_limit(m_context.get(),
                                                      std::min(kMaxPictureSide, std::max(1, declaredSide) + 2 * 64 + 1));
        }
        if (e.code != heif_error_Ok) {
            *error = QStringLiteral("画像として読めません：%1").arg(QString::fromUtf8(e.message).simplified());
            return false;
        }
        m_exif = hasOwnTransformation(QByteArrayView(reinterpret_cast<const char *>(m_data), m_size))
                     ? QImageIOHandler::TransformationNone
                     : exifOrientation(m_handle.get());
        return true;
    }

    heif_image_handle *handle() const { return m_handle.get(); }
    /// The orientation still to apply after libheif's decode: the EXIF one, when the file
    /// has no rotation or mirror of its own.
    QImageIOHandler::Transformations exif() const { return m_exif; }
    /// The size after every transformation.
    QSize viewedSize() const
    {
        const QSize decoded(heif_image_handle_get_width(handle()), heif_image_handle_get_height(handle()));
        return m_exif.testFlag(QImageIOHandler::TransformationRotate90) ? decoded.transposed() : decoded;
    }

private:
    QFile m_file;
    uchar *m_data = nullptr;
    qint64 m_size = 0;
    std::unique_ptr<heif_context, ContextFree> m_context;
    std::unique_ptr<heif_image_handle, HandleRelease> m_handle;
    QImageIOHandler::Transformations m_exif = QImageIOHandler::TransformationNone;
};

QByteArray iccProfile(heif_image_handle *handle)
{
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
    if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC)
        return {};
    const size_t size = heif_image_handle_get_raw_color_profile_size(handle);
    if (size == 0 || size > 64 * 1024 * 1024)
        return {};
    QByteArray profile(qsizetype(size), Qt::Uninitialized);
    if (heif_image_handle_get_raw_color_profile(handle, profile.data()).code != heif_error_Ok)
        return {};
    return profile;
}

} // namespace

bool isHeifFile(const QByteArray &head)
{
    if (head.size() < 12)
        return false;
    const heif_filetype_result type =
        heif_check_filetype(reinterpret_cast<const uint8_t *>(head.constData()), int(head.size()));
    return type == heif_filetype_yes_supported || type == heif_filetype_yes_unsupported;
}

QSize heifPictureSize(const QString &path, QString *error)
{
    HeifFile file;
    QString why;
    if (!file.open(path, &why)) {
        if (error)
            *error = why;
        return {};
    }
    return file.viewedSize();
}

HeifPicture decodeHeif(const QString &path, QSize scaledTo, qint64 maxBytes)
{
    HeifPicture result;
    HeifFile file;
    if (!file.open(path, &result.error))
        return result;
    const QSize viewed = file.viewedSize();
    if (QString why = pictureSizeRefusal(viewed); !why.isEmpty()) {
        result.error = why;
        return result;
    }
    if (maxBytes > 0 && qint64(viewed.width()) * viewed.height() * kDecodeBytesPerPixel > maxBytes) {
        result.error = QStringLiteral("画像が大きすぎます（%1 × %2 ピクセル）。")
                           .arg(viewed.width())
                           .arg(viewed.height());
        return result;
    }
    const bool alpha = heif_image_handle_has_alpha_channel(file.handle());
    // libheif applies the file's own rotation, mirror and crop while decoding.
    const std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
    heif_image *decoded = nullptr;
    const heif_error e =
        heif_decode_image(file.handle(), &decoded, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get());
    const std::unique_ptr<heif_image, ImageRelease> image(decoded);
    if (e.code != heif_error_Ok || !decoded) {
        result.error = QStringLiteral("画像が壊れています：%1").arg(QString::fromUtf8(e.message).simplified());
        return result;
    }
    int stride = 0;
    const uint8_t *pixels = heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(decoded, heif_channel_interleaved);
    const int height = heif_image_get_height(decoded, heif_channel_interleaved);
    if (!pixels || width <= 0 || height <= 0) {
        result.error = QStringLiteral("画像が壊れています：画素がありません。");
        return result;
    }
    // The coded stream may hold a larger picture than the headers that were checked
    // state: such a file is refused before its pixels are copied.
    if (QSize(width, height) !=
        QSize(heif_image_handle_get_width(file.handle()), heif_image_handle_get_height(file.handle()))) {
        result.error =
            QStringLiteral("画像が壊れています：画像の大きさが見出しと違います（%1 × %2 ピクセル）。")
                .arg(width)
                .arg(height);
        return result;
    }
    // The decoded planes are wrapped, not copied, and converted once.
    const QImage::Format layout = !alpha ? QImage::Format_RGB888
                                  : heif_image_handle_is_premultiplied_alpha(file.handle())
                                      ? QImage::Format_RGBA8888_Premultiplied
                                      : QImage::Format_RGBA8888;
    const QImage wrapped(pixels, width, height, stride, layout);
    QImage picture = wrapped.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    picture = transformedPicture(picture, file.exif());
    if (picture.isNull()) {
        result.error = QStringLiteral("画像が大きすぎます（%1 × %2 ピクセル）。").arg(width).arg(height);
        return result;
    }
    result.naturalSize = picture.size();
    if (scaledTo.isValid() && !scaledTo.isEmpty() &&
        (scaledTo.width() < picture.width() || scaledTo.height() < picture.height())) {
        const QSize target = picture.size().scaled(scaledTo, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
        picture = picture.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    result.iccProfile = iccProfile(file.handle());
    heif_color_profile_nclx *nclx = nullptr;
    if (heif_image_handle_get_nclx_color_profile(file.handle(), &nclx).code == heif_error_Ok && nclx) {
        result.nclxPrimaries = nclx->color_primaries;
        result.nclxTransfer = nclx->transfer_characteristics;
    }
    heif_nclx_color_profile_free(nclx);
    if (!result.iccProfile.isEmpty())
        if (const QColorSpace space = QColorSpace::fromIccProfile(result.iccProfile); space.isValid())
            picture.setColorSpace(space);
    result.image = std::move(picture);
    return result;
}

} // namespace imaging
