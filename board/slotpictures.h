#pragma once

#include "board/picturefitting.h"

#include <QImage>
#include <QList>
#include <QString>

#include <memory>

class BoardModel;
struct DropDecoders;
namespace imaging {
struct PreparedPicture;
}

/// The pictures that the slots' picture views show and their temporary copies: fitting a
/// picture into its box, showing a prepared picture or one from memory, writing the
/// active slot's copy and showing the copies again. It changes the board's slot views
/// (`BoardModel::changeView`); the board owns it.
class SlotPictures {
public:
    explicit SlotPictures(BoardModel &board);
    ~SlotPictures();
    SlotPictures(const SlotPictures &) = delete;
    SlotPictures &operator=(const SlotPictures &) = delete;

    PictureFitting &fitting() { return m_fitting; }
    /// The threads that prepare the board's pictures: those of a drop, of a board page
    /// and of restored copies.
    DropDecoders &decoders() const { return *m_decoders; }

    /// Prepares a picture file for a slot; safe on any thread. With an empty
    /// `tempFolder` no copy is written (a slot shown again from its own copy). The fitted
    /// picture has `scale` (at least 2) display pixels per screen pixel: displayScale(),
    /// taken on the GUI thread.
    static imaging::PreparedPicture prepareForSlot(const QString &file, const QString &tempFolder,
                                                   int scale = 2);
    /// Display pixels per screen pixel of the fitted slot pictures, so that they are drawn
    /// at the screen's own pixels: the highest device pixel ratio of the screens rounded
    /// up, and at least 2 (a window moved to a screen of twice the density stays sharp).
    /// Read on the GUI thread; elsewhere it is 2.
    static int displayScale();

    // --- showing pictures ------------------------------------------------------------
    /// Makes the 1600 x 1200 twips view the fitting box, stretching off; a picture
    /// already shown is cut to the window's size until the new one replaces it.
    void showBox(int slot);
    /// Shows a prepared picture in the view at its natural size, stretching off.
    void showNaturalSize(int slot, const imaging::PreparedPicture &picture);
    /// Fits the view from its natural size into the box and shows `shown` (display
    /// pixels already made for the fitted size) stretched. False when it cannot be fitted.
    bool showFitted(int slot, const QImage &shown);
    /// Shows the slot's temporary copy `copyPath` from its prepared pixels, fitted as a drop
    /// fits it; a copy too large to show leaves the notice naming it, a damaged one an
    /// empty view. The slot path and the text box's text are left to the caller.
    void showCopy(int slot, const imaging::PreparedPicture &picture, const QString &copyPath);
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

    // --- temporary copies --------------------------------------------------------------
    /// Saves the active slot's picture as its temporary copy; failures are silent.
    void saveActiveTempCopy();
    /// "画像・ふっかつ": the active slot is cleared and shows its temporary copy again.
    void restoreActiveSlot();
    /// The active slot shows its temporary copy again.
    void restoreActiveCopy();
    /// Every slot shows its temporary copy again (a slot without one stays as it is).
    void restoreAllSlots();
    /// Shows the source slot's temporary copy in the target slot. Returns false when the
    /// copy could not be written again (the reason is shown; the target still shows it).
    bool copySlotPicture(int source, int target);

private:
    /// Fits the view from its natural size into the box and shows it stretched: as
    /// `shown` when given, else as `full` scaled to it.
    bool fitFrom(int slot, const QImage &full, const QImage &shown = QImage());
    /// Shows the temporary copies of the given slots again, read side by side on the
    /// decoders and shown in slot order while the window keeps painting.
    void restoreSlots(const QList<int> &which);
    static QImage displayPicture(const QImage &full, int widthTwips, int heightTwips, bool stretch);

    BoardModel &m_board;
    std::unique_ptr<DropDecoders> m_decoders;
    PictureFitting m_fitting;
};
