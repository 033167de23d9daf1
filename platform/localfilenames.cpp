/*
 * Turns the raw bytes of file names into paths that Qt can open. argument() and localFile() reduce
 * a command-line word or a URL to bytes for path(), which decodes valid UTF-8 directly and
 * otherwise asks link() for a symbolic link with a readable name. The folder of links is made on
 * first need and removed with the object, so a link's path must not be used after that.
 */
#include "localfilenames.h"

#include "platform/textfile.h"

#include <QDir>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QUrl>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::optional<QString> strictUtf8(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end an error instead of a wait for more bytes: a
    // lone 0xE3 gives nullopt.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Kept as bytes because the current folder's own name may not be UTF-8 either.
QByteArray currentFolderBytes()
{
    QByteArray folder(4096, Qt::Uninitialized);
    while (!::getcwd(folder.data(), size_t(folder.size()))) {
        if (errno != ERANGE)
            return {};
        folder.resize(folder.size() * 2);
    }
    folder.truncate(qsizetype(qstrlen(folder.constData())));
    return folder;
}

} // namespace

QString readableFileName(const QByteArray &nameBytes)
{
    const QString shiftJis = cp932::decode(nameBytes);
    if (!shiftJis.contains(QChar::ReplacementCharacter))
        return shiftJis;
    return QString::fromLatin1(nameBytes);
}

// Defined here, where QTemporaryDir is a complete type that the unique_ptr can delete.
LocalFileNames::LocalFileNames() = default;
LocalFileNames::~LocalFileNames() = default;

QString LocalFileNames::path(const QByteArray &bytes)
{
    if (const auto text = strictUtf8(bytes))
        return *text;
    struct stat status {};
    if (bytes.isEmpty() || ::stat(bytes.constData(), &status) != 0)
        return QString::fromUtf8(bytes);
    QByteArray absolute = bytes;
    // A relative target would be resolved from the link's own folder, so the name is made absolute
    // first.
    if (!absolute.startsWith('/'))
        absolute = currentFolderBytes() + '/' + absolute;
    QByteArray name = absolute.mid(absolute.lastIndexOf('/') + 1);
    if (name.isEmpty() || name == "." || name == "..")
        return QString::fromUtf8(bytes);
    const QString linked = link(absolute, name);
    return linked.isEmpty() ? QString::fromUtf8(bytes) : linked;
}

QString LocalFileNames::argument(const QByteArray &bytes)
{
    if (bytes.startsWith("file:")) {
        const QString file = localFile(QUrl::fromEncoded(bytes));
        if (!file.isEmpty())
            return file;
    }
    return path(bytes);
}

QString LocalFileNames::localFile(const QUrl &url)
{
    if (!url.isLocalFile())
        return {};
    // QUrl keeps percent-encoded bytes that are not UTF-8 as they are: decoded here they
    // give the name's bytes, which toLocalFile() would have replaced.
    const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    // toLocalFile() keeps a host as "//host/path"; the bytes of the path alone would lose it.
    if (strictUtf8(bytes) || !url.host().isEmpty())
        return url.toLocalFile();
    return path(bytes);
}

QString LocalFileNames::link(const QByteArray &absoluteBytes, const QByteArray &nameBytes)
{
    if (!m_links) {
        m_links = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/verdalo-names-XXXXXX"));
        if (!m_links->isValid()) {
            // Dropped, so that the next call tries to make the folder again.
            m_links.reset();
            return {};
        }
    }
    // One folder per link, so two names that read alike never meet.
    const QString folder = m_links->filePath(QString::number(++m_count));
    if (!QDir().mkdir(folder))
        return {};
    const QString linkPath = folder + QLatin1Char('/') + readableFileName(nameBytes);
    if (::symlink(absoluteBytes.constData(), QFile::encodeName(linkPath).constData()) != 0)
        return {};
    return linkPath;
}

} // namespace platform
