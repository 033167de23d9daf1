#pragma once

#include "board/picturefitting.h"

#include <QImage>
#include <QObject>
#include <QRect>
#include <QString>

#include <array>
#include <functional>
#include <memory>

namespace platform {
struct PreparedPicture;
class UserDialogs;
class SettingsStore;
} // namespace platform
struct DropDecoders;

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
/// Twips to whole screen pixels.
inline constexpr int px(int twips)
{
    return (twips * 2 + 15) / 30;
}
/// A control's place and size, given in twips, in screen pixels.
inline QRect twipsRect(int left, int top, int width, int height)
{
    return QRect(px(left), px(top), px(width), px(height));
}
} // namespace boardgeometry

/// The kind of a picture file, decided from its name (`BoardModel::pictureKind`); the
/// values are the kind codes that the rest of the program stores and compares.
enum class PictureKind : qint16 {
    Unsupported = 0,   ///< message in the slot's text box, no picture
    Jpeg = 1,          ///< photos (JPEG, HEIC, HEIF, AVIF, WebP): loaded, copied, fitted
    GifOrMetafile = 2, ///< loaded, copied, fitted
    Png = 3,           ///< cannot be shown but can be printed: message in the text box
    Bitmap = 4,        ///< loaded, copied, fitted
    Movie = 5,         ///< opened in the movie player window
};

/// Whether pictures of this kind are loaded into a slot (and get a temporary copy).
inline constexpr bool isShownPicture(PictureKind kind)
{
    return kind == PictureKind::Jpeg || kind == PictureKind::GifOrMetafile || kind == PictureKind::Bitmap;
}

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

    bool hasPicture() const { return !picture.isNull(); }
};

/// Opens a movie file in the player window; the movie subsystem provides it.
class MovieOpener {
public:
    virtual ~MovieOpener() = default;
    virtual void openMovie(const QString &file) = 0;
};

/// Remembers the movie requests, for a board without a player (and for tests).
class RecordingMovieOpener final : public MovieOpener {
public:
    void openMovie(const QString &file) override { requests.append(file); }
    QStringList requests;
};

