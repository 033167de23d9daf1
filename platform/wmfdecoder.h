#pragma once

#include "platform/picturefile.h"

namespace platform {

/// Windows metafiles (".wmf", placeable and plain), parsed with libwmf and played onto
/// a QPainter at the metafile's own size.
ExtraPictureDecoder wmfPictureDecoder();

} // namespace platform
