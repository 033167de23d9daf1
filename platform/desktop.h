#pragma once

#include <QString>
#include <QUrl>

namespace platform {

/// Opens folders in the desktop's file manager and documents in their viewers,
/// without a shell and without waiting.
class DesktopLauncher {
public:
    virtual ~DesktopLauncher() = default;
    /// Opens the folder; an empty folder opens the user's home folder.
    virtual bool openFolder(const QString &folder) = 0;
    virtual bool openUrl(const QUrl &url) = 0;
};

class SystemDesktopLauncher final : public DesktopLauncher {
public:
    bool openFolder(const QString &folder) override;
    bool openUrl(const QUrl &url) override;
};

/// The URL that opening `folder` (or the home folder when empty) asks the desktop for.
QUrl folderUrl(const QString &folder);

/// The computer's name as the network knows it (the whole host name).
QString computerName();

/// A data file shipped with the program: beside the executable (build tree), else in
/// ../share/verdalo beside it (an installed tree), else in the configured data folder. Returns the path where
/// it was found, or the path beside the executable when it is nowhere (so a message can name it).
QString dataFile(const QString &name);

} // namespace platform
