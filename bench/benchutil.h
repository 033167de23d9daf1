#pragma once

#include <QString>
#include <QStringList>

#include "board/vezorarform.h"
#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "platform/printercatalogue.h"
#include "platform/printjobs.h"
#include "platform/settingsstore.h"

#include <functional>
#include <memory>
#include <vector>

namespace bench {

/// A benchmark: gets the arguments after its name, prints its result line last and
/// returns the process exit status.
using Benchmark = std::function<int(const QStringList &args)>;

/// Registers a benchmark under a name (used by `VERDALO_BENCHMARK`).
bool registerBenchmark(const char *name, Benchmark benchmark);

/// Seconds that `work` takes, median of `rounds` runs.
double medianSeconds(int rounds, const std::function<void()> &work);
/// Peak resident memory of this process so far, in MB.
double peakResidentMb();
/// Runs a program and waits; returns false when it could not run or failed.
bool runProgram(const QString &program, const QStringList &arguments, const QString &outputFile = {});
/// Writes `count` photo-like JPEG files (gradients, shapes and noise) of the given size
/// into `folder`, quality 92, and returns their paths. Files already there are reused.
QStringList makePhotos(const QString &folder, int count, int width = 6000, int height = 4000);

/// A main window over recording platform parts, its temporary copies in `tempFolder`.
struct Board {
    explicit Board(const QString &tempFolder)
    {
        settings.write(QStringLiteral("Folder"), QStringLiteral("tempDrive"), tempFolder);
        form = std::make_unique<VezOrarForm>(platform::Services{settings, dialogs, printers, launcher, printJobs});
    }
    platform::MemorySettingsStore settings;
    platform::RecordingDialogs dialogs;
    platform::FixedPrinterCatalogue printers;
    platform::RecordingDesktopLauncher launcher;
    platform::CupsPrintJobSubmitter printJobs;
    std::unique_ptr<VezOrarForm> form;
};

} // namespace bench

#define VERDALO_BENCHMARK(name, function)                                                                    \
    static const bool registered_##function = ::bench::registerBenchmark(name, function)
