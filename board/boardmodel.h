#pragma once

#include "board/slotpictures.h"
#include "board/slotplacement.h"
#include "platform/twips.h"

#include <QImage>
#include <QObject>
#include <QRect>
#include <QString>

#include <array>
#include <functional>

namespace platform {
class UserDialogs;
class SettingsStore;
} // namespace platform

/// Geometry of the board in twips (1440 per inch, 15 per pixel on a 96 dpi screen).
namespace boardgeometry {
inline constexpr int kSlotCount = 8;
inline constexpr int kBoxWidth = 1600;
inline constexpr int kBoxHeight = 1200;
inline constexpr int kEmptyWidth = 1605;
inline constexpr int kTextWidth = 1575;
inline constexpr int kTextHeight = 1215;
inline constexpr int slotLeft(int slot)
{
    return 240 + 1800 * (slot % 2);
}
inline constexpr int slotTop(int slot)
{
    return 720 + 1320 * (slot / 2);
}
/// Twips to whole screen pixels: the board's short name for them.
inline constexpr int px(int twips)
{
    return platform::twipsToPixels(twips);
}
using platform::twipsRect;
} // namespace boardgeometry

/// What a slot's picture view and text box show.
struct SlotView {
    QImage picture;                         ///< display pixels only: never the full-size picture
    QSize natural;                          ///< natural size of the shown picture, twips
    int width = boardgeometry::kEmptyWidth; ///< view size, twips
    int height = boardgeometry::kBoxHeight;
    bool stretch = true; ///< picture drawn at the view size; otherwise at its natural size
    bool border = true;
    QString text; ///< line breaks as CR LF, as a Windows text box holds them
    bool textShown = false;
    bool textEnabled = false;
    /// Full-size pixels of a picture placed from memory, until its copy is written.
    QImage unsaved;

    bool hasPicture() const { return !picture.isNull(); }
};

/// The board: eight slots, their paths, their views and texts, the active slot and the
/// four folders, with the operations that select and clear the slots. Its pictures
/// (`pictures()`) and the placing of files in its slots (`placement()`) are parts of
/// their own. The main window owns it and draws it; the other subsystems read and
/// change it through these operations.
class BoardModel : public QObject {
    Q_OBJECT

public:
    static constexpr int kSlotCount = boardgeometry::kSlotCount;

    BoardModel(platform::UserDialogs &dialogs, QObject *parent = nullptr);
    ~BoardModel() override;

    // --- state -----------------------------------------------------------------
    /// The file of each slot, empty for a slot that holds none.
    const std::array<QString, kSlotCount> &slotFilePaths() const { return m_slotFilePaths; }
    /// Sets the slot's file. `sourceName` is the name of the file that the picture came
    /// from when the slot file is a copy of it (a placed photo's own name); any other
    /// change of the path forgets that name.
    void setSlotFilePath(int slot, const QString &path, const QString &sourceName = QString());
    /// The name of the file that the slot's picture came from, or empty when there is none
    /// (a paste, a captured frame, a restored or board-page picture).
    QString sourceName(int slot) const { return m_sourceNames.at(size_t(slot)); }
    /// The name that tells the user which picture the slot holds: the source file's name,
    /// else the slot file's name.
    QString pictureName(int slot) const;

    /// The active slot 0..7; `setActiveSlot` and the `moveActive*` operations change it and
    /// move the frame with it.
    qint16 activeSlot() const { return m_activeSlot; }
    /// The slot file being dragged from a slot while the drag lasts, else empty: a drop
    /// then places this file instead of the dropped ones.
    const QString &dragSourcePath() const { return m_dragSourcePath; }
    void setDragSourcePath(const QString &path) { m_dragSourcePath = path; }
    /// The folder that the folder button opens.
    const QString &startFolder() const { return m_startFolder; }
    void setStartFolder(const QString &folder) { m_startFolder = folder; }
    /// Where the movie file chooser starts.
    const QString &movieStartFolder() const { return m_movieStartFolder; }
    void setMovieStartFolder(const QString &folder) { m_movieStartFolder = folder; }
    /// Where the web export's save dialog starts.
    const QString &saveHtmlFolder() const { return m_saveHtmlFolder; }
    void setSaveHtmlFolder(const QString &folder) { m_saveHtmlFolder = folder; }
    /// The folder of the temporary copies, memo files and the preview page.
    const QString &tempFolder() const { return m_tempFolder; }
    void setTempFolder(const QString &folder) { m_tempFolder = folder; }

