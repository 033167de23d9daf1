#pragma once

#include "platform/desktop.h"

#include <QList>
#include <QString>
#include <QUrl>

namespace platform {

/// Records the requests, for tests.
class RecordingDesktopLauncher final : public DesktopLauncher {
public:
    bool openFolder(const QString &folder) override;
    bool openUrl(const QUrl &url) override;
    QList<QUrl> opened;
};

} // namespace platform
