#include "board/vezorarform.h"
#include "movie/movie.h"
#include "pages/pages.h"
#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "platform/fonts.h"
#include "platform/printercatalogue.h"
#include "platform/settingsstore.h"
#include "printing/printing.h"
#include "settings/settings.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("VezOrar"));
    QApplication::setApplicationName(QStringLiteral("VezOrar"));
    QApplication::setApplicationDisplayName(QStringLiteral("ヴェルダロ"));
    QApplication::setApplicationVersion(QStringLiteral(PROJECT_VERSION));
    platform::installJapaneseFonts();

    platform::IniSettingsStore settings;
    platform::WidgetDialogs dialogs;
    platform::CupsPrinterCatalogue printers;
    platform::SystemDesktopLauncher launcher;

    VezOrarForm form({settings, dialogs, printers, launcher});
    dialogs.setParent(&form);
    printing::attach(form);
    pages::attach(form);
    movie::attach(form);
    settings::attach(form);
    form.show();
    return app.exec();
}
