#pragma once

#include <QList>
#include <QString>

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
    virtual void write(const QString &section, const QString &key, const QString &value) = 0;
    virtual bool contains(const QString &section, const QString &key) const = 0;
    /// Writes several keys of one section at once (by default one by one).
    virtual void writeAll(const QString &section, const QList<std::pair<QString, QString>> &keysAndValues);
};

/// INI file in the user's configuration folder, organisation and application "VezOrar".
class IniSettingsStore final : public SettingsStore {
public:
    IniSettingsStore();
    /// A store over an explicit INI file (tests, tools).
    explicit IniSettingsStore(const QString &fileName);
    ~IniSettingsStore() override;

    QString read(const QString &section, const QString &key, const QString &defaultValue = {}) const override;
    void write(const QString &section, const QString &key, const QString &value) override;
    bool contains(const QString &section, const QString &key) const override;
    /// One commit of the file for all the keys: each commit locks, rewrites and
    /// flushes the whole file to disk, which costs tens of milliseconds on a real disk.
    void writeAll(const QString &section, const QList<std::pair<QString, QString>> &keysAndValues) override;
    QString fileName() const;

private:
    std::unique_ptr<QSettings> m_settings;
};

/// A store in memory that remembers every write, for tests.
class MemorySettingsStore final : public SettingsStore {
public:
    QString read(const QString &section, const QString &key, const QString &defaultValue = {}) const override;
    void write(const QString &section, const QString &key, const QString &value) override;
    bool contains(const QString &section, const QString &key) const override;

    std::map<std::pair<QString, QString>, QString> values;
};

} // namespace platform
