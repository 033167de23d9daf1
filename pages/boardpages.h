#pragma once

#include "boardpage.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>

#include <vector>

class BoardModel;
class QWidget;
namespace imaging {
struct PreparedPicture;
}
namespace platform {
class UserDialogs;
} // namespace platform

/// The board page writer and reader, the slot text memo files and the export steps.
/// One instance lives as a child of the main window, or on its
/// own when printing headless; it keeps the page title of the last web export and the
/// folder of the last page read or exported for the rest of the run. A slot's changed
/// text goes to its memo file.
class BoardPages : public QObject {
    Q_OBJECT

public:
    /// `window` (the main window; none when printing headless) owns the reader and
    /// parents its progress dialog.
    BoardPages(BoardModel &board, platform::UserDialogs &dialogs, QWidget *window = nullptr);

    // --- board pages -------------------------------------------------------------
    /// Writes the board as a page at `path`, replacing it atomically; the page names its
    /// pictures N + `extension` (".bmp" for the preview, ".jpg" for an export).
    bool writePage(const QString &path, const QString &extension, QString *error = nullptr);
    /// "開く": asks for a page and reads it.
    void openPage();
    /// Fills the board from the page at `path`; a page without the marker is refused.
    void readPage(const QString &path);
    /// The first line of the page last read that holds `text`.
    boardpage::Found findPageLine(const QString &text) const;
    /// The cell of `slot` in the page last read.
    QString cellContent(int slot) const;

    QString pageTitle() const { return m_pageTitle; }
    QString pageFolder() const { return m_pageFolder; }
    void setPageTitle(const QString &name, const QString &title);

    // --- web export ----------------------------------------------------------------
    /// tempFolder + "/Print8.html"
    QString previewPath() const;
    /// Writes the preview page; on failure shows a message and returns false.
    bool writePreview();
    /// Both return false, after a message, when the page cannot be written. The first
    /// makes `folder` and writes the page into it under the folder's name, the second
    /// writes over `page`; the JPEG copies go beside the page.
    bool exportIntoNewFolder(const QString &folder);
    bool exportOverPage(const QString &page);

    // --- memo files ------------------------------------------------------------------
    /// tempFolder + "/" + slot + ".txt"
    QString memoPath(int slot) const;
    /// Stores the slot's text in its memo file; a failure is reported once until a
    /// store succeeds again.
    bool saveMemo(int slot);
    /// Puts the memo file's text into the slot; a missing memo changes nothing.
    void loadMemo(int slot);
    /// "文・きおく" (hidden): the active slot's memo, when it shows its text.
    void saveActiveMemo();
    /// "文・ふっかつ": the active slot becomes a text slot with its memo's text.
    void restoreActiveMemo();
    /// A slot's changed text: a non-empty one goes to its memo file.
    void saveChangedText(int slot);

    static inline const QString kPictureBmp = QStringLiteral(".bmp");
    static inline const QString kPictureJpg = QStringLiteral(".jpg");

private:
    /// The picture files that the slot's cell names, in the order in which they load (the
    /// last one that loads stands); none for a text cell.
    QStringList cellPictureFiles(int slot) const;
    /// The slot as its cell says: its text, or its pictures as `prepared` holds them (one
    /// for each of `cellPictureFiles(slot)`, being prepared on the board's decoders).
    void restoreSlot(int slot, const std::vector<QFuture<imaging::PreparedPicture>> &prepared);
    bool loadSlotFromFile(int slot, const QString &file, imaging::PreparedPicture picture);
    bool writeExportPage(const QString &pagePath);
    void convertSlots(const QString &folder);

    QWidget *m_window; ///< the main window, or none
    BoardModel &m_board;
    platform::UserDialogs &m_dialogs;
    /// The lines of the page last read and the break after each, which the reader works on.
    boardpage::Lines m_page;
    QString m_pageTitle;
    QString m_pageFolder;
    QString m_lastOpenFolder;
    std::array<bool, 8> m_memoFailed{}; ///< a memo write failed and was reported
};
