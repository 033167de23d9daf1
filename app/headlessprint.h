#pragma once

#include "app/commandline.h"
#include "platform/dialogs.h"
#include "platform/platform.h"

#include <QTextStream>

namespace launch {

/// The message boxes of a print without a window: each text goes to standard error (or
/// the given stream). Questions are answered with their cautious choice (Cancel, No) and
/// file dialogs are cancelled, so nothing is overwritten unasked.
class StreamDialogs final : public platform::UserDialogs {
public:
    explicit StreamDialogs(QTextStream &out) : m_out(out) {}

    void message(const QString &text, const QString &title = platform::kProgramTitle,
                 platform::Icon icon = platform::Icon::None) override;
    platform::Answer ask(const QString &text, const QString &title, platform::Buttons buttons,
                         platform::Icon icon = platform::Icon::Question) override;
    QString openFileName(const QString &caption, const QString &folder, const QString &filter) override;
    QString saveFileName(const QString &caption, const QString &folder, const QString &filter) override;
    QString existingFolder(const QString &caption, const QString &folder) override;

    /// How many message boxes were shown so far.
    int shownCount() const { return m_shown; }

private:
    QTextStream &m_out;
    int m_shown = 0;
};

/// Exit status of a print that did not finish.
inline constexpr int kPrintFailedExitCode = 1;

/// `verdalo --print`: builds the board model alone, without the main window (FILES
/// placed from slot 0 into a private temporary folder, so the user's last board stays
/// restorable; or, with --restore, the last board from its temporary copies), then runs
/// the print run of the layout with its presets, overridden by the options. Message boxes and every failure
/// are written to `err`. Returns the exit status: 0 after a finished print.
int runHeadlessPrint(const LaunchOptions &options, platform::SettingsStore &settings,
                     platform::PrinterCatalogue &printers, platform::DesktopLauncher &launcher,
                     platform::PrintJobSubmitter &printJobs, QTextStream &err);

} // namespace launch
