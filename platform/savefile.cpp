#include "savefile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace platform {

QString openFailure(const QSaveFile &file)
{
    const QFileInfo info(file.fileName());
    const QString target = info.exists() ? info.absoluteFilePath() : info.absolutePath();
    if (::access(QFile::encodeName(target).constData(), W_OK) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    return file.errorString();
}

QString writeFailure(const QFileDevice &file)
{
    return file.error() != QFileDevice::NoError ? file.errorString()
                                                : QString::fromLocal8Bit(std::strerror(ENOSPC));
}

bool commitSave(QSaveFile &file, QString *error)
{
    if (!file.flush()) {
        if (error)
            *error = writeFailure(file);
        file.cancelWriting();
        file.commit(); // removes the temporary file; the final one is left alone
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
