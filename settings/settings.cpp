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
                     &Commands::mn_SetPrinter_Click);
    QObject::connect(form.control<QPushButton>(QStringLiteral("Command7")), &QPushButton::clicked, commands,
                     &Commands::ShowStartFolder);
    QObject::connect(form.control<QAction>(QStringLiteral("mn_ShowFile")), &QAction::triggered, commands,
                     &Commands::mn_ShowFile_Click);
    QObject::connect(form.control<QAction>(QStringLiteral("mn_help")), &QAction::triggered, commands,
                     &Commands::mn_help_Click);
    QObject::connect(form.control<QAction>(QStringLiteral("mn_Version")), &QAction::triggered, commands,
                     &Commands::mn_Version_Click);
}

} // namespace settings
