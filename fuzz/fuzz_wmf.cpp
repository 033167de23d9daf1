// The Windows metafile decoder, on its own and at a reduced size.

#include "fuzzsupport.h"

#include "imaging/wmfdecoder.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::startApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const imaging::ExtraPictureDecoder decoder = imaging::wmfPictureDecoder();
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    // The probe sees at most the first 64 bytes; an input it refuses costs no file write.
    if (!decoder.probe(bytes.left(64)))
        return 0;
    // decode() takes a path, so the bytes become a file first, which both calls below then read.
    const QString path = fuzz::writeInput(QStringLiteral("input.wmf"), data, size);
    decoder.decode(path, {});
    decoder.decode(path, QSize(64, 48));
    return 0;
}