    const SlotView &slot(int slot) const { return m_slots.at(size_t(slot)); }
    /// Whether the active-slot frame is shown, and on which slot.
    bool frameShown() const { return m_frameShown; }
    int frameSlot() const { return m_frameSlot; }

    /// Changes the slot's view and has it drawn again.
    void changeView(int slot, const std::function<void(SlotView &)> &change);

    // --- paths of the temporary copies -------------------------------------------
    /// Where the slot's temporary copy is kept: "<slot>.bmp" in the temporary folder.
    QString tempCopyPath(int slot) const;
    /// The slot's file, empty when it holds none.
    QString slotFilePath(int slot) const;

    // --- active slot ---------------------------------------------------------------
    /// Shows the active-slot frame around the slot (the active slot itself is not changed).
    void showFrameOn(int slot);
    void hideFrame();
    void selectFirstSlot();
    /// The active slot moves by one slot (left, right), wrapping from 7 to 0 and back.
    void moveActiveNext();
    void moveActivePrevious();
    /// The active slot moves by one row, from the top row to the bottom row and back.
    void moveActiveUp();
    void moveActiveDown();
    /// Makes the slot the active slot and frames it.
    void setActiveSlot(int slot);

    // --- clearing and restoring ----------------------------------------------------
    /// Empties the slot's picture view and path; its text stays, hidden.
    void clearSlot(int slot);
    void clearAllSlots();
    /// "消す": the active slot loses its picture, path and text.
    void clearActiveSlot();

    // --- texts -----------------------------------------------------------------
    /// Sets the text of the slot's text box; raises textChanged (the change handling).
    void setSlotText(int slot, const QString &text);
    /// Shows the program's notice about the slot's picture in its text box. The notice is
    /// not the user's text: it raises no textChanged, so no memo file changes.
    void showSlotNotice(int slot, const QString &notice);
    void setTextShown(int slot, bool shown);
    void setTextEnabled(int slot, bool enabled);
    /// Whether the slot holds text of the user's: not empty, not the text box's default
    /// "Text1" and not one of the program's notices about its picture.
    bool hasSlotText(int slot) const;
    /// Turns the slot into a text slot: the picture and path go, the text box shows and
    /// takes input; its text stays until the caller sets another.
    void makeTextSlot(int slot);
    /// "文・書く": turns the active slot into a text slot (the window gives it focus).
    void makeActiveTextSlot();

    // --- settings --------------------------------------------------------------
    /// Reads the four folders from section "Folder"; a missing key yields its default
    /// (the documents folder, and the per-user data folder for the temporary copies,
    /// created when missing). Nothing is written back.
    void readFolderSettings(const platform::SettingsStore &store);
    /// Writes slot paths 0..7 to section "filePath", keys "1" to "8"; false, with why in
    /// `error`, when the store cannot be saved.
    bool saveSlotPaths(platform::SettingsStore &store, QString *error = nullptr) const;
    static QString defaultDocumentsFolder();
    static QString defaultTempFolder();

    platform::UserDialogs &dialogs() const { return m_dialogs; }
    /// The pictures of the slots and their temporary copies.
    SlotPictures &pictures() { return m_pictures; }
    /// Putting files in the slots.
    SlotPlacement &placement() { return m_placement; }
    const SlotPlacement &placement() const { return m_placement; }

Q_SIGNALS:
    /// Anything about the slot changed: the view must be drawn again.
    void slotChanged(int slot);
    /// The frame moved, appeared or disappeared.
    void frameChanged();
    /// The text of the slot changed (typed, dropped or set by the program).
    void textChanged(int slot);
    /// "文・書く" wants the keyboard focus in the slot's text box.
    void textFocusRequested(int slot);

private:
    SlotView &view(int slot) { return m_slots.at(size_t(slot)); }

    platform::UserDialogs &m_dialogs;
    std::array<QString, kSlotCount> m_slotFilePaths;
    std::array<QString, kSlotCount> m_sourceNames;
    std::array<SlotView, kSlotCount> m_slots;
    qint16 m_activeSlot = 0;
    QString m_dragSourcePath;
    QString m_startFolder;
    QString m_movieStartFolder;
    QString m_saveHtmlFolder;
    QString m_tempFolder;
    bool m_frameShown = false;
    int m_frameSlot = 0;
    SlotPictures m_pictures{*this};
    SlotPlacement m_placement{*this, m_pictures};
};
