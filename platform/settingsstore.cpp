#include "settingsstore.h"

#include "platform/writtenfiles.h"
#include "platform/systemio.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace platform {

namespace {
QString settingsKey(const QString &section, const QString &key)
{
    return section + QLatin1Char('/') + key;
}

// QSettings reports only that saving failed. The reason is the system's answer to the
// same steps at the same place: a new file beside the settings file, as large as the
// settings file, written and flushed (and removed again).
QString whyNotWritable(const QString &file)
{
    const QFileInfo info(file);
    QByteArray pattern = QFile::encodeName(info.absolutePath() + QStringLiteral("/.verdalo-probe-XXXXXX"));
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        return systemError(errno);
    const QByteArray bytes(int(std::max<qint64>(info.size(), 1)), ' ');
    int failure = 0;
    if (!writeAll(fd, bytes.constData(), size_t(bytes.size())) || ::fsync(fd) != 0)
        failure = errno;
    ::close(fd);
    ::unlink(pattern.constData());
    return failure ? systemError(failure)
                   : QStringLiteral("設定ファイルを保存できませんでした。");
}

// QSettings keeps one parsed copy of each file per process and parses the file again
// only when its size or modification time has changed. Two saves of the same size within
// one tick of the file system's clock ("2" replaced by "0") look unchanged, and the old
// values would be read. So this store never opens its own file through QSettings: it
// reads the values under a name that no QSettings in this process has opened yet.
QVariantMap valuesOf(const QSettings &settings)
{
    QVariantMap values;
    for (const QString &key : settings.allKeys())
        values.insert(key, settings.value(key));
    return values;
}

QVariantMap readSettingsFileAfresh(const QString &file)
{
    QFile source(file);
    if (!source.open(QIODevice::ReadOnly))
        return {}; // absent or unreadable: every key takes its default
    const QByteArray bytes = source.readAll();
    QTemporaryFile copy(QDir::tempPath() + QStringLiteral("/verdalo-settings-XXXXXX.ini"));
    if (copy.open() && copy.write(bytes) == bytes.size() && copy.flush()) {
        copy.close();
        return valuesOf(QSettings(copy.fileName(), QSettings::IniFormat));
    }
    // No room for a copy: the file itself, which this process has not read before unless
    // a second store was opened on it.
    return valuesOf(QSettings(file, QSettings::IniFormat));
}
} // namespace

bool SettingsStore::writeAll(const QString &section, const QList<std::pair<QString, QString>> &keysAndValues,
                             QString *error)
{
    for (const auto &[key, value] : keysAndValues)
        if (!write(section, key, value, error))
            return false;
    return true;
}

IniSettingsStore::IniSettingsStore()
    : IniSettingsStore(QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("VezOrar"),
                                 QStringLiteral("VezOrar"))
                           .fileName())
{
}

IniSettingsStore::IniSettingsStore(const QString &fileName)
    : m_fileName(QFileInfo(fileName).absoluteFilePath()), m_values(readSettingsFileAfresh(m_fileName))
{
}

IniSettingsStore::~IniSettingsStore() = default;

QString IniSettingsStore::read(const QString &section, const QString &key, const QString &defaultValue) const
{
    // Values are text; anything else that a hand-edited file holds is read as text too.
    const QVariant value = m_values.value(settingsKey(section, key));
    return value.isValid() ? value.toString() : defaultValue;
}

bool IniSettingsStore::write(const QString &section, const QString &key, const QString &value, QString *error)
{
    return writeAll(section, {{key, value}}, error);
}

bool IniSettingsStore::writeAll(const QString &section,
                                const QList<std::pair<QString, QString>> &keysAndValues, QString *error)
{
    // QSettings replaces its file through QSaveFile, whose commit does not notice bytes
    // that a full disk refused: the file would be left empty or cut short. So the new
    // settings go into a copy beside the file, are read back, and only a complete copy
    // replaces the file.
    const QString target = m_fileName;
    const auto fail = [&] {
        if (error)
            *error = QStringLiteral("設定ファイルを書けません：%1\n%2").arg(target, whyNotWritable(target));
        return false;
    };
    QDir().mkpath(QFileInfo(target).absolutePath());
    QTemporaryFile staged(target + QStringLiteral(".XXXXXX"));
    if (!staged.open())
        return fail();
    const QString stagedPath = staged.fileName(); // gives the file its name now
    if (QFile old(target); old.exists()) {
        if (!old.open(QIODevice::ReadOnly))
            return fail();
        const QByteArray bytes = old.readAll();
        if (staged.write(bytes) != bytes.size() || !staged.flush())
            return fail();
    }
    staged.close();
    // What the copy holds once the keys are set; a fresh reading of the saved copy must
    // give all of it back, or the disk took less than was written.
    QStringList keys;
    {
        QSettings copy(stagedPath, QSettings::IniFormat);
        for (const auto &[key, value] : keysAndValues)
            copy.setValue(settingsKey(section, key), value);
        copy.sync();
        // A format error is the old file's (a hand-edited line): the copy is written anew.
        if (copy.status() == QSettings::AccessError)
            return fail();
        keys = copy.allKeys();
    }
    // The copy is read back under a name that QSettings has not opened: the QSettings
    // above keeps what it saved and would answer from that, not from the disk.
    QTemporaryFile checked(target + QStringLiteral(".XXXXXX"));
    if (!checked.open())
        return fail();
    const QString checkedPath = checked.fileName();
    checked.close();
    if (std::rename(QFile::encodeName(stagedPath).constData(), QFile::encodeName(checkedPath).constData()) !=
        0)
        return fail();
    staged.setAutoRemove(false); // its name is gone; `checked` now owns the copy
    QVariantMap saved;
    {
        const QSettings check(checkedPath, QSettings::IniFormat);
        if (check.status() != QSettings::NoError)
            return fail();
        saved = valuesOf(check);
    }
    for (const auto &[key, value] : keysAndValues)
        if (saved.value(settingsKey(section, key)).toString() != value)
            return fail();
    for (const QString &k : keys)
        if (!saved.contains(k))
            return fail();
    if (std::rename(QFile::encodeName(checkedPath).constData(), QFile::encodeName(target).constData()) != 0)
        return fail();
    checked.setAutoRemove(false);
    // QSettings saves through a file of its own, which starts private.
    giveNewFilePermissions(target);
    m_values = std::move(saved); // exactly what the file now holds
    return true;
}

bool IniSettingsStore::contains(const QString &section, const QString &key) const
{
    return m_values.contains(settingsKey(section, key));
}

QString IniSettingsStore::fileName() const
{
    return m_fileName;
}

} // namespace platform
