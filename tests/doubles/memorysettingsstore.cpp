/*
 * Keeps settings in a map keyed by section and key together, so equal keys in different sections
 * stay apart.
 */
#include "memorysettingsstore.h"

namespace platform {

QString MemorySettingsStore::read(const QString &section, const QString &key,
                                  const QString &defaultValue) const
{
    const auto it = values.find({section, key});
    // A stored empty string is returned as it is, not replaced by the default.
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
