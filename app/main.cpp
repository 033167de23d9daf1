#include "app/commandline.h"
#include "app/headlessprint.h"
#include "app/launchfiles.h"
#include "app/qttranslations.h"
#include "app/wiring.h"
#include "board/mainwindow.h"
#include "movie/movie.h"
#include "pages/pages.h"
#include "platform/busycursor.h"
#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "platform/firstshown.h"
#include "platform/fonts.h"
#include "platform/localfilenames.h"
#include "platform/printercatalogue.h"
#include "platform/printjobs.h"
#include "platform/settingsstore.h"
#include "platform/startupstyle.h"
#include "platform/titlebar.h"
#include "printing/printing.h"
#include "settings/settings.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

namespace {

/// The program's icon at the sizes an X11 window icon is made of, as PNG files of the
/// SVG as it renders (the install test compares them): read from the SVG, the icon
/// would load Qt's SVG library and its icon plugin at start. Each is read as PNG
/// outright, since asking which format a file is would load every picture format plugin.
QIcon windowIcon()
{
    QIcon icon;
    for (const int size : {16, 32, 64, 128}) {
        QImageReader reader(QStringLiteral(":/io.github.verdalo.Verdalo-%1.png").arg(size), "png");
        reader.setAutoDetectImageFormat(false);
        icon.addPixmap(QPixmap::fromImage(reader.read()));
    }
    return icon;
}

void describeApplication(QApplication &app)
{
    QApplication::setOrganizationName(QStringLiteral("VezOrar"));
    QApplication::setApplicationName(QStringLiteral("VezOrar"));
    // No display name: Qt would append it to every window title. The desktop file name
    // ties the windows to their launcher entry instead.
    QApplication::setApplicationVersion(QStringLiteral(PROJECT_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("io.github.verdalo.Verdalo"));
    QApplication::setWindowIcon(windowIcon());
    platform::installJapaneseFonts();
    launch::installQtTranslations(app);
}

} // namespace

int main(int argc, char *argv[])
{
    // The options decide whether a display is wanted, so they are read before the
    // application object exists. Files are reached by their names' bytes.
    platform::LocalFileNames fileNames;
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(i == 0 ? QString::fromLocal8Bit(argv[i]) : fileNames.argument(argv[i]));
    const launch::ParseResult parsed = launch::parseCommandLine(arguments, QDir::currentPath());
    QTextStream out(stdout);
    QTextStream err(stderr);
    switch (parsed.action) {
    case launch::ParseResult::Action::Fail:
        err << parsed.error << Qt::endl << launch::usageText() << Qt::flush;
        return launch::kUsageExitCode;
    case launch::ParseResult::Action::Help: out << launch::helpText() << Qt::flush; return 0;
    case launch::ParseResult::Action::Version:
        out << QStringLiteral("verdalo " PROJECT_VERSION) << Qt::endl;
        return 0;
    case launch::ParseResult::Action::Run: break;
    }
    const launch::LaunchOptions &options = parsed.options;

    // The window title names the default printer: the print server is asked while the
    // application connects to the display.
    platform::CupsPrinterCatalogue printers;
    if (options.print)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    else
        printers.prefetchDefaultPrinter();
    QApplication app(argc, argv);
    describeApplication(app);

    platform::IniSettingsStore settings;
    platform::SystemDesktopLauncher launcher;
    platform::CupsPrintJobSubmitter printJobs;
    if (options.print)
        return launch::runHeadlessPrint(options, settings, printers, launcher, printJobs, err);

    platform::installStartupStyle();
    platform::WidgetDialogs dialogs;
    MainWindow window({settings, dialogs, printers, launcher, printJobs});
    dialogs.setParent(&window);
    printing::attach(app::printingWiring(window));
    BoardPages &pageReader = pages::attach(app::pagesWiring(window));
    movie::attach(app::movieWiring(window));
    settings::attach(app::settingsWiring(window));
    // Where the compositor draws no title bar, Qt's own would cut the window's title.
    if (platform::wantsOwnTitleBar())
        window.drawOwnTitleBar();
    platform::reportFirstShown(window);
    window.show();
    // Once the window is up, so that any message box stands over it.
    QTimer::singleShot(0, &window, [&window, &pageReader, &options] {
        platform::BusyCursor busy;
        if (options.restore)
            window.board().pictures().restoreAllSlots();
        launch::openFiles(window, &pageReader, options.files);
    });
    return app.exec();
}
