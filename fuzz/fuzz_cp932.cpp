// Code page 932: decoding any bytes, and encoding any text so that decoding gives it back.

#include "fuzzsupport.h"

#include "platform/textfile.h"

#include <QRegularExpression>

#include <cstdlib>

namespace {

// A reference to a character that code page 932 cannot hold, typed as text: the file
// format cannot tell it from one the writer made, so it reads back as the character.
bool holdsReference(const QString &text)
{
    static const QRegularExpression reference(QStringLiteral("&#[0-9]{1,7};"));
    return text.contains(reference);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::startApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString decoded = platform::cp932::decode(bytes);

    // The same bytes as text (UTF-8; invalid sequences become U+FFFD, so it is real text).
    const QString text = QString::fromUtf8(bytes);
    for (const QString &original : {text, decoded}) {
        if (holdsReference(original))
            continue;
        const QString back = platform::cp932::decode(platform::cp932::encode(original));
        if (back != original) {
            fprintf(stderr, "code page 932 round trip changed the text:\n  %s\n  %s\n",
                    qPrintable(QString::fromLatin1(original.toUtf8().toHex(' '))),
                    qPrintable(QString::fromLatin1(back.toUtf8().toHex(' '))));
            abort();
        }
    }
    return 0;
}
