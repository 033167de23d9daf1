#include "settingsstore.h"

#include "platform/writtenfiles.h"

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
        return QString::fromLocal8Bit(std::strerror(errno));
    const QByteArray bytes(int(std::max<qint64>(info.size(), 1)), ' ');
    int failure = 0;
    if (::write(fd, bytes.constData(), size_t(bytes.size())) != ssize_t(bytes.size()) || ::fsync(fd) != 0)
        failure = errno ? errno : ENOSPC;
    ::close(fd);
    ::unlink(pattern.constData());
    return failure ? QString::fromLocal8Bit(std::strerror(failure))
                   : QStringLiteral("設定ファイルを保存できませんでした。");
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
    : m_open([] {
          return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                             QStringLiteral("VezOrar"), QStringLiteral("VezOrar"));
      }),
      m_settings(m_open())
{
}

IniSettingsStore::IniSettingsStore(const QString &fileName)
    : m_open([fileName] { return std::make_unique<QSettings>(fileName, QSettings::IniFormat); }),
      m_settings(m_open())
{
}

IniSettingsStore::~IniSettingsStore() = default;

QString IniSettingsStore::read(const QString &section, const QString &key, const QString &defaultValue) const
{
    // Values are text; anything else that a hand-edited file holds is read as text too.
    const QVariant value = m_settings->value(settingsKey(section, key));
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
    const QString target = fileName();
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
    {
        const QSettings check(stagedPath, QSettings::IniFormat);
        if (check.status() != QSettings::NoError)
            return fail();
        for (const auto &[key, value] : keysAndValues)
            if (check.value(settingsKey(section, key)).toString() != value)
                return fail();
        for (const QString &k : keys)
            if (!check.contains(k))
                return fail();
    }
    if (std::rename(QFile::encodeName(stagedPath).constData(), QFile::encodeName(target).constData()) != 0)
        return fail();
    staged.setAutoRemove(false);
    // QSettings saves through a file of its own, which starts private.
    giveNewFilePermissions(target);
    m_settings = m_open(); // reads the file just put in place
    return true;
}

bool IniSettingsStore::contains(const QString &section, const QString &key) const
{
    return m_settings->contains(settingsKey(section, key));
}

QString IniSettingsStore::fileName() const
{
    return m_settings->fileName();
}

QString MemorySettingsStore::read(const QString &section, const QString &key,
                                  const QString &defaultValue) const
{
    const auto it = values.find({section, key});
    return it == values.end() ? defaultValue : it->second;
}

bool MemorySettingsStore::write(const QString &section, const QString &key, const QString &value, QString *)
{
    values[{section, key}] = value;
    return true;
}

bool MemorySettingsStore::contains(const QString &section, const QString &key) const
{
    return values.count({section, key}) > 0;
}

} // namespace platform
