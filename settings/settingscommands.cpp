/*
 * Carries out the main window's commands: it runs the settings dialog, hands folders to the
 * launcher and shows the help and about windows. Those two windows are created when first asked
 * for and delete themselves when closed; the QPointers holding them then become null, so the next
 * command creates a new one. Missing files and failed launches are reported through the dialogs
 * service.
 */
#include "settingscommands.h"

#include "board/boardmodel.h"
#include "board/windowclosing.h"
#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "platform/settingsstore.h"
#include "settings/aboutbox.h"
#include "settings/helpwindow.h"
#include "settings/settingsdialog.h"
#include "platform/platform.h"
#include "platform/settingskeys.h"
#include "settings/settings.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

namespace settings {

// The references are taken out of the wiring one by one, so the Wiring itself may go after this
// call, but the board and the services must outlive this object.
Commands::Commands(const Wiring &wiring)
    : QObject(&wiring.window), m_board(wiring.board), m_services(wiring.services), m_window(wiring.window),
      m_helpFile(platform::dataFile(QStringLiteral("VERDALO2.html")))
{
    setObjectName(QStringLiteral("settingsCommands"));
    // The help belongs to the main window and goes with it; the about box stays.
    connect(&wiring.closing, &WindowClosing::closing, this, [this] {
        // Null when help was never opened or the user has already closed it.
        if (m_help)
            m_help->close();
    });
}

Commands::~Commands()
{
    // The box has no parent that would delete it. If it was closed earlier the pointer is null,
    // and deleting null does nothing.
    delete m_about.data();
}

void Commands::showSettingsDialog()
{
    // A new dialog each time, so it shows what the store holds now. It saves its own values, which
    // is why the result of exec is not needed.
    SettingsDialog dialog(m_services.settings, m_services.dialogs, m_board, &m_window);
    dialog.exec();
}

void Commands::openStartFolder()
{
    // Read at each click, so a changed setting takes effect without a restart. The empty string
    // passed when it is false selects openFolder's home folder branch.
    const bool explicitFolder = platform::truthValue(m_services.settings.read(
        platform::keys::kCheck, platform::keys::kExpl, platform::keys::kExplDefault));
    openFolder(explicitFolder ? m_board.startFolder() : QString());
}

void Commands::openTempFolder()
{
    openFolder(m_board.tempFolder());
}

void Commands::openFolder(const QString &folder)
{
    platform::UserDialogs &dialogs = m_services.dialogs;
    if (folder.isEmpty()) {
        if (!m_services.launcher.openFolder(QString()))
            dialogs.message(QStringLiteral("ファイルマネージャーを起動できませんでした。"));
        return;
    }
    // The folder goes to the file manager as a file URL, never through a shell, so
    // spaces, quotes or semicolons in its name are only part of the name.
    const QFileInfo info(folder);
    if (!info.isDir()) {
        dialogs.message(QStringLiteral("フォルダ「%1」が見つかりません。").arg(folder));
        return;
    }
    if (!m_services.launcher.openFolder(info.absoluteFilePath()))
        dialogs.message(
            QStringLiteral("フォルダ「%1」をファイルマネージャーで開けませんでした。").arg(folder));
}

void Commands::showHelp()
{
    const QFileInfo info(m_helpFile);
    if (!info.isFile()) {
        m_services.dialogs.message(
            QStringLiteral("ヘルプファイル「%1」が見つかりません。\n%2")
                .arg(info.fileName(), QDir::toNativeSeparators(info.absoluteFilePath())));
        return;
    }
    // isFile says nothing about permission to read, so the file is opened once as a test; it
    // closes again when the if statement ends.
    if (QFile file(m_helpFile); !file.open(QIODevice::ReadOnly)) {
        m_services.dialogs.message(
            QStringLiteral("ヘルプファイル「%1」を読み込めません。\n%2")
                .arg(info.fileName(), QDir::toNativeSeparators(info.absoluteFilePath())));
        return;
    }
    if (!m_help)
        m_help = new HelpWindow(&m_window);
    m_help->showContents(info.absoluteFilePath());
    // For a window that is already open show changes nothing; raise and activateWindow bring it
    // out from behind others.
    m_help->show();
    m_help->raise();
    m_help->activateWindow();
}

void Commands::showAboutBox()
{
    // Only a new box is positioned, so one that is still open stays where the user moved it.
    if (!m_about) {
        m_about = new AboutBox();
        // Centred over the main window, since it is not the main window's child.
        QRect area = m_about->frameGeometry();
        area.moveCenter(m_window.frameGeometry().center());
        m_about->move(area.topLeft());
    }
    m_about->show();
    m_about->raise();
    m_about->activateWindow();
}

} // namespace settings
