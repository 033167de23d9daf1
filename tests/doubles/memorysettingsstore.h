#pragma once

#include "platform/settingsstore.h"

#include <QString>

#include <map>
#include <utility>

namespace platform {

/// A store in memory that remembers every write, for tests.
class MemorySettingsStore final : public SettingsStore {
public:
    QString read(const QString &section, const QString &key, const QString &defaultValue = {}) const override;
    bool write(const QString &section, const QString &key, const QString &value,
               QString *error = nullptr) override;
    bool contains(const QString &section, const QString &key) const override;

    std::map<std::pair<QString, QString>, QString> values;
};

} // namespace platform
