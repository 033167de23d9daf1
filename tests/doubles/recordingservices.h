#pragma once

#include "doubles/fixedprintercatalogue.h"
#include "doubles/memorysettingsstore.h"
#include "doubles/recordingdesktoplauncher.h"
#include "doubles/recordingdialogs.h"
#include "platform/platform.h"
#include "platform/printjobs.h"

namespace platform {

/// Outside components that keep what is asked of them instead of reaching the user's
/// system: settings in memory, dialogs that record what they show and answer as told,
/// a fixed printer list and a launcher that records what it would open. Print jobs go
/// to CUPS as in the program (a PDF file needs no print server). For tests, benchmarks
/// and fuzz targets, which derive their fixtures from it.
struct RecordingServices {
    MemorySettingsStore settings;
    RecordingDialogs dialogs;
    FixedPrinterCatalogue printers;
    RecordingDesktopLauncher launcher;
    CupsPrintJobSubmitter printJobs;

    Services services() { return {settings, dialogs, printers, launcher, printJobs}; }
};

} // namespace platform
