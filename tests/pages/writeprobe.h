#pragma once

// What the write probe writes, shared with the test that kills it.

#include <QString>

/// Characters in a version: a memo line, or one settings value (settings are written
/// through a copy that is read back, so a smaller value keeps the test quick).
inline constexpr int kMemoChars = 2 * 1024 * 1024;
inline constexpr int kSettingsChars = 256 * 1024;
inline const QString kProbeSection = QStringLiteral("Probe");
inline const QString kProbeKey = QStringLiteral("value");

/// Version n of the probe's file content.
inline QString probeText(int n, int chars)
{
    return QString(chars, QChar(u'A' + n % 26));
}
