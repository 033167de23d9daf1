#pragma once

#include <QString>
#include <QStringList>

#include <array>

class BoardModel;
class SlotPictures;
namespace imaging {
struct PreparedPicture;
}
namespace platform {
class UserDialogs;
} // namespace platform

/// The kind of a picture file, decided from its name (`SlotPlacement::pictureKind`); the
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

/// What putting a file in a slot came to, and why when the file was not placed.
struct PlacementOutcome {
    enum class Result {
        Placed,         ///< the slot shows the picture (or stands for the photo itself)
        Hidden,         ///< a PNG: not shown but printed; its notice is in the text box
        NotAPicture,    ///< a kind the board cannot show; its notice is in the text box
        MovieOpened,    ///< a movie: handed to the player, the drop slot made active
        NoSlotLeft,     ///< the file's slot is past the last one
        Refused,        ///< the photo's header shows that it cannot be placed
        Unreadable,     ///< it cannot be read as a picture; `reason` is the system's
        CopyNotWritten, ///< its temporary copy `copyPath` cannot be written
        NotFitted,      ///< its size cannot be fitted into the box
    };

    Result result = Result::Placed;
    QString file;      ///< the file that was put in the slot
    QString slotFile;  ///< what the slot now stands for; empty when nothing was placed
    QString reason;    ///< the system's or the check's reason, when there is one
    QString copyPath;  ///< the copy that could not be written
    int remaining = 1; ///< NoSlotLeft: how many files found no slot

    /// The slot holds the file (shown, hidden or named by its notice).
    bool placed() const { return !slotFile.isEmpty(); }
    /// The message that tells the user the file was not placed; empty when none is due.
    QString message() const;
    /// Why the file was not placed, in one line; empty when nothing went wrong.
    QString failure() const;

    static PlacementOutcome noSlotLeft(const QString &file, int remaining);
};

/// Shows the placement's message, when it has one. Every caller that places a file shows
/// what came of it this way.
void showPlacement(platform::UserDialogs &dialogs, const PlacementOutcome &placement);

/// Puts files in the board's slots: decides their kinds, prepares and fits the pictures
/// with their temporary copies, leaves the notice of a picture that is not shown and
/// hands movies to the player. It shows nothing: each placement returns what came of it.
class SlotPlacement {
public:
    SlotPlacement(BoardModel &board, SlotPictures &pictures);
    SlotPlacement(const SlotPlacement &) = delete;
    SlotPlacement &operator=(const SlotPlacement &) = delete;

    /// The kind of the file, from its name in lower case.
    static PictureKind pictureKind(const QString &file);

    /// Puts `file`, the file at `position` (from 0) of a drop on `dropSlot`, into slot
    /// dropSlot + position: a JPEG, GIF, metafile or bitmap gets its temporary copy and is
    /// fitted into the box, a PNG or unsupported file leaves a message in the slot's text,
    /// a movie goes to the player and makes `dropSlot` the active slot. `prepared`, when
    /// given, is the picture already prepared (decoded and its copy written to a hidden
    /// file) by `SlotPictures::prepareForSlot`, e.g. on a worker thread during a drop. The
    /// slot then stands for the temporary copy of a shown picture, else for `file`.
    PlacementOutcome placeFile(const QString &file, int dropSlot, int position = 0,
                               imaging::PreparedPicture *prepared = nullptr);
    /// Why the last picture put on the slot by placeFile was not placed, as its message
    /// said; empty when it was placed (or nothing was put there).
    QString placementFailure(int slot) const;
    /// Whether photos are placed without temporary copies from now on: a slot then stands
    /// for the photo's own file, which a print reads straight at the size its page needs
    /// (a print from the command line, which shows nothing and keeps nothing). Only the
    /// photos that can be read so (`imaging::straightphoto::check`) are; other pictures
    /// get their copies as ever. A photo whose header shows that it cannot be placed is
    /// refused with the message that a drop gives.
    void setPlacesWithoutCopies(bool on) { m_withoutCopies = on; }
    /// Whether `file` goes to a slot without a copy: a JPEG file (by its first bytes) while
    /// photos are placed so. Its header decides when it is placed: one that cannot be
    /// read straight gets a copy after all.
    bool placesWithoutCopy(const QString &file) const;

    void setMovieOpener(MovieOpener *opener) { m_movieOpener = opener; }
    MovieOpener *movieOpener() const { return m_movieOpener; }

    /// "Error Information:AdjustImageFunction", then the file and why it was not placed.
    static QString placementErrorMessage(const QString &file, const QString &reason);
    /// Why the last `remaining` files of a drop were not placed: no slot was left.
    static QString noSlotLeftReason(int remaining);
    /// The notice for a picture that cannot be shown: "<name>は非表示、印刷はできます。"
    static QString hiddenPictureMessage(const QString &fileName);
    static QString unsupportedPictureMessage(const QString &fileName);

private:
    /// The slot shows no picture but the notice for `file` (PNG: not shown; any other
    /// kind: unsupported) and stands for the file itself.
    PlacementOutcome showNotice(int slot, const QString &file, PictureKind kind);
    PlacementOutcome placePicture(const QString &file, int slot, PictureKind kind, const QString &source,
                                  imaging::PreparedPicture *prepared);

    BoardModel &m_board;
    SlotPictures &m_pictures;
    std::array<QString, 8> m_failures;
    RecordingMovieOpener m_noPlayer;
    MovieOpener *m_movieOpener = &m_noPlayer;
    bool m_withoutCopies = false;
};
