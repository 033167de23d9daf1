#pragma once

#include <QDialog>

#include <array>

class BoardModel;
class QCheckBox;
class QLineEdit;
class QPushButton;

namespace platform {
class SettingsStore;
class UserDialogs;
} // namespace platform

/// The settings dialog "設定": the four folders and the two print options. It is
/// filled from the settings store each time it is created; OK stores what it shows
/// and updates the board's folders in memory, Cancel stores nothing.
class SettingsDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int kFolderCount = 4;

    SettingsDialog(platform::SettingsStore &store, platform::UserDialogs &dialogs, BoardModel &board,
                   QWidget *parent = nullptr);

    /// The folder shown for "Start", "MovieStart" and "SaveHTML" while they are absent:
    /// the user's home folder.
    static QString defaultFolder();

    /// Fills the boxes from the store (not from the folders in memory).
    void loadFromStore();
    /// "・・": lets the user pick a folder for the box; only the box changes.
    void chooseFolder(int box);
    /// OK: stores the non-empty folder boxes and both check boxes, then closes.
    void storeAndClose();

    QLineEdit *folderBox(int index) const { return m_folderBoxes.at(size_t(index)); }
    QPushButton *folderButton(int index) const { return m_folderButtons.at(size_t(index)); }
    QCheckBox *checkCpName() const { return m_checkCpName; }
    QCheckBox *checkFileName() const { return m_checkFileName; }

private:
    void createControls();

    platform::SettingsStore &m_store;
    platform::UserDialogs &m_dialogs;
    BoardModel &m_board;
    std::array<QLineEdit *, kFolderCount> m_folderBoxes{};
    std::array<QPushButton *, kFolderCount> m_folderButtons{};
    QCheckBox *m_checkCpName = nullptr;
    QCheckBox *m_checkFileName = nullptr;
};
