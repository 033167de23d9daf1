/*
 * Creates the object that carries out this subsystem's commands and connects each action or button
 * to its method; Qt drops a connection when either end is destroyed, so nothing has to be
 * disconnected.
 */
#include "settings.h"

#include "settings/settingscommands.h"

#include <QAbstractButton>
#include <QAction>

namespace settings {

// The returned reference is valid only while the window lives.
Commands &attach(const Wiring &wiring)
{
    auto *commands = new Commands(wiring); // owned by the window
    QObject::connect(&wiring.showSettings, &QAction::triggered, commands, &Commands::showSettingsDialog);
    QObject::connect(&wiring.folderButton, &QAbstractButton::clicked, commands, &Commands::openStartFolder);
    QObject::connect(&wiring.showTempFolder, &QAction::triggered, commands, &Commands::openTempFolder);
    QObject::connect(&wiring.showHelp, &QAction::triggered, commands, &Commands::showHelp);
    QObject::connect(&wiring.showVersion, &QAction::triggered, commands, &Commands::showAboutBox);
    return *commands;
}

} // namespace settings
