// Runs the main window with the settings commands in the real event loop and reports,
// one line per step on standard output, what happens when "終わり" is chosen.
// Arguments: the INI file of the settings store, the case ("plain", "about" or "help")
// and, for "help", the help file.

#include "app/wiring.h"
#include "board/mainwindow.h"
#include "doubles/fixedprintercatalogue.h"
#include "doubles/recordingdesktoplauncher.h"
#include "doubles/recordingdialogs.h"
#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "platform/fonts.h"
#include "platform/printercatalogue.h"
#include "platform/printjobs.h"
#include "platform/settingsstore.h"
#include "settings/settings.h"
#include "settings/settingscommands.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

namespace {
void report(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}
} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc < 3)
        return 2;
    platform::installJapaneseFonts();
    const QString scenario = QString::fromLocal8Bit(argv[2]);

    platform::IniSettingsStore store(QString::fromLocal8Bit(argv[1]));
    platform::RecordingDialogs dialogs;
    platform::FixedPrinterCatalogue printers;
    platform::RecordingDesktopLauncher launcher;
    platform::CupsPrintJobSubmitter printJobs;
    MainWindow window({store, dialogs, printers, launcher, printJobs});
    settings::Commands *commands = &settings::attach(app::settingsWiring(window));
    if (argc > 3)
        commands->setHelpFile(QString::fromLocal8Bit(argv[3]));
    window.board().setSlotFilePath(0, QStringLiteral("/tmp/0.bmp"));
    window.board().setSlotFilePath(3, QStringLiteral("/tmp/3.bmp"));
    window.show();

    QObject::connect(&app, &QGuiApplication::lastWindowClosed,
                     [] { report(QStringLiteral("lastWindowClosed")); });

    QTimer::singleShot(0, &window, [&] {
        if (scenario == QLatin1String("about"))
            window.control<QAction>(QStringLiteral("mn_Version"))->trigger();
        if (scenario == QLatin1String("help"))
            window.control<QAction>(QStringLiteral("mn_help"))->trigger();
        report(QStringLiteral("windows about=%1 help=%2")
                   .arg(commands->aboutBox() && commands->aboutBox()->isVisible())
                   .arg(commands->helpWindow() && commands->helpWindow()->isVisible()));
        window.control<QAction>(QStringLiteral("mn_exit"))->trigger();
        report(QStringLiteral("exit main=%1").arg(window.isVisible()));
        // Runs only while the event loop is still running after the exit: posted twice,
        // since the first call runs in the same pass of the loop as the quit that the
        // exit posts when it closes the last window, and the second in a later pass,
        // which a loop that has quit does not make.
        QTimer::singleShot(0, &app, [&] {
            QTimer::singleShot(0, &app, [&] {
                report(QStringLiteral("still running about=%1")
                           .arg(commands->aboutBox() && commands->aboutBox()->isVisible()));
                if (commands->aboutBox())
                    commands->aboutBox()->findChild<QPushButton *>(QStringLiteral("cmdOK"))->click();
            });
        });
    });
    // A program that never ends fails instead of hanging the test.
    QTimer::singleShot(20000, &app, [] {
        report(QStringLiteral("timeout"));
        QCoreApplication::exit(3);
    });

    const int code = app.exec();
    report(QStringLiteral("ended"));
    return code;
}
