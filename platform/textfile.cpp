#include "textfile.h"

#include "platform/writtenfiles.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

#include <cerrno>
#include <iconv.h>
#include <memory>

namespace platform {

namespace {

struct IconvCloser {
    void operator()(iconv_t handle) const { iconv_close(handle); }
};
using IconvHandle = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvCloser>;

IconvHandle openIconv(const char *to, const char *from)
{
    iconv_t handle = iconv_open(to, from);
    if (handle == reinterpret_cast<iconv_t>(-1))
        return {};
    return IconvHandle(handle);
}

// Converts one UTF-8 sequence; returns false when the target cannot hold it.
bool convertChunk(iconv_t cd, const QByteArray &in, QByteArray &out)
{
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char *inPtr = const_cast<char *>(in.constData());
    size_t inLeft = static_cast<size_t>(in.size());
    char buffer[32];
    char *outPtr = buffer;
    size_t outLeft = sizeof buffer;
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1))
        return false;
    if (iconv(cd, nullptr, nullptr, &outPtr, &outLeft) == static_cast<size_t>(-1))
        return false;
    out.append(buffer, static_cast<qsizetype>(outPtr - buffer));
    return true;
}

} // namespace

namespace cp932 {

QByteArray encode(const QString &text)
{
    const IconvHandle cd = openIconv("CP932", "UTF-8");
    QByteArray out;
    out.reserve(text.size() * 2);
    const QList<uint> codePoints = text.toUcs4();
    for (const uint cp : codePoints) {
        if (cp < 0x80) { // ASCII is identical in code page 932
            out.append(static_cast<char>(cp));
            continue;
        }
        const QByteArray utf8 = QString::fromUcs4(reinterpret_cast<const char32_t *>(&cp), 1).toUtf8();
        if (!cd || !convertChunk(cd.get(), utf8, out))
            out.append("&#" + QByteArray::number(cp) + ';');
    }
    return out;
}

bool canEncode(char32_t codePoint)
{
    if (codePoint < 0x80)
        return true;
    const IconvHandle cd = openIconv("CP932", "UTF-8");
    QByteArray out;
    return cd && convertChunk(cd.get(), QString::fromUcs4(&codePoint, 1).toUtf8(), out);
}

QString decode(const QByteArray &bytes)
{
    const IconvHandle cd = openIconv("UTF-8", "CP932");
    QByteArray utf8;
    utf8.reserve(bytes.size() * 3 / 2 + 4);
    if (cd) {
        char *inPtr = const_cast<char *>(bytes.constData());
        size_t inLeft = static_cast<size_t>(bytes.size());
        QByteArray chunk(4096, Qt::Uninitialized);
        while (inLeft > 0) {
            char *outPtr = chunk.data();
            size_t outLeft = static_cast<size_t>(chunk.size());
            const size_t rc = iconv(cd.get(), &inPtr, &inLeft, &outPtr, &outLeft);
            utf8.append(chunk.constData(), static_cast<qsizetype>(outPtr - chunk.data()));
            if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
                // An invalid or truncated byte: show a replacement character and go on.
                utf8.append("\xEF\xBF\xBD");
                ++inPtr;
                --inLeft;
                iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
            }
        }
    }
    QString text = QString::fromUtf8(utf8);

    // Turn back only the references that encode() writes: characters code page 932
    // cannot hold. A reference the user typed for an ordinary character stays as typed.
    if (!text.contains(QLatin1String("&#")))
        return text;
    static const QRegularExpression reference(QStringLiteral("&#([0-9]{1,7});"));
    QString result;
    qsizetype last = 0;
    for (auto it = reference.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const uint cp = m.captured(1).toUInt();
        const bool valid = cp >= 0x80 && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        if (!valid || canEncode(cp))
            continue;
        result += QStringView(text).mid(last, m.capturedStart() - last);
        const auto c32 = static_cast<char32_t>(cp);
        result += QString::fromUcs4(&c32, 1);
        last = m.capturedEnd();
    }
    result += QStringView(text).mid(last);
    return result;
}

} // namespace cp932

namespace textfile {

bool writeBytes(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile file(path);
    if (!openForWriting(file) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

bool writeLines(const QString &path, const QStringList &lines, QString *error)
{
    QByteArray bytes;
    for (const QString &line : lines) {
        bytes += cp932::encode(line);
        bytes += "\r\n";
    }
    return writeBytes(path, bytes, error);
}

std::optional<QStringList> readLines(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    QStringList lines;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf("\r\n", start);
        if (end < 0)
            end = bytes.size();
        lines << cp932::decode(bytes.mid(start, end - start));
        start = end + 2;
    }
    return lines;
}

} // namespace textfile

} // namespace platform
