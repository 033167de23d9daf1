#include "textfile.h"

#include "platform/regularfile.h"

#include "platform/savefile.h"
#include "platform/writtenfiles.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>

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

QByteArray reference(uint codePoint)
{
    return "&#" + QByteArray::number(codePoint) + ';';
}

void appendUtf8(QByteArray &out, uint cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | cp >> 6);
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | cp >> 12);
        out += char(0x80 | (cp >> 6 & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | cp >> 18);
        out += char(0x80 | (cp >> 12 & 0x3F));
        out += char(0x80 | (cp >> 6 & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// The code point of the well-formed UTF-8 sequence at `p`, and its length.
uint readUtf8(const char *p, int *length)
{
    const auto b = [&](int i) { return uint(quint8(p[i])); };
    if (b(0) < 0xE0) {
        *length = 2;
        return (b(0) & 0x1F) << 6 | (b(1) & 0x3F);
    }
    if (b(0) < 0xF0) {
        *length = 3;
        return (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
    }
    *length = 4;
    return (b(0) & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 | (b(3) & 0x3F);
}

// Converts a run of well-formed UTF-8 in one pass; each character code page 932 cannot
// hold becomes a numeric character reference.
void convertRun(iconv_t cd, const QByteArray &utf8, QByteArray &out)
{
    char *inPtr = const_cast<char *>(utf8.constData());
    size_t inLeft = static_cast<size_t>(utf8.size());
    char buffer[4096];
    while (inLeft > 0) {
        char *outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<qsizetype>(outPtr - buffer));
        if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
            int length = 1;
            out += reference(readUtf8(inPtr, &length));
            inPtr += length;
            inLeft -= size_t(length);
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    char *outPtr = buffer;
    size_t outLeft = sizeof buffer;
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    out.append(buffer, static_cast<qsizetype>(outPtr - buffer));
}

bool isScalarValue(uint cp)
{
    return cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
}

/// Which characters code page 932 holds: those that it writes as bytes that read back as
/// the same character. glibc writes some characters as the code of a look-alike (U+00A5
/// as 0x5C, U+301C as the code of U+FF5E, ...) and others as nothing at all (tag
/// characters); those it does not hold. One pair of converters and the answers found so
/// far serve a whole text.
class Cp932Holds {
public:
    Cp932Holds() : m_to(openIconv("CP932", "UTF-8")), m_from(openIconv("UTF-8", "CP932")) {}

    bool operator()(uint cp)
    {
        if (cp < 0x80)
            return true;
        if (!m_to || !m_from || !isScalarValue(cp))
            return false;
        auto it = m_answers.find(cp);
        if (it == m_answers.end()) {
            QByteArray utf8;
            appendUtf8(utf8, cp);
            QByteArray bytes;
            QByteArray back;
            it = m_answers.insert(cp, convertChunk(m_to.get(), utf8, bytes) && !bytes.isEmpty() &&
                                          convertChunk(m_from.get(), bytes, back) && back == utf8);
        }
        return *it;
    }

private:
    IconvHandle m_to;
    IconvHandle m_from;
    QHash<uint, bool> m_answers;
};

} // namespace

namespace cp932 {

QByteArray encode(const QString &text)
{
    const IconvHandle cd = openIconv("CP932", "UTF-8");
    Cp932Holds holds;
    QByteArray out;
    out.reserve(text.size() * 2);
    QByteArray run; // characters waiting for one conversion
    const auto flush = [&] {
        if (!run.isEmpty())
            convertRun(cd.get(), run, out);
        run.clear();
    };
    const QList<uint> codePoints = text.toUcs4();
    for (const uint cp : codePoints) {
        if (cp < 0x80) { // ASCII is identical in code page 932
            flush();
            out.append(static_cast<char>(cp));
        } else if (!cd || !holds(cp)) {
            flush();
            out += reference(cp);
        } else {
            appendUtf8(run, cp);
        }
    }
    flush();
    return out;
}

bool canEncode(char32_t codePoint)
{
    return Cp932Holds()(uint(codePoint));
}

QString decode(const QByteArray &bytes)
{
    const IconvHandle cd = openIconv("UTF-8", "CP932");
    QByteArray utf8;
    utf8.reserve(bytes.size() * 3 / 2 + 4);
    if (cd) {
        char *inPtr = const_cast<char *>(bytes.constData());
        size_t inLeft = static_cast<size_t>(bytes.size());
        QByteArray chunk(65536, Qt::Uninitialized);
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
    Cp932Holds canHold; // one pair of converters for all the references
    static const QRegularExpression reference(QStringLiteral("&#([0-9]{1,7});"));
    QString result;
    result.reserve(text.size());
    qsizetype last = 0;
    for (auto it = reference.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const uint cp = m.capturedView(1).toUInt();
        if (cp < 0x80 || !isScalarValue(cp) || canHold(cp))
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
    ReplacingFile file(path);
    if (!openForWriting(file)) {
        if (error)
            *error = openFailure(file);
        return false;
    }
    if (file.write(bytes) != bytes.size()) {
        if (error)
            *error = writeFailure(file);
        return false; // the temporary file goes with `file`
    }
    return commitSave(file, error);
}

bool writeLines(const QString &path, const QStringList &lines, QString *error)
{
    // One conversion for the whole file: CR LF is the same in code page 932.
    const QString crlf = QStringLiteral("\r\n");
    return writeBytes(path, cp932::encode(lines.isEmpty() ? QString() : lines.join(crlf) + crlf), error);
}

std::optional<QStringList> readLines(const QString &path, QString *error, qint64 maxBytes)
{
    const std::optional<QByteArray> bytes = regularfile::read(path, maxBytes, error);
    if (!bytes)
        return std::nullopt;
    // CR and LF never occur inside a code-page-932 character, so the whole file is
    // decoded at once (one converter for the file) and split afterwards.
    const QString text = cp932::decode(*bytes);
    QStringList lines = text.split(QStringLiteral("\r\n"));
    if (text.isEmpty() || text.endsWith(QStringLiteral("\r\n")))
        lines.removeLast();
    return lines;
}

} // namespace textfile

} // namespace platform
