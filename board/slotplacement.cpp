#include "board/slotplacement.h"

#include "board/boardmodel.h"
#include "board/filedrops.h"
#include "board/slotpictures.h"
#include "platform/dialogs.h"
#include "imaging/preparedpicture.h"
#include "imaging/straightphoto.h"

#include <QFileInfo>

#include <algorithm>

namespace {

const QString kPlacementError = QStringLiteral("Error Information:AdjustImageFunction");
const QString kTempSaveError = QStringLiteral("Error TempSaveImage");
const QString kNotAPicture = QStringLiteral("画像として読めません。");
const QString kNotFitted = QStringLiteral("画像の大きさを枠に合わせられません。");

using platform::withReason;

bool isSlot(int slot)
{
    return slot >= 0 && slot < boardgeometry::kSlotCount;
}

} // namespace

// --- what came of a placement --------------------------------------------------------------

PlacementOutcome PlacementOutcome::noSlotLeft(const QString &file, int remaining)
{
    PlacementOutcome outcome;
    outcome.result = Result::NoSlotLeft;
    outcome.file = file;
    outcome.remaining = remaining;
    return outcome;
}

QString PlacementOutcome::message() const
{
    switch (result) {
    case Result::Placed:
    case Result::Hidden:
    case Result::NotAPicture:
    case Result::MovieOpened: return {};
    case Result::NoSlotLeft:
        return SlotPlacement::placementErrorMessage(file, SlotPlacement::noSlotLeftReason(remaining));
    case Result::Refused:
    case Result::Unreadable: return SlotPlacement::placementErrorMessage(file, reason);
    case Result::CopyNotWritten:
        // The first line is the program's message; the file and the reason follow.
        return withReason(kTempSaveError + QLatin1Char('\n') + copyPath, reason);
    case Result::NotFitted: return SlotPlacement::placementErrorMessage(file, kNotFitted);
    }
    return {};
}

QString PlacementOutcome::failure() const
{
    switch (result) {
    case Result::Placed:
    case Result::Hidden:
    case Result::NotAPicture:
    case Result::MovieOpened: return {};
    case Result::NoSlotLeft: return SlotPlacement::noSlotLeftReason(remaining);
    case Result::Refused: return reason;
    case Result::Unreadable: return reason.isEmpty() ? kNotAPicture : reason;
    case Result::CopyNotWritten:
        return withReason(QStringLiteral("一時コピーを書けません（%1）。").arg(copyPath), reason)
            .replace(QLatin1Char('\n'), QLatin1Char(' '));
    case Result::NotFitted: return kNotFitted;
    }
    return {};
}

void showPlacement(platform::UserDialogs &dialogs, const PlacementOutcome &placement)
{
    if (const QString message = placement.message(); !message.isEmpty())
        dialogs.message(message);
}

// --- placing files ---------------------------------------------------------------------------

SlotPlacement::SlotPlacement(BoardModel &board, SlotPictures &pictures) : m_board(board), m_pictures(pictures)
{
}

PictureKind SlotPlacement::pictureKind(const QString &file)
{
    const QString lowered = file.toLower();
    // Each test that succeeds overrides the earlier ones. The first names match anywhere
    // in the path, folders included; the usual names of photos and movies added later
    // match only as the file's extension, since ".mov" also begins folders like ".movies".
    enum class Where { Anywhere, AtEnd };
    using enum PictureKind;
    static const struct {
        const char *text;
        Where where;
        PictureKind kind;
    } tests[] = {
        {".gif", Where::Anywhere, GifOrMetafile},
        {".wmf", Where::Anywhere, GifOrMetafile},
        {".jpg", Where::Anywhere, Jpeg},
        {".jpeg", Where::AtEnd, Jpeg},
        {".jpe", Where::AtEnd, Jpeg},
        {".bmp", Where::Anywhere, Bitmap},
        {".pn", Where::Anywhere, Png},
        {".mpg", Where::Anywhere, Movie},
        {".mpeg", Where::Anywhere, Movie},
        {".avi", Where::Anywhere, Movie},
        // The rest of the movie open dialog's endings: MPEG audio and MPEG video
        // streams (".mpv" is also the name of a player's settings folder).
        {".mpa", Where::AtEnd, Movie},
        {".mpv", Where::AtEnd, Movie},
        {".mp4", Where::AtEnd, Movie},
        {".m4v", Where::AtEnd, Movie},
        {".mov", Where::AtEnd, Movie},
        {".mkv", Where::AtEnd, Movie},
        {".webm", Where::AtEnd, Movie},
        {".wmv", Where::AtEnd, Movie},
        // The photos of phones and the web: the file's own extension decides, after the
        // names that match anywhere (".avif" holds ".avi").
        {".heic", Where::AtEnd, Jpeg},
        {".heif", Where::AtEnd, Jpeg},
        {".avif", Where::AtEnd, Jpeg},
        {".webp", Where::AtEnd, Jpeg},
    };
    PictureKind kind = Unsupported;
    for (const auto &test : tests) {
        const QLatin1String text(test.text);
        if (test.where == Where::Anywhere ? lowered.contains(text) : lowered.endsWith(text))
            kind = test.kind;
    }
    return kind;
}

bool SlotPlacement::placesWithoutCopy(const QString &file) const
{
    return m_withoutCopies && pictureKind(file) == PictureKind::Jpeg &&
           imaging::straightphoto::isJpegFile(file);
}

