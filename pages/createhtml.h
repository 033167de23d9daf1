#pragma once

#include "boardpage.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>

#include <vector>

class BoardModel;
class QListWidget;
class QWidget;
namespace platform {
class UserDialogs;
struct PreparedPicture;
} // namespace platform

/// The board page writer and reader, the slot text memo files and the export steps.
/// One instance lives as a child of the main window (object name "createHTML"); it keeps
/// the page title of the last web export and the folder of the last page read or
/// exported for the rest of the run.
class createHTML : public QObject {
    Q_OBJECT

public:
    /// `window` (the main window, or a stand-in that is never shown when printing
    /// headless) owns the reader and the hidden list "ListReadWeb" that holds the lines
    /// read, and parents its dialogs.
    createHTML(BoardModel &board, platform::UserDialogs &dialogs, QWidget &window);

    // --- board pages -------------------------------------------------------------
    /// Writes the board as a page at `path`, replacing it atomically; the page names its
    /// pictures N + `extension` (".bmp" for the preview, ".jpg" for an export).
    bool WriteBoardPage(const QString &path, const QString &extension, QString *error = nullptr);
    /// "開く": asks for a page and reads it.
    void mn_ReadHTML();
    /// Fills the board from the page at `path`; a page without the marker is refused.
    void ReadBoardPage(const QString &path);
    boardpage::Found FindPageLine(const QString &text) const;
    QString GetCellContent(int N) const;

    QString pageTitle() const { return m_pageTitle; }
    QString pageFolder() const { return m_pageFolder; }
    void SetPageTitle(const QString &name, const QString &title);

    // --- web export ----------------------------------------------------------------
    /// tempFolder + "/Print8.html"
    QString previewPath() const;
    /// Writes the preview page; on failure shows a message and returns false.
    bool writePreview();
    /// Both return false, after a message, when the page cannot be written.
    bool ExportToNewFolder(const QString &p);
    bool ExportOverwrite(const QString &p);

    // --- memo files ------------------------------------------------------------------
    QString memoPath(int N) const;
    bool SaveSlotText(int N);
    void LoadSlotText(int N);
    void pop_txtSave();
    void pop_txtRestore();
    /// The change handling of a slot's text box: a non-empty text goes to its memo file.
    void Text1_Change(int Index);

    static inline const QString kPictureBmp = QStringLiteral(".bmp");
    static inline const QString kPictureJpg = QStringLiteral(".jpg");

private:
    /// The picture files that slot N's cell names, in the order in which they load (the
    /// last one that loads stands); none for a text cell.
    QStringList cellPictureFiles(int N) const;
    /// Slot N as its cell says: its text, or its pictures as `prepared` holds them (one
    /// for each of `cellPictureFiles(N)`, being prepared on the board's decoders).
    void restoreSlot(int N, const std::vector<QFuture<platform::PreparedPicture>> &prepared);
    bool loadSlotFromFile(int N, const QString &file, platform::PreparedPicture picture);
    bool writeExportPage(const QString &pagePath);
    void convertSlots(const QString &folder);

    QWidget &m_form; ///< the main window, or the stand-in that owns the reader
    BoardModel &m_board;
    platform::UserDialogs &m_dialogs;
    QListWidget *m_lines;
    /// The lines of ListReadWeb and the break after each, which the reader works on.
    boardpage::Lines m_page;
    QString m_pageTitle;
    QString m_pageFolder;
    QString m_lastOpenFolder;
    std::array<bool, 8> m_memoFailed{}; ///< a memo write failed and was reported
};
