#pragma once

#include "imaging/picturefile.h"

namespace imaging {

/// A metafile drawn on a screen-resolution device covers at most a few screens; a
/// metafile, or a bitmap inside one, that asks for more pixels than this is refused as
/// a picture not placed: its few bytes would otherwise cost hundreds of megabytes.
inline constexpr qint64 kMaxMetafilePixels = 50'000'000;

/// Windows metafiles (".wmf", placeable and plain), parsed with libwmf and played onto
/// a QPainter at the metafile's own size.
ExtraPictureDecoder wmfPictureDecoder();

} // namespace imaging
