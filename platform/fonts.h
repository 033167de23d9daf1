#pragma once

#include <QString>

namespace platform {

/// The gothic font that the windows, the slot texts and the printed sheet are set in.
inline const QString kGothicFont = QStringLiteral("ＭＳ Ｐゴシック");

/// Maps `kGothicFont` (and the program's other Windows font names) to Noto Sans CJK
/// JP, set explicitly: fontconfig's own fallback depends on the locale and may give
/// Chinese glyph shapes. Also makes it the application font.
void installJapaneseFonts();

} // namespace platform
