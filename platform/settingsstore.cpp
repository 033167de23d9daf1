#include "settingsstore.h"

#include "platform/writtenfiles.h"

#include <QSettings>

namespace platform {

namespace {
QString settingsKey(const QString &section, const QString &key)
{
    return section + QLatin1Char('/') + key;
}
} // namespace

void SettingsStore::writeAll(const QString &section, const QList<std::pair<QString, QString>> &keysAndValues)
{
    for (const auto &[key, value] : keysAndValues)
        write(section, key, value);
}

IniSettingsStore::IniSettingsStore()
    : m_settings(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                             QStringLiteral("VezOrar"), QStringLiteral("VezOrar")))
{
}

IniSettingsStore::IniSettingsStore(const QString &fileName)
    : m_settings(std::make_unique<QSettings>(fileName, QSettings::IniFormat))
{
}

IniSettingsStore::~IniSettingsStore() = default;

QString IniSettingsStore::read(const QString &section, const QString &key, const QString &defaultValue) const
{
    // Values are text; anything else that a hand-edited file holds is read as text too.
    const QVariant value = m_settings->value(settingsKey(section, key));
    return value.isValid() ? value.toString() : defaultValue;
}

void IniSettingsStore::write(const QString &section, const QString &key, const QString &value)
{
    m_settings->setValue(settingsKey(section, key), value);
    m_settings->sync();
    giveNewFilePermissions(m_settings->fileName());
}

void IniSettingsStore::writeAll(const QString &section,
                                const QList<std::pair<QString, QString>> &keysAndValues)
{
    for (const auto &[key, value] : keysAndValues)
        m_settings->setValue(settingsKey(section, key), value);
    m_settings->sync();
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

void MemorySettingsStore::write(const QString &section, const QString &key, const QString &value)
{
    values[{section, key}] = value;
}

bool MemorySettingsStore::contains(const QString &section, const QString &key) const
{
    return values.count({section, key}) > 0;
}

} // namespace platform
