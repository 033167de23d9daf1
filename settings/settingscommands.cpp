#include "settingscommands.h"

#include "board/mainwindow.h"
#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "platform/settingsstore.h"
#include "settings/aboutbox.h"
#include "settings/helpwindow.h"
#include "settings/settingsdialog.h"
#include "platform/settingskeys.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

namespace settings {

Commands::Commands(MainWindow &form)
    : QObject(&form), m_form(form), m_helpFile(platform::dataFile(QStringLiteral("VERDALO2.html")))
{
    setObjectName(QStringLiteral("settingsCommands"));
    // The help belongs to the main window and goes with it; the about box stays.
    connect(&form.closingNotice(), &WindowClosing::closing, this, [this] {
        if (m_help)
            m_help->close();
    });
}

Commands::~Commands()
{
    delete m_about.data();
}

void Commands::showSettingsDialog()
{
    platform::Services &services = m_form.services();
    SettingsDialog dialog(services.settings, services.dialogs, m_form.board(), &m_form);
    dialog.exec();
}

void Commands::openStartFolder()
{
    const bool explicitFolder = platform::truthValue(m_form.services().settings.read(
        platform::keys::kCheck, platform::keys::kExpl, platform::keys::kExplDefault));
    openFolder(explicitFolder ? m_form.board().startFolder() : QString());
}

void Commands::openTempFolder()
{
    openFolder(m_form.board().tempFolder());
}

void Commands::openFolder(const QString &folder)
{
    platform::UserDialogs &dialogs = m_form.services().dialogs;
    if (folder.isEmpty()) {
        if (!m_form.services().launcher.openFolder(QString()))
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
    if (!m_form.services().launcher.openFolder(info.absoluteFilePath()))
        dialogs.message(
            QStringLiteral("フォルダ「%1」をファイルマネージャーで開けませんでした。").arg(folder));
}

void Commands::showHelp()
{
    const QFileInfo info(m_helpFile);
    if (!info.isFile()) {
        m_form.services().dialogs.message(
            QStringLiteral("ヘルプファイル「%1」が見つかりません。\n%2")
                .arg(info.fileName(), QDir::toNativeSeparators(info.absoluteFilePath())));
        return;
    }
    if (QFile file(m_helpFile); !file.open(QIODevice::ReadOnly)) {
        m_form.services().dialogs.message(
            QStringLiteral("ヘルプファイル「%1」を読み込めません。\n%2")
                .arg(info.fileName(), QDir::toNativeSeparators(info.absoluteFilePath())));
        return;
    }
    if (!m_help)
        m_help = new HelpWindow(&m_form);
    m_help->showContents(info.absoluteFilePath());
    m_help->show();
    m_help->raise();
    m_help->activateWindow();
}

void Commands::showAboutBox()
{
    if (!m_about) {
        m_about = new AboutBox();
        // Centred over the main window, since it is not the main window's child.
        QRect area = m_about->frameGeometry();
        area.moveCenter(m_form.frameGeometry().center());
        m_about->move(area.topLeft());
    }
    m_about->show();
    m_about->raise();
    m_about->activateWindow();
}

} // namespace settings
