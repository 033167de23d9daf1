#pragma once

#include "board/jpeginformation.h"
#include "platform/twips.h"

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
inline constexpr int slotLeft(int n)
{
    return 240 + 1800 * (n % 2);
}
inline constexpr int slotTop(int n)
{
    return 720 + 1320 * (n / 2);
}
/// Twips to whole screen pixels: the board's short name for them.
inline constexpr int px(int twips)
{
    return platform::twipsToPixels(twips);
}
using platform::twipsRect;
} // namespace boardgeometry

/// The kind of a picture file, decided from its name (`BoardModel::CheckPicture`); the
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
    /// Nine entries; slots use 0..7, entry 8 always stays empty.
    const std::array<QString, 9> &slotFilePaths() const { return m_slotFilePaths; }
    /// Sets slot n's file. `sourceName` is the name of the file that the picture came
    /// from when the slot file is a copy of it (a placed photo's own name); any other
    /// change of the path forgets that name.
    void setSlotFilePath(int n, const QString &path, const QString &sourceName = QString());
    /// The name of the file that slot n's picture came from, or empty when there is none
    /// (a paste, a captured frame, a restored or board-page picture).
    QString sourceName(int n) const { return m_sourceNames.at(size_t(n)); }
    /// The name that tells the user which picture slot n holds: the source file's name,
    /// else the slot file's name.
    QString pictureName(int n) const;

    /// The active slot 0..7; `setActiveSlot` and the Move operations change it and
    /// move the frame with it.
    qint16 ActiveImageCount() const { return m_activeImageCount; }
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

    const SlotView &slot(int n) const { return m_slots.at(size_t(n)); }
    /// Whether the active-slot frame is shown, and on which slot.
    bool frameShown() const { return m_frameShown; }
    int frameSlot() const { return m_frameSlot; }

    JpegInformation &fitting() { return m_fitting; }

    // --- temporary copies and fitting ---------------------------------------------
    /// The kind of the file from its name; `aFile` itself becomes its lower-case form.
    static PictureKind CheckPicture(QString &aFile);
    QString GetSaveFileName(int aIndex) const;
    QString GetStrFileName(int aIndex) const;
    /// Saves the active slot's picture as its temporary copy; failures are silent.
    void SaveActiveTempCopy();

    /// Puts one file into slot Index + pD - 1: a JPEG, GIF, metafile or bitmap gets its
    /// temporary copy and is fitted into the box, a PNG or unsupported file leaves a
    /// message in the slot's text, a movie goes to the player. `fStr` comes back
    /// lower-cased and, for pictures that are shown, as the temporary copy's path.
    void AdjustImageFunction(QString &fStr, int Index, int pD);
    /// The same, with the picture already prepared (decoded and its copy written to a
    /// hidden file) by `prepareForSlot`, e.g. on a worker thread during a drop.
    void AdjustImageFunction(QString &fStr, int Index, int pD, platform::PreparedPicture *prepared);
    /// Why the last picture put on slot n by AdjustImageFunction was not placed, as its
    /// message said; empty when it was placed (or nothing was put there).
    QString placementFailure(int n) const;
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
    /// Prepares a picture file for AdjustImageFunction; safe on any thread. With an empty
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
    /// Shows slot n's temporary copy `copyPath` from its prepared pixels, fitted as a drop
    /// fits it; a copy too large to show leaves the notice naming it, a damaged one an
    /// empty view. The slot path and the text box's text are left to the caller.
    void showCopy(int n, const platform::PreparedPicture &picture, const QString &copyPath);

    /// Shows a picture from memory (a captured frame, a pasted bitmap) in slot n at its
    /// natural size, stretching off; SaveActiveTempCopy then writes it out.
    void setSlotPicture(int n, const QImage &picture);
    /// Fits the picture currently in slot n to the box and shows it stretched.
    bool fitSlotPicture(int n);
    /// Shows a picture in slot n at the view's current size and stretching, without
    /// fitting (the ruled lines); the path and the text box are left as they are.
    void showInSlotView(int n, const QImage &picture);
    /// Draws slot n's picture view with or without its single-line border.
    void setSlotBorder(int n, bool border);

    // --- active slot ---------------------------------------------------------------
    void ImageOn(int aIndex);
    void ImageOff();
    void SelectFirstSlot();
    void MoveActiveNext();
    void MoveActivePrevious();
    void MoveActiveUp();
    void MoveActiveDown();
    /// Makes slot n the active slot and frames it.
    void setActiveSlot(int n);

    // --- clearing and restoring ----------------------------------------------------
    void ClearImage(int aIndex);
    void ClearAllImages();
    void popClear();   ///< "消す" on the active slot
    void popRestore(); ///< "画像・ふっかつ" on the active slot
    void ActiveCellRestore();
    void RestoreAllImages();
    /// Shows the source slot's temporary copy in the target slot. Returns false when the
    /// copy could not be written again (the reason is shown; the target still shows it).
    bool CopySlotImage(int source, int target);

    // --- texts -----------------------------------------------------------------
    /// Sets the text of slot n's text box; raises textChanged (the change handling).
    void setSlotText(int n, const QString &text);
    /// Shows the program's notice about slot n's picture in its text box. The notice is
    /// not the user's text: it raises no textChanged, so no memo file changes.
    void showSlotNotice(int n, const QString &notice);
    void setTextShown(int n, bool shown);
    void setTextEnabled(int n, bool enabled);
    bool HasSlotText(int n) const;
    /// Turns slot n into a text slot: the picture and path go, the text box shows and
    /// takes input; its text stays until the caller sets another.
    void makeTextSlot(int n);
    /// "文・書く": turns the active slot into a text slot (the window gives it focus).
    void popEdit();

    // --- settings --------------------------------------------------------------
    /// Reads the four folders from section "Folder"; a missing key yields its default
    /// (the documents folder, and the per-user data folder for the temporary copies,
    /// created when missing). Nothing is written back.
    void readFolderSettings(const platform::SettingsStore &store);
    /// Writes slot paths 0..7 to section "filePath", keys "1" to "8"; false, with why in
    /// `error`, when the store cannot be saved.
    bool SaveSlotPaths(platform::SettingsStore &store, QString *error = nullptr) const;
    static QString defaultDocumentsFolder();
    static QString defaultTempFolder();

    void setMovieOpener(MovieOpener *opener) { m_movieOpener = opener; }
    MovieOpener *movieOpener() const { return m_movieOpener; }

    platform::UserDialogs &dialogs() const { return m_dialogs; }
    /// The threads that prepare the board's pictures: those of a drop, of a board page
    /// and of restored copies.
    DropDecoders &decoders() const { return *m_decoders; }

    /// "Error Information:AdjustImageFunction", then the file and why it was not placed.
    static QString adjustErrorMessage(const QString &file, const QString &reason);
    /// Why the last `remaining` files of a drop were not placed: no slot was left.
    static QString noSlotLeftReason(int remaining);
    /// The restore message for a picture that cannot be shown: "<name>は非表示、印刷はできます。"
    static QString hiddenPictureMessage(const QString &fileName);
    static QString unsupportedPictureMessage(const QString &fileName);

