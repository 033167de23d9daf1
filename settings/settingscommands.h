#pragma once

#include "settings/aboutbox.h"
#include "settings/helpwindow.h"

#include <QObject>
#include <QPointer>
#include <QString>

class BoardModel;
class QWidget;
namespace platform {
struct Services;
}

namespace settings {

struct Wiring;

/// The main window's commands of this subsystem: the settings dialog ("設定"), the
/// folder button ("フォルダ"), the hidden "復活ファイルのある場所", help and the about
/// box. Parented to the wiring's window; it owns the about box and the help window.
class Commands : public QObject {
    Q_OBJECT

public:
    explicit Commands(const Wiring &wiring);
    ~Commands() override;

    /// "設定": shows the settings dialog modally.
    void showSettingsDialog();
    /// "フォルダ": opens `startFolder` when "Check"/"Expl" is true, else the home folder.
    void openStartFolder();
    /// "復活ファイルのある場所": opens the folder of the temporary copies.
    void openTempFolder();
    /// "ヘルプ": shows the help file at its contents.
    void showHelp();
    /// "バージョン": shows the about box, once while it is open.
    void showAboutBox();

    /// The help file; by default "VERDALO2.html" among the program's data files.
    QString helpFile() const { return m_helpFile; }
    void setHelpFile(const QString &file) { m_helpFile = file; }

    AboutBox *aboutBox() const { return m_about; }
    HelpWindow *helpWindow() const { return m_help; }

private:
    /// Opens `folder` in the file manager, or the home folder when it is empty; a
    /// folder that is missing or cannot be shown gets a message.
    void openFolder(const QString &folder);

    BoardModel &m_board;
    platform::Services &m_services;
    QWidget &m_window;
    QString m_helpFile;
    // The about box is a window of its own, not a child of the main window, so that
    // it keeps the program running after the main window has closed.
    QPointer<AboutBox> m_about;
    QPointer<HelpWindow> m_help;
};

} // namespace settings
