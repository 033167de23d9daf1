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
class SetPrinter : public QDialog {
    Q_OBJECT

public:
    static constexpr int kFolderCount = 4;

    SetPrinter(platform::SettingsStore &store, platform::UserDialogs &dialogs, BoardModel &board,
               QWidget *parent = nullptr);

    /// The folder shown for "Start", "MovieStart" and "SaveHTML" while they are absent:
    /// the user's home folder.
    static QString defaultFolder();

    /// Fills the boxes from the store (not from the folders in memory).
    void Form_Load();
    /// Lets the user pick a folder for box Index; only the box changes.
    void Command1_Click(int Index);
    /// Stores the non-empty folder boxes and both check boxes, then closes.
    void OKButton_Click();
    /// Closes without storing anything.
    void CancelButton_Click();

    QLineEdit *folderBox(int index) const { return m_text1.at(size_t(index)); }
    QPushButton *folderButton(int index) const { return m_command1.at(size_t(index)); }
    QCheckBox *checkCpName() const { return m_checkCpName; }
    QCheckBox *checkFileName() const { return m_checkFileName; }

private:
    void createControls();

    platform::SettingsStore &m_store;
    platform::UserDialogs &m_dialogs;
    BoardModel &m_board;
    std::array<QLineEdit *, kFolderCount> m_text1{};
    std::array<QPushButton *, kFolderCount> m_command1{};
    QCheckBox *m_checkCpName = nullptr;
    QCheckBox *m_checkFileName = nullptr;
};
