#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include <utility>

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
    /// Writes several keys of one section at once (by default one by one); false with the
    /// file and the reason in `error` as `write`.
    virtual bool writeAll(const QString &section, const QList<std::pair<QString, QString>> &keysAndValues,
                          QString *error = nullptr);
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
    /// One commit of the file for all the keys: each commit locks, rewrites and
    /// flushes the whole file to disk, which costs tens of milliseconds on a real disk.
    bool writeAll(const QString &section, const QList<std::pair<QString, QString>> &keysAndValues,
                  QString *error = nullptr) override;
    QString fileName() const;

private:
    QString m_fileName;
    /// What the file held when it was last read or saved, keyed "section/key".
    QVariantMap m_values;
};

} // namespace platform
