#pragma once

// ICC profiles in JPEG fixtures; header-only so that the benchmarks, which do not link
// the test support library, make their photos the same way.
#include <QByteArray>
#include <QColorSpace>

#include <algorithm>

namespace testutils {

/// The JPEG file with `profile` in APP2 "ICC_PROFILE" markers after its start marker, as
/// cameras and phones write it: pieces of at most `piece` bytes (65519 fit in one
/// marker), numbered from 1.
inline QByteArray withIccProfile(const QByteArray &jpeg, const QByteArray &profile, int piece = 65519)
{
    const int pieces = std::max(1, int((profile.size() + piece - 1) / piece));
    QByteArray markers;
    for (int i = 0; i < pieces; ++i) {
        const QByteArray part = profile.mid(qsizetype(i) * piece, piece);
        const QByteArray payload = QByteArray("ICC_PROFILE\0", 12) + char(i + 1) + char(pieces) + part;
        const int length = int(payload.size()) + 2;
        markers += QByteArray("\xFF\xE2", 2) + char(length >> 8) + char(length & 0xFF) + payload;
    }
    return jpeg.left(2) + markers + jpeg.mid(2);
}

/// The Display P3 profile that phones embed in their photos (as Qt describes the space).
inline QByteArray displayP3Profile()
{
    return QColorSpace(QColorSpace::DisplayP3).iccProfile();
}

} // namespace testutils
