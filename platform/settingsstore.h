#pragma once

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <utility>

class QSettings;

namespace platform {

/// The per-user settings store: text values under an application name, in sections
/// and keys. Reading a key that is absent yields the caller's default.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    virtual QString read(const QString &section, const QString &key,
                         const QString &defaultValue = {}) const = 0;
    /// Writes the value and saves the store. When it cannot be saved, returns false with
    /// a text naming the file and the reason in `error`; the saved file stays as it was.
    virtual bool write(const QString &section, const QString &key, const QString &value,
                       QString *error = nullptr) = 0;
    virtual bool contains(const QString &section, const QString &key) const = 0;
};

/// INI file in the user's configuration folder, organisation and application "VezOrar".
class IniSettingsStore final : public SettingsStore {
public:
    IniSettingsStore();
    /// A store over an explicit INI file (tests, tools).
    explicit IniSettingsStore(const QString &fileName);
    ~IniSettingsStore() override;

    QString read(const QString &section, const QString &key, const QString &defaultValue = {}) const override;
    bool write(const QString &section, const QString &key, const QString &value,
               QString *error = nullptr) override;
    bool contains(const QString &section, const QString &key) const override;
    QString fileName() const;

private:
    /// Opens the settings as this store was made to (user scope or one file).
    std::function<std::unique_ptr<QSettings>()> m_open;
    std::unique_ptr<QSettings> m_settings;
};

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
