#include "savefile.h"

#include "platform/writtenfiles.h"
#include "platform/systemio.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// What stands in the way of replacing `name` with a regular file, or empty.
QString whyNotReplaceable(const QString &name)
{
    const QByteArray encoded = QFile::encodeName(name);
    struct stat entry {};
    if (::lstat(encoded.constData(), &entry) != 0)
        return {}; // a new name (or one the write itself will fail on, with its reason)
    if (S_ISDIR(entry.st_mode))
        return QStringLiteral("「%1」はフォルダなので、ファイルとして書けません。").arg(name);
    if (S_ISLNK(entry.st_mode)) {
        struct stat target {};
        if (::stat(encoded.constData(), &target) != 0 || S_ISREG(target.st_mode))
            return {}; // the link itself is replaced; what it points to stays as it is
        return QStringLiteral("「%1」はフォルダか特殊なファイルを指すリンクなので、書けません。").arg(name);
    }
    if (!S_ISREG(entry.st_mode))
        return QStringLiteral("「%1」は通常のファイルではないので、書けません。").arg(name);
    return {};
}

} // namespace

ReplacingFile::ReplacingFile(const QString &name) : QFile(name), m_target(name) {}

ReplacingFile::~ReplacingFile()
{
    if (isOpen())
        QFile::close();
    removePartial();
}

bool ReplacingFile::open(OpenMode mode)
{
    m_refusal = whyNotReplaceable(m_target);
    if (!m_refusal.isEmpty()) {
        setErrorString(m_refusal);
        return false;
    }
    // A new name beside the target, created exclusively: O_EXCL never follows a link.
    for (int attempt = 0; attempt < 100; ++attempt) {
        setFileName(m_target + QStringLiteral(".%1").arg(QRandomGenerator::global()->generate(), 8, 16,
                                                         QLatin1Char('0')));
        if (QFile::open(mode | QIODevice::WriteOnly | QIODevice::NewOnly))
            break;
        struct stat taken {};
        if (::lstat(QFile::encodeName(fileName()).constData(), &taken) != 0) {
            setFileName(m_target); // the folder refuses it: the reason stays in errorString()
            return false;
        }
    }
    if (!isOpen()) {
        setFileName(m_target);
        return false;
    }
    giveNewFilePermissions(*this); // whatever the umask left
    return true;
}

bool ReplacingFile::commit()
{
    if (!isOpen())
        return false;
    const bool written = flush() && ::fsync(handle()) == 0;
    const int writeError = errno;
    QFile::close();
    if (m_cancelled || !written) {
        removePartial();
        setErrorString(m_cancelled ? QStringLiteral("書き込みを取りやめました。") : systemError(writeError));
        return false;
    }
    if (std::rename(QFile::encodeName(fileName()).constData(), QFile::encodeName(m_target).constData()) !=
        0) {
        setErrorString(systemError(errno));
        removePartial();
        return false;
    }
    setFileName(m_target);
    return true;
}

void ReplacingFile::removePartial()
{
    if (fileName().isEmpty() || fileName() == m_target)
        return;
    ::unlink(QFile::encodeName(fileName()).constData());
    setFileName(m_target);
}

QString openFailure(const ReplacingFile &file)
{
    if (!file.refusal().isEmpty())
        return file.refusal();
    const QFileInfo info(file.targetName());
    const QString target = info.exists() ? info.absoluteFilePath() : info.absolutePath();
    if (::access(QFile::encodeName(target).constData(), W_OK) != 0)
        return systemError(errno);
    return file.errorString();
}

QString writeFailure(const QFileDevice &file)
{
    return file.error() != QFileDevice::NoError ? file.errorString() : systemError(ENOSPC);
}

bool commitSave(ReplacingFile &file, QString *error)
{
    if (!file.flush()) {
        if (error)
            *error = writeFailure(file);
        file.cancelWriting();
        file.commit(); // removes the partial file; the final one is left alone
        return false;
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace platform