PlacementOutcome SlotPlacement::placeFile(const QString &file, int dropSlot, int position,
                                          imaging::PreparedPicture *prepared)
{
    const int slot = dropSlot + position;
    if (!isSlot(slot)) {
        if (prepared)
            imaging::discardCopy(*prepared);
        return PlacementOutcome::noSlotLeft(file, 1);
    }
    // The kind comes from the lower-cased path; the file itself is opened as it is
    // spelled, because file names here are case-sensitive.
    // A slot's own file (dragged from one slot to another) keeps naming its photo.
    const auto &paths = m_board.slotFilePaths();
    const auto fromSlot = std::find(paths.begin(), paths.end(), file);
    const QString source = fromSlot != paths.end() ? m_board.pictureName(int(fromSlot - paths.begin()))
                                                   : QFileInfo(file).fileName();
    const PictureKind kind = pictureKind(file);
    if (prepared && !isShownPicture(kind))
        imaging::discardCopy(*prepared);

    PlacementOutcome outcome;
    switch (kind) {
    case PictureKind::Jpeg:
    case PictureKind::GifOrMetafile:
    case PictureKind::Bitmap: outcome = placePicture(file, slot, kind, source, prepared); break;
    case PictureKind::Png:
    case PictureKind::Unsupported: outcome = showNotice(slot, file, kind); break;
    case PictureKind::Movie:
        m_board.setActiveSlot(dropSlot);
        m_movieOpener->openMovie(file);
        outcome.result = PlacementOutcome::Result::MovieOpened;
        outcome.file = file;
        break;
    }
    m_failures[size_t(slot)] = outcome.failure();
    return outcome;
}

PlacementOutcome SlotPlacement::placePicture(const QString &file, int slot, PictureKind kind,
                                             const QString &source, imaging::PreparedPicture *prepared)
{
    using Result = PlacementOutcome::Result;
    PlacementOutcome outcome;
    outcome.file = file;
    if (!prepared && m_withoutCopies && kind == PictureKind::Jpeg) {
        if (const imaging::straightphoto::Check check = imaging::straightphoto::check(file); check.straight) {
            if (!check.refusal.isEmpty()) {
                outcome.result = Result::Refused;
                outcome.reason = check.refusal;
                return outcome;
            }
            // Nothing is shown or kept: the slot stands for the photo itself.
            m_board.setSlotFilePath(slot, file, source);
            m_board.changeView(slot, [](SlotView &) {});
            outcome.slotFile = file;
            return outcome;
        }
    }
    m_pictures.showBox(slot);
    imaging::PreparedPicture picture =
        prepared ? std::move(*prepared)
                 : SlotPictures::prepareForSlot(file, m_board.tempFolder(), SlotPictures::displayScale());
    if (!picture.ok()) {
        imaging::discardCopy(picture);
        if (picture.unsupported)
            return showNotice(slot, file, PictureKind::Unsupported);
        outcome.result = Result::Unreadable;
        outcome.reason = picture.error;
        return outcome;
    }
    m_pictures.showNaturalSize(slot, picture);

    const QString copy = m_board.tempCopyPath(slot);
    if (QString error; !commitPrepared(picture, copy, &error)) {
        outcome.result = Result::CopyNotWritten;
        outcome.copyPath = copy;
        outcome.reason = error;
        return outcome;
    }
    // The copy holds exactly the pixels that were decoded: the fitted picture was
    // made from them instead of reading the copy back.
    if (!m_pictures.showFitted(slot, picture.display)) {
        outcome.result = Result::NotFitted;
        return outcome;
    }
    m_board.setSlotFilePath(slot, copy, source);
    m_board.changeView(slot, [](SlotView &v) { v.border = true; });
    outcome.slotFile = copy;
    return outcome;
}

PlacementOutcome SlotPlacement::showNotice(int slot, const QString &file, PictureKind kind)
{
    const QFileInfo info(file);
    const QString name = info.exists() ? info.fileName() : QString();
    m_board.changeView(slot, [](SlotView &v) {
        v.picture = QImage();
        v.unsaved = QImage();
    });
    m_board.setTextShown(slot, true);
    m_board.showSlotNotice(slot, kind == PictureKind::Png ? hiddenPictureMessage(name)
                                                          : unsupportedPictureMessage(name));
    m_board.setSlotFilePath(slot, file);
    m_board.changeView(slot, [](SlotView &) {});
    PlacementOutcome outcome;
    outcome.result =
        kind == PictureKind::Png ? PlacementOutcome::Result::Hidden : PlacementOutcome::Result::NotAPicture;
    outcome.file = file;
    outcome.slotFile = file;
    return outcome;
}

QString SlotPlacement::placementFailure(int slot) const
{
    return isSlot(slot) ? m_failures[size_t(slot)] : QString();
}

QString SlotPlacement::placementErrorMessage(const QString &file, const QString &reason)
{
    // The program's message first, then the file it is about and what went wrong.
    return withReason(kPlacementError + QLatin1Char('\n') + file, reason);
}

QString SlotPlacement::noSlotLeftReason(int remaining)
{
    return QStringLiteral("スロットが足りないので、残りの %1 個のファイルは置けませんでした。")
        .arg(remaining);
}

QString SlotPlacement::hiddenPictureMessage(const QString &fileName)
{
    return QLatin1Char('<') + fileName + QStringLiteral(">は非表示、印刷はできます。");
}

QString SlotPlacement::unsupportedPictureMessage(const QString &fileName)
{
    return QLatin1Char('<') + fileName + QStringLiteral(">はサポートしていない画像形式です。");
}
