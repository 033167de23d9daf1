// The board page reader: a page's bytes through the code page 932 decoding and the cell
// markers to the slots, with small pictures beside the page for the slots that name one.

#include "boardfixture.h"

#include <QImage>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::startApplication(argc, argv);
    QImage picture(8, 6, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const QDir folder(fuzz::scratchFolder());
    if (!picture.save(folder.filePath(QStringLiteral("0.bmp")), "BMP") ||
        !picture.save(folder.filePath(QStringLiteral("1.jpg")), "JPEG"))
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::BoardFixture &fixture = fuzz::boardFixture();
    const QString path = fuzz::writeInput(QStringLiteral("page.html"), data, size);
    fixture.html->readPage(path);
    fixture.dialogs.clear();
    return 0;
}
