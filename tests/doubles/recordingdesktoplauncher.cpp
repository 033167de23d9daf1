/*
 * Logs folder and URL requests in one list, in call order, and reports success.
 */
#include "recordingdesktoplauncher.h"

namespace platform {

bool RecordingDesktopLauncher::openFolder(const QString &folder)
{
    opened.append(folderUrl(folder));
    return true;
}

bool RecordingDesktopLauncher::openUrl(const QUrl &url)
{
    opened.append(url);
    return true;
}

} // namespace platform