/// The board: eight slots, their paths, the active slot and the four folders, with the
/// operations that fill, select, clear and restore the slots. The main window owns it
/// and draws it; the other subsystems read and change it through these operations.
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

    PictureFitting &fitting() { return m_fitting; }

    // --- temporary copies and fitting ---------------------------------------------
    /// The kind of the file, from its name in lower case.
    static PictureKind pictureKind(const QString &file);
    /// Where the slot's temporary copy is kept: "<slot>.bmp" in the temporary folder.
    QString tempCopyPath(int slot) const;
    /// The slot's file, empty when it holds none.
    QString slotFilePath(int slot) const;
    /// Saves the active slot's picture as its temporary copy; failures are silent.
    void saveActiveTempCopy();

    /// Puts `file`, the file at `position` (from 0) of a drop on `dropSlot`, into slot
    /// dropSlot + position: a JPEG, GIF, metafile or bitmap gets its temporary copy and is
    /// fitted into the box, a PNG or unsupported file leaves a message in the slot's text,
    /// a movie goes to the player and makes `dropSlot` the active slot. `prepared`, when
    /// given, is the picture already prepared (decoded and its copy written to a hidden
    /// file) by `prepareForSlot`, e.g. on a worker thread during a drop. Returns the file
    /// that the slot now stands for (the temporary copy of a shown picture, else `file`),
    /// or empty when the file was not placed in the slot.
    QString placeFile(const QString &file, int dropSlot, int position = 0,
                      platform::PreparedPicture *prepared = nullptr);
    /// Why the last picture put on the slot by placeFile was not placed, as its message
    /// said; empty when it was placed (or nothing was put there).
    QString placementFailure(int slot) const;
    /// Whether photos are placed without temporary copies from now on: a slot then stands
    /// for the photo's own file, which a print reads straight at the size its page needs
    /// (a print from the command line, which shows nothing and keeps nothing). Only the
    /// photos that can be read so (`platform::straightphoto::check`) are; other pictures
    /// get their copies as ever. A photo whose header shows that it cannot be placed is
    /// refused with the message that a drop gives.
    void setPlacesWithoutCopies(bool on) { m_withoutCopies = on; }
    /// Whether `file` goes to a slot without a copy: a JPEG file (by its first bytes) while
    /// photos are placed so. Its header decides when it is placed: one that cannot be
    /// read straight gets a copy after all.
    bool placesWithoutCopy(const QString &file) const;
    /// Prepares a picture file for placeFile; safe on any thread. With an empty
    /// `tempFolder` no copy is written (a slot shown again from its own copy). The fitted
    /// picture has `scale` (at least 2) display pixels per screen pixel: displayScale(),
    /// taken on the GUI thread.
    static platform::PreparedPicture prepareForSlot(const QString &file, const QString &tempFolder,
                                                    int scale = 2);
    /// Display pixels per screen pixel of the fitted slot pictures, so that they are drawn
    /// at the screen's own pixels: the highest device pixel ratio of the screens rounded
    /// up, and at least 2 (a window moved to a screen of twice the density stays sharp).
    /// Read on the GUI thread; elsewhere it is 2.
    static int displayScale();
    /// Shows the slot's temporary copy `copyPath` from its prepared pixels, fitted as a drop
    /// fits it; a copy too large to show leaves the notice naming it, a damaged one an
    /// empty view. The slot path and the text box's text are left to the caller.
    void showCopy(int slot, const platform::PreparedPicture &picture, const QString &copyPath);

    /// Shows a picture from memory (a captured frame, a pasted bitmap) in the slot at its
    /// natural size, stretching off; saveActiveTempCopy then writes it out.
    void setSlotPicture(int slot, const QImage &picture);
    /// Fits the picture currently in the slot to the box and shows it stretched.
    bool fitSlotPicture(int slot);
    /// Shows a picture in the slot at the view's current size and stretching, without
    /// fitting (the ruled lines); the path and the text box are left as they are.
    void showInSlotView(int slot, const QImage &picture);
    /// Draws the slot's picture view with or without its single-line border.
    void setSlotBorder(int slot, bool border);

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
    /// "画像・ふっかつ": the active slot is cleared and shows its temporary copy again.
    void restoreActiveSlot();
    /// The active slot shows its temporary copy again.
    void restoreActiveCopy();
    /// Every slot shows its temporary copy again (a slot without one stays as it is).
    void restoreAllSlots();
    /// Shows the source slot's temporary copy in the target slot. Returns false when the
    /// copy could not be written again (the reason is shown; the target still shows it).
    bool copySlotPicture(int source, int target);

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

    void setMovieOpener(MovieOpener *opener) { m_movieOpener = opener; }
    MovieOpener *movieOpener() const { return m_movieOpener; }

    platform::UserDialogs &dialogs() const { return m_dialogs; }
    /// The threads that prepare the board's pictures: those of a drop, of a board page
    /// and of restored copies.
    DropDecoders &decoders() const { return *m_decoders; }

    /// "Error Information:AdjustImageFunction", then the file and why it was not placed.
    static QString placementErrorMessage(const QString &file, const QString &reason);
    /// Why the last `remaining` files of a drop were not placed: no slot was left.
    static QString noSlotLeftReason(int remaining);
    /// The restore message for a picture that cannot be shown: "<name>は非表示、印刷はできます。"
    static QString hiddenPictureMessage(const QString &fileName);
    static QString unsupportedPictureMessage(const QString &fileName);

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
    /// Makes the 1600 x 1200 twips view the fitting box, stretching off; a picture
    /// already shown is cut to the window's size until the new one replaces it.
    void prepareBox(int slot);
    /// Fits the view from its natural size into the box and shows it stretched: as
    /// `shown` when given (display pixels already made for the fitted size), else as
    /// `full` scaled to it.
    bool fitFrom(int slot, const QImage &full, const QImage &shown = QImage());
    /// Shows a prepared picture in the view at its natural size, stretching off.
    void showNaturalSize(int slot, const platform::PreparedPicture &picture);
    /// Shows the temporary copies of the given slots again, read side by side on the
    /// decoders and shown in slot order while the window keeps painting.
    void restoreSlots(const QList<int> &which);
    /// The slot shows no picture but the notice for `file` (PNG: not shown; any other
    /// kind: unsupported) and stands for the file itself.
    void showNotice(int slot, const QString &file, PictureKind kind);
    static QImage displayPicture(const QImage &full, int widthTwips, int heightTwips, bool stretch);

    platform::UserDialogs &m_dialogs;
    std::unique_ptr<DropDecoders> m_decoders;
    std::array<QString, kSlotCount> m_slotFilePaths;
    std::array<QString, kSlotCount> m_sourceNames;
    std::array<SlotView, kSlotCount> m_slots;
    /// Full-size pixels of a picture placed from memory, until its copy is written.
    std::array<QImage, kSlotCount> m_unsaved;
    std::array<QString, kSlotCount> m_placementFailures;
    PictureFitting m_fitting;
    qint16 m_activeSlot = 0;
    QString m_dragSourcePath;
    QString m_startFolder;
    QString m_movieStartFolder;
    QString m_saveHtmlFolder;
    QString m_tempFolder;
    bool m_frameShown = false;
    int m_frameSlot = 0;
    RecordingMovieOpener m_noPlayer;
    MovieOpener *m_movieOpener = &m_noPlayer;
    bool m_withoutCopies = false;
};
