#include "settings.h"

#include "board/mainwindow.h"
#include "settings/settingscommands.h"

#include <QAction>
#include <QPushButton>

namespace settings {

void attach(MainWindow &form)
{
    auto *commands = new Commands(form); // owned by the form
    QObject::connect(form.control<QAction>(QStringLiteral("mn_SetPrinter")), &QAction::triggered, commands,
                     &Commands::showSettingsDialog);
    QObject::connect(form.control<QPushButton>(QStringLiteral("Command7")), &QPushButton::clicked, commands,
                     &Commands::openStartFolder);
    QObject::connect(form.control<QAction>(QStringLiteral("mn_ShowFile")), &QAction::triggered, commands,
                     &Commands::openTempFolder);
    QObject::connect(form.control<QAction>(QStringLiteral("mn_help")), &QAction::triggered, commands,
                     &Commands::showHelp);
    QObject::connect(form.control<QAction>(QStringLiteral("mn_Version")), &QAction::triggered, commands,
                     &Commands::showAboutBox);
}

} // namespace settings
