#pragma once

namespace platform {

/// Maps "ＭＳ Ｐゴシック" (and the program's other Windows font names) to Noto Sans CJK
/// JP, set explicitly: fontconfig's own fallback depends on the locale and may give
/// Chinese glyph shapes. Also makes it the application font.
void installJapaneseFonts();

} // namespace platform
