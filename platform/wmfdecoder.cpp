#include "wmfdecoder.h"

namespace platform {

ExtraPictureDecoder wmfPictureDecoder()
{
    ExtraPictureDecoder decoder;
    decoder.probe = [](const QByteArray &head) {
        // Placeable metafiles start with the key 9AC6CDD7; plain ones with a memory or
        // disk metafile type and a header of nine words.
        if (head.startsWith(QByteArray("\xD7\xCD\xC6\x9A", 4)))
            return true;
        return head.size() >= 4 && (head[0] == 1 || head[0] == 2) && head[1] == 0 && head[2] == 9 && head[3] == 0;
    };
    decoder.decode = [](const QString &, QSize) {
        PictureLoad load;
        load.error = QStringLiteral("メタファイルはまだ読めません。");
        return load;
    };
    return decoder;
}

} // namespace platform
