// Picture loading and preparing for a slot, whatever the format (BMP, GIF, JPEG, PNG,
// HEIC, AVIF, WebP, metafile): the full load, a load at a reduced size, and the one-pass
// preparation that a drop does, which writes the BMP copy and the display pictures.

#include "fuzzsupport.h"

#include "board/boardmodel.h"
#include "imaging/picturefile.h"
#include "imaging/preparedpicture.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::startApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The name says nothing: the format is taken from the content.
    const QString path = fuzz::writeInput(QStringLiteral("input.pic"), data, size);
    imaging::pictureSize(path);
    // Loaded whole as a placement loads it (within its memory bound), and reduced.
    imaging::loadPicture(path, {}, imaging::kMaxPlacementBytes);
    imaging::loadPicture(path, QSize(120, 90));

    imaging::PreparedPicture prepared = SlotPictures::prepareForSlot(path, fuzz::scratchFolder());
    imaging::discardCopy(prepared);
    return 0;
}
