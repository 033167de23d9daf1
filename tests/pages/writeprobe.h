#pragma once

// What the write probe writes and how it reports where it holds, shared with the test
// that kills it.

#include <QString>

/// Characters in a version: a memo line, or one settings value (settings are written
/// through a copy that is read back, so a smaller value keeps the test quick).
inline constexpr int kMemoChars = 2 * 1024 * 1024;
inline constexpr int kSettingsChars = 256 * 1024;
inline const QString kProbeSection = QStringLiteral("Probe");
inline const QString kProbeKey = QStringLiteral("value");

/// The probe writes the old version whole, then the new one, which it interrupts.
inline constexpr int kOldVersion = 1;
inline constexpr int kNewVersion = 2;

/// Version n of the probe's file content.
inline QString probeText(int n, int chars)
{
    return QString(chars, QChar(u'A' + n % 26));
}

/// The probe's report lines: "stopped N: what it has just done" when it holds at step
/// N of the new version's write, "finished N" when that write had only N steps.
inline constexpr char kStopped[] = "stopped ";
inline constexpr char kFinished[] = "finished ";
/// How a step that has just put a file in place reads: "renamed <from> to <to>".
inline constexpr char kRenamed[] = "renamed ";
/// How a step in the middle of a write reads: "wrote <n> of <m> bytes to <file>".
inline constexpr char kWrote[] = "wrote ";
