#pragma once

namespace platform {

class SettingsStore;
class UserDialogs;
class PrinterCatalogue;
class DesktopLauncher;
class PrintJobSubmitter;

/// The outside components that the subsystems use, passed in rather than reached
/// through globals. The owner (main() or a test) keeps them alive.
struct Services {
    SettingsStore &settings;
    UserDialogs &dialogs;
    PrinterCatalogue &printers;
    DesktopLauncher &launcher;
    PrintJobSubmitter &printJobs;
};

} // namespace platform