Q_SIGNALS:
    /// Anything about slot n changed: the view must be drawn again.
    void slotChanged(int n);
    /// The frame moved, appeared or disappeared.
    void frameChanged();
    /// The text of slot n changed (typed, dropped or set by the program).
    void textChanged(int n);
    /// A movie file arrived at slot `index`; the player was asked to open it.
    void movieDropped(const QString &file, int index);
    /// "文・書く" wants the keyboard focus in slot n's text box.
    void textFocusRequested(int n);

private:
    SlotView &view(int n) { return m_slots.at(size_t(n)); }
    /// Makes the 1600 x 1200 twips view the fitting box, stretching off; a picture
    /// already shown is cut to the window's size until the new one replaces it.
    void prepareBox(int n);
    /// Fits the view from its natural size into the box and shows it stretched: as
    /// `shown` when given (display pixels already made for the fitted size), else as
    /// `full` scaled to it.
    bool fitFrom(int n, const QImage &full, const QImage &shown = QImage());
    /// Shows a prepared picture in the view at its natural size, stretching off.
    void showNaturalSize(int n, const platform::PreparedPicture &picture);
    /// Shows the temporary copies of the given slots again, read side by side on the
    /// decoders and shown in slot order while the window keeps painting.
    void restoreSlots(const QList<int> &which);
    /// Slot t shows no picture but the notice for `file` (PNG: not shown; any other
    /// kind: unsupported) and stands for the file itself.
    void showNotice(int t, const QString &file, PictureKind kind);
    static QImage displayPicture(const QImage &full, int widthTwips, int heightTwips, bool stretch);

    platform::UserDialogs &m_dialogs;
    std::unique_ptr<DropDecoders> m_decoders;
    std::array<QString, 9> m_slotFilePaths;
    std::array<QString, kSlotCount> m_sourceNames;
    std::array<SlotView, kSlotCount> m_slots;
    /// Full-size pixels of a picture placed from memory, until its copy is written.
    std::array<QImage, kSlotCount> m_unsaved;
    std::array<QString, kSlotCount> m_placementFailures;
    JpegInformation m_fitting;
    qint16 m_activeImageCount = 0;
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
