// Code page 932: decoding any bytes, and encoding any text so that decoding gives it back.

#include "fuzzsupport.h"

#include "platform/textfile.h"

#include <QRegularExpression>

#include <cstdio>
#include <cstdlib>

namespace {

// A reference to a character that code page 932 cannot hold, typed as text: the file
// format cannot tell it from one the writer made, so it reads back as the character.
bool holdsReference(const QString &text)
{
    static const QRegularExpression reference(QStringLiteral("&#[0-9]{1,7};"));
    return text.contains(reference);
}

void checkRoundTrip(const QString &text)
{
    if (holdsReference(text))
        return;
    const QString back = platform::cp932::decode(platform::cp932::encode(text));
    if (back == text)
        return;
    // Name the first character that did not come back.
    const QList<uint> a = text.toUcs4();
    const QList<uint> b = back.toUcs4();
    qsizetype i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    fprintf(stderr, "code page 932 round trip: character %lld, U+%04X, came back as U+%04X\n",
            static_cast<long long>(i), i < a.size() ? a[i] : 0u, i < b.size() ? b[i] : 0u);
    abort();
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
    // The bytes as a file in code page 932, and the same bytes as text (UTF-8; invalid
    // sequences become U+FFFD, so it is always real text).
    checkRoundTrip(platform::cp932::decode(bytes));
    checkRoundTrip(QString::fromUtf8(bytes));
    return 0;
}
