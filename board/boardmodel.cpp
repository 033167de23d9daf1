/*
 * Holds the state of a board of picture and text slots: what each view shows, which file stands
 * behind it and which slot is active. A dropped picture is normally decoded by prepareForSlot,
 * shown at natural size, committed to the slot's temporary copy and fitted into the box before the
 * slot's path changes. Restoring sends stored copies through showCopy, decoding them together but
 * showing them in order. Pictures handed over in memory wait in m_unsaved until saveActiveTempCopy
 * writes them. Changes to a view are announced with slotChanged.
 */
#include "boardmodel.h"

#include "board/filedrops.h"
#include "board/filepaths.h"
#include "platform/busycursor.h"
#include "platform/dialogs.h"
#include "platform/picturefile.h"
#include "platform/preparedpicture.h"
#include "platform/settingskeys.h"
#include "platform/settingsstore.h"
#include "platform/straightphoto.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>

using namespace boardgeometry;

namespace {

const QString kPlacementError = QStringLiteral("Error Information:AdjustImageFunction");
const QString kTempSaveError = QStringLiteral("Error TempSaveImage");

// The reason gets a line of its own; an empty reason adds no newline, so no blank line follows the
// text.
QString withReason(const QString &text, const QString &reason)
{
    return reason.isEmpty() ? text : text + QLatin1Char('\n') + reason;
}

// Fewest display pixels per screen pixel: a window moved to a screen of twice the
// density stays sharp.
constexpr int kMinimumDisplayScale = 2;
// Largest part of a picture shown at its natural size (unstretched): the window's size.
constexpr int kNaturalCropWidth = 600;
constexpr int kNaturalCropHeight = 1100;

} // namespace

// The dialogs are held by reference and must outlive the model.
BoardModel::BoardModel(platform::UserDialogs &dialogs, QObject *parent)
    : QObject(parent), m_dialogs(dialogs), m_decoders(std::make_unique<DropDecoders>())
{
}

// Defined here because std::unique_ptr needs the complete DropDecoders type where it destroys one,
// and this file has it.
BoardModel::~BoardModel() = default;

// Path and source name are replaced together, so a name from the slot's earlier picture cannot
// stay beside a new path.
void BoardModel::setSlotFilePath(int slot, const QString &path, const QString &sourceName)
{
    if (slot < 0 || slot >= kSlotCount)
        return;
    m_slotFilePaths[size_t(slot)] = path;
    m_sourceNames[size_t(slot)] = sourceName;
}

// A temporary copy is called something like "3.bmp", so the recorded source name comes first and
// the path's own file name is the fallback. The slot is not range-checked here as it is in the
// setter.
QString BoardModel::pictureName(int slot) const
{
    const QString &source = m_sourceNames.at(size_t(slot));
    return source.isEmpty() ? QFileInfo(slotFilePath(slot)).fileName() : source;
}

// --- temporary copies and fitting -------------------------------------------------

PictureKind BoardModel::pictureKind(const QString &file)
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
    // Stays Unsupported when no row matches. The loop does not stop at a hit, so row order
    // decides: "clip.avif" becomes Movie through ".avi" and then Jpeg through ".avif". A new row
    // must stand after the rows it has to override.
    PictureKind kind = Unsupported;
    for (const auto &test : tests) {
        const QLatin1String text(test.text);
        if (test.where == Where::Anywhere ? lowered.contains(text) : lowered.endsWith(text))
            kind = test.kind;
    }
    return kind;
}

// Numbers count from 0: with the folder "/t", slot 3 has "/t/3.bmp". A slot has just this one
// name, so a new copy takes the place of the one before.
QString BoardModel::tempCopyPath(int slot) const
{
    return m_tempFolder + QDir::separator() + QString::number(slot) + QStringLiteral(".bmp");
}

QString BoardModel::slotFilePath(int slot) const
{
    return m_slotFilePaths.at(size_t(slot));
}

QImage BoardModel::displayPicture(const QImage &full, int widthTwips, int heightTwips, bool stretch)
{
    if (full.isNull())
        return {};
    // Unstretched pictures keep their own pixels and are cut from the top left: 6000 × 4000 gives
    // 600 × 1100, while 500 × 800 stays whole.
    if (!stretch)
        return full.copy(0, 0, std::min(full.width(), kNaturalCropWidth),
                         std::min(full.height(), kNaturalCropHeight));
    const int scale = displayScale();
    // A very narrow or flat picture can come to 0 pixels after the conversion from twips; the
    // lower bound keeps the target size valid.
    const QSize target(std::max(1, px(widthTwips) * scale), std::max(1, px(heightTwips) * scale));
    return platform::areaScaled(full, target);
}

// First step of a placement: gives the view the full box and tells m_fitting the same limits,
// which a later fitFrom relies on. A picture still held is cropped because it is no longer
// stretched.
void BoardModel::prepareBox(int slot)
{
    SlotView &v = view(slot);
    v.width = kBoxWidth;
    v.height = kBoxHeight;
    m_fitting.setBox(v.width, v.height);
    v.stretch = false;
    if (v.hasPicture())
        v.picture = v.picture.copy(0, 0, std::min(v.picture.width(), kNaturalCropWidth),
                                   std::min(v.picture.height(), kNaturalCropHeight));
    Q_EMIT slotChanged(slot);
}

// Takes the natural size from the view's current width and height, so callers must set those to
// natural twips first; the fitted size then overwrites them, and a second call would start from
// the fitted size. A picture given as `shown` is used as it is, and `full` may then be null. When
// no fit exists the view is left unchanged.
bool BoardModel::fitFrom(int slot, const QImage &full, const QImage &shown)
{
    SlotView &v = view(slot);
    m_fitting.naturalHeight = v.height;
    m_fitting.naturalWidth = v.width;
    const auto fit = m_fitting.fit();
    if (!fit)
        return false;
    v.height = fit->height();
    v.width = fit->width();
    v.stretch = true;
    v.picture = shown.isNull() ? displayPicture(full, v.width, v.height, true) : shown;
    Q_EMIT slotChanged(slot);
    return true;
}

// Leaves the natural size in the view's width and height, which is what fitFrom reads next. Any
// unsaved picture is dropped, since the slot now shows one that was decoded from a file.
void BoardModel::showNaturalSize(int slot, const platform::PreparedPicture &picture)
{
    SlotView &v = view(slot);
    v.stretch = false;
    v.natural = picture.naturalTwips;
    v.width = v.natural.width();
    v.height = v.natural.height();
    v.picture = picture.naturalCrop;
    m_unsaved[size_t(slot)] = QImage();
    Q_EMIT slotChanged(slot);
}

// Shows an already decoded copy without touching the slot's path, which the callers set. The order
// is box, natural size, fit, each step preparing the values the next one reads. A copy that failed
// to decode leaves an empty box, or a notice when it was too large.
void BoardModel::showCopy(int slot, const platform::PreparedPicture &picture, const QString &copyPath)
{
    if (slot < 0 || slot >= kSlotCount)
        return;
    prepareBox(slot);
    if (!picture.ok()) {
        SlotView &v = view(slot);
        v.picture = QImage();
        v.natural = {};
        m_unsaved[size_t(slot)] = QImage();
        if (picture.tooLarge) { // the box shows the notice naming the copy instead
            v.stretch = true;
            setTextShown(slot, true);
            showSlotNotice(slot, hiddenPictureMessage(QFileInfo(copyPath).fileName()));
        }
        Q_EMIT slotChanged(slot);
        return;
    }
    showNaturalSize(slot, picture);
    // The copy holds exactly the pixels that were decoded: the fitted picture is made
    // from them, as for a drop, instead of reading the copy back.
    fitFrom(slot, QImage(), picture.display);
}

// For a picture that exists only in memory. The view keeps no more than a crop of it, so the full
// picture goes to m_unsaved, from which fitSlotPicture and saveActiveTempCopy take it. Slot path
// and temporary copy stay as they were.
void BoardModel::setSlotPicture(int slot, const QImage &picture)
{
    if (slot < 0 || slot >= kSlotCount || picture.isNull())
        return;
    SlotView &v = view(slot);
    v.stretch = false;
    v.natural = picture.size() * platform::kTwipsPerPixel;
    v.width = v.natural.width();
    v.height = v.natural.height();
    v.picture = displayPicture(picture, v.width, v.height, false);
    m_unsaved[size_t(slot)] = picture;
    Q_EMIT slotChanged(slot);
}

bool BoardModel::fitSlotPicture(int slot)
{
    SlotView &v = view(slot);
    if (!v.hasPicture())
        return false;
    // The view's own picture may be cropped or already scaled, so fitting starts from the full
    // pixels: the unsaved picture if there is one, else the slot's file.
    QImage full = m_unsaved[size_t(slot)];
    if (full.isNull()) {
        const platform::PictureLoad load = platform::loadPicture(slotFilePath(slot));
        if (!load.ok())
            return false;
        full = load.image;
    }
    m_fitting.setBox(kBoxWidth, kBoxHeight);
    // The view may hold an earlier fitted size; going back to the natural one keeps fitFrom from
    // fitting an already fitted size.
    v.width = v.natural.width();
    v.height = v.natural.height();
    return fitFrom(slot, full);
}

// Unlike setSlotPicture, this keeps the view's size and stretch mode and draws the new picture
// into them. It also forgets the unsaved picture, so a later save reads the slot's file instead of
// this one.
void BoardModel::showInSlotView(int slot, const QImage &picture)
{
    if (slot < 0 || slot >= kSlotCount || picture.isNull())
        return;
    SlotView &v = view(slot);
    v.natural = picture.size() * platform::kTwipsPerPixel;
    v.picture = displayPicture(picture, v.width, v.height, v.stretch);
    m_unsaved[size_t(slot)] = QImage();
    Q_EMIT slotChanged(slot);
}

void BoardModel::setSlotBorder(int slot, bool border)
{
    if (slot < 0 || slot >= kSlotCount || view(slot).border == border)
        return;
    view(slot).border = border;
    Q_EMIT slotChanged(slot);
}

// Brings the active slot to the state where its path is its own temporary copy. The pixels come
// from m_unsaved or, failing that, from the slot's current file. Each failure returns before the
// path changes and before m_unsaved is cleared, so the picture is still there for another attempt.
void BoardModel::saveActiveTempCopy()
{
    const int n = m_activeSlot;
    const QString path = tempCopyPath(n);
    QImage full = m_unsaved[size_t(n)];
    if (full.isNull()) {
        if (!slot(n).hasPicture())
            return;
        const QString current = slotFilePath(n);
        if (current != path) {
            const platform::PictureLoad load = platform::loadPicture(current);
            if (!load.ok())
                return;
            full = load.image;
        }
    }
    // A null picture at this point means the slot's file already is its temporary copy, so nothing
    // has to be written.
    if (!full.isNull() && !platform::saveBmp(full, path))
        return;
    m_unsaved[size_t(n)] = QImage();
    setSlotFilePath(n, path);
}

// Gives the scale of the densest screen, so a picture stays sharp on whichever screen the window
// is moved to. Away from the GUI thread it returns just the minimum, which is why prepareForSlot
// takes the scale as an argument.
int BoardModel::displayScale()
{
    int scale = kMinimumDisplayScale;
    // Screens are the GUI thread's; pictures prepared elsewhere get the scale from it.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()) &&
        QThread::currentThread() == QCoreApplication::instance()->thread())
        for (const QScreen *screen : QGuiApplication::screens())
            scale = std::max(scale, int(std::ceil(screen->devicePixelRatio() - 1e-6)));
    return scale;
}

// Decodes a picture without touching any slot. The lambda works out the fitted size from the
// natural one, against the same box limits that prepareBox gives to m_fitting, so one decoding
// yields both the natural crop and the fitted picture.
platform::PreparedPicture BoardModel::prepareForSlot(const QString &file, const QString &tempFolder,
                                                     int scale)
{
    scale = std::max(scale, kMinimumDisplayScale);
    const auto displaySize = [scale](QSize natural) {
        const auto fit = fitPicture(natural.width() * platform::kTwipsPerPixel,
                                    natural.height() * platform::kTwipsPerPixel, kBoxWidth, kBoxHeight);
        // Each fitted side is turned into screen pixels and multiplied by the scale, so 200 pixels
        // at scale 2 ask for 400. A size that cannot be fitted asks for a single pixel instead of
        // an empty picture.
        return fit ? QSize(std::max(1, px(fit->width()) * scale), std::max(1, px(fit->height()) * scale))
                   : QSize(1, 1);
    };
    return platform::preparePicture(file, tempFolder, displaySize,
                                    QSize(kNaturalCropWidth, kNaturalCropHeight));
}

// The kind alone does not settle this, because names ending in ".heic" or ".webp" are Jpeg to
// pictureKind too; the file itself is therefore asked as well, after the tests that need only the
// name.
bool BoardModel::placesWithoutCopy(const QString &file) const
{
    return m_withoutCopies && pictureKind(file) == PictureKind::Jpeg &&
           platform::straightphoto::isJpegFile(file);
}

// Returns the path that now stands in the slot: the temporary copy, or the file itself for a photo
// placed without a copy or a notice. An empty result means that the placement failed or that the
// file was a movie. A picture passed as `prepared` is used up here, either committed or discarded.
QString BoardModel::placeFile(const QString &file, int dropSlot, int position,
                              platform::PreparedPicture *prepared)
{
    const int slot = dropSlot + position;
    if (slot < 0 || slot >= kSlotCount) {
        // A picture decoded ahead already has a copy waiting, which no slot will take over.
        if (prepared)
            platform::discardCopy(*prepared);
        m_dialogs.message(placementErrorMessage(file, noSlotLeftReason(1)));
        return {};
    }
    // The kind comes from the lower-cased path; the file itself is opened as it is
    // spelled, because file names here are case-sensitive.
    // A slot's own file (dragged from one slot to another) keeps naming its photo.
    const auto fromSlot = std::find(m_slotFilePaths.begin(), m_slotFilePaths.end(), file);
    // Worked out before any path changes, as the target may be the very slot the file comes from.
    // If slot 2 holds "/t/2.bmp" made from "cat.jpg", dropping that copy on slot 5 keeps the name
    // "cat.jpg".
    const QString source = fromSlot != m_slotFilePaths.end()
                               ? pictureName(int(fromSlot - m_slotFilePaths.begin()))
                               : QFileInfo(file).fileName();
    // Cleared on every attempt, so placementFailure speaks of the latest one and not of an earlier
    // file.
    m_placementFailures[size_t(slot)].clear();
    const PictureKind kind = pictureKind(file);
    if (prepared && !isShownPicture(kind))
        platform::discardCopy(*prepared);

    switch (kind) {
    case PictureKind::Jpeg:
    case PictureKind::GifOrMetafile:
    case PictureKind::Bitmap: {
        // A picture decoded ahead skips this test and takes the way with a copy, as does a photo
        // that the check does not call straight.
        if (!prepared && m_withoutCopies && kind == PictureKind::Jpeg) {
            if (const platform::straightphoto::Check check = platform::straightphoto::check(file);
                check.straight) {
                if (!check.refusal.isEmpty()) {
                    m_placementFailures[size_t(slot)] = check.refusal;
                    m_dialogs.message(placementErrorMessage(file, check.refusal));
                    return {};
                }
                // Nothing is shown or kept: the slot stands for the photo itself.
                setSlotFilePath(slot, file, source);
                Q_EMIT slotChanged(slot);
                return file;
            }
        }
        prepareBox(slot);
        platform::PreparedPicture picture =
            prepared ? std::move(*prepared) : prepareForSlot(file, m_tempFolder, displayScale());
        QString &failure = m_placementFailures[size_t(slot)];
        if (!picture.ok()) {
            platform::discardCopy(picture);
            // An unreadable format is not reported as an error: the slot shows a notice and keeps
            // the file's path, and the caller gets that path back as for a placed file.
            if (picture.unsupported) {
                showNotice(slot, file, PictureKind::Unsupported);
                return file;
            }
            // The recorded failure needs a text of its own even when the decoder gave none; the
            // dialog then simply shows no reason line.
            failure = picture.error.isEmpty() ? QStringLiteral("画像として読めません。") : picture.error;
            m_dialogs.message(placementErrorMessage(file, picture.error));
            return {};
        }
        showNaturalSize(slot, picture);

        const QString copy = tempCopyPath(slot);
        if (QString error; !commitPrepared(picture, copy, &error)) {
            // The failure is kept on one line, so line breaks from the system's reason become
            // spaces; the dialog below keeps its separate lines.
            failure = withReason(QStringLiteral("一時コピーを書けません（%1）。").arg(copy), error)
                          .replace(QLatin1Char('\n'), QLatin1Char(' '));
            // The first line is the program's message; the file and the reason follow.
            m_dialogs.message(kTempSaveError + QLatin1Char('\n') + copy +
                              (error.isEmpty() ? QString() : QLatin1Char('\n') + error));
            return {};
        }
        // The copy holds exactly the pixels that were decoded: the fitted picture was
        // made from them instead of reading the copy back.
        if (!fitFrom(slot, QImage(), picture.display)) {
            failure = QStringLiteral("画像の大きさを枠に合わせられません。");
            m_dialogs.message(placementErrorMessage(file, failure));
            return {};
        }
        view(slot).border = true;
        setSlotFilePath(slot, copy, source);
        Q_EMIT slotChanged(slot);
        return copy;
    }
    case PictureKind::Png:
    case PictureKind::Unsupported: showNotice(slot, file, kind); return file;
    case PictureKind::Movie:
        // openMovie is given no slot, so frame and active slot are moved to the drop slot before
        // the call. The empty path returned afterwards is no failure, and no failure text is
        // recorded for it.
        m_activeSlot = 0;
        hideFrame();
        showFrameOn(dropSlot);
        m_activeSlot = qint16(dropSlot);
        m_movieOpener->openMovie(file);
        return {};
    }
    return {};
}

// Replaces the picture with a text naming the file, while the slot's path still points to that
// file. Nothing is copied to the temporary folder.
void BoardModel::showNotice(int slot, const QString &file, PictureKind kind)
{
    SlotView &v = view(slot);
    v.picture = QImage();
    m_unsaved[size_t(slot)] = QImage();
    const QFileInfo info(file);
    // A file that does not exist leaves the name empty, so the notice begins with "<>";
    // hasSlotText still recognises it.
    const QString name = info.exists() ? info.fileName() : QString();
    setTextShown(slot, true);
    showSlotNotice(slot,
                   kind == PictureKind::Png ? hiddenPictureMessage(name) : unsupportedPictureMessage(name));
    setSlotFilePath(slot, file);
    Q_EMIT slotChanged(slot);
}

// --- active slot --------------------------------------------------------------------

void BoardModel::showFrameOn(int slot)
{
    if (slot < 0 || slot >= kSlotCount)
        return;
    m_frameSlot = slot;
    m_frameShown = true;
    Q_EMIT frameChanged();
}

void BoardModel::hideFrame()
{
    m_frameShown = false;
    Q_EMIT frameChanged();
}

void BoardModel::setActiveSlot(int slot)
{
    if (slot < 0 || slot >= kSlotCount)
        return;
    // The active slot is set before the frame signals go out, so a listener that asks for it gets
    // the new one.
    m_activeSlot = qint16(slot);
    hideFrame();
    showFrameOn(slot);
}

void BoardModel::selectFirstSlot()
{
    setActiveSlot(0);
}

void BoardModel::moveActiveNext()
{
    hideFrame();
    int a = m_activeSlot + 1;
    // Stepping on from slot 7 gives 8 and wraps to 0.
    if (a > 7)
        a = 0;
    m_activeSlot = qint16(a);
    showFrameOn(a);
}

void BoardModel::moveActivePrevious()
{
    hideFrame();
    int a = m_activeSlot - 1;
    if (a < 0)
        a = 7;
    if (a > 7)
        a = 0;
    m_activeSlot = qint16(a);
    showFrameOn(a);
}

void BoardModel::moveActiveUp()
{
    hideFrame();
    // Slots lie two to a row, so a step of 2 stays in the same column. From slot 1 the result is
    // -1 and wraps to 7, from slot 0 it is -2 and wraps to 6: the last row of the same column.
    int a = m_activeSlot - 2;
    if (a == -1)
        a = 7;
    if (a < -1)
        a = 6;
    if (a > 7)
        a = 0;
    m_activeSlot = qint16(a);
    showFrameOn(a);
}

void BoardModel::moveActiveDown()
{
    hideFrame();
    // The mirror of moveActiveUp: slot 6 gives 8 and wraps to 0, slot 7 gives 9 and wraps to 1,
    // the first row of the same column.
    int a = m_activeSlot + 2;
    if (a == 8)
        a = 0;
    if (a > 8)
        a = 1;
    m_activeSlot = qint16(a);
    showFrameOn(a);
}

// --- clearing and restoring -----------------------------------------------------------

void BoardModel::clearSlot(int slot)
{
    if (slot < 0 || slot >= kSlotCount)
        return;
    // The text is only hidden: its content and its enabled state survive, and clearActiveSlot
    // resets those itself. The temporary copy on disk is not deleted either, which is what lets
    // restoreActiveSlot bring the picture back.
    setTextShown(slot, false);
    SlotView &v = view(slot);
    v.height = kBoxHeight;
    v.width = kEmptyWidth;
    v.picture = QImage();
    v.natural = {};
    v.border = true;
    m_unsaved[size_t(slot)] = QImage();
    setSlotFilePath(slot, QString());
    Q_EMIT slotChanged(slot);
}

void BoardModel::clearAllSlots()
{
    for (int n = 0; n < kSlotCount; ++n) {
        clearSlot(n);
        view(n).border = true;
    }
}

void BoardModel::clearActiveSlot()
{
    const int a = m_activeSlot;
    clearSlot(a);
    setSlotText(a, QString());
    setSlotFilePath(a, QString());
    setTextShown(a, false);
    setTextEnabled(a, false);
}

// Clearing first removes text display and old picture, so a slot without a copy on disk ends up
// empty.
void BoardModel::restoreActiveSlot()
{
    clearSlot(m_activeSlot);
    restoreActiveCopy();
}

void BoardModel::restoreSlots(const QList<int> &which)
{
    // Every copy is read at once on the drop's decoders, in strips, straight into the
    // fitted picture; the slots then show them in order, each as soon as it is ready,
    // with the busy cursor and without user input meanwhile.
    const platform::BusyCursor busy;
    std::array<QFuture<platform::PreparedPicture>, kSlotCount> jobs;
    // Only slots with a copy on disk get a job; the futures of the others stay
    // default-constructed, and isValid() is false for them in the loop below.
    for (const int n : which)
        if (filepaths::fileExists(tempCopyPath(n)))
            jobs[size_t(n)] = startPreparing(*m_decoders, tempCopyPath(n), QString());
    for (const int n : which) {
        const QString path = tempCopyPath(n);
        // Set even when the copy is missing, so after restoring, each listed slot points to its
        // own temporary copy.
        setSlotFilePath(n, path);
        if (!jobs[size_t(n)].isValid())
            continue;
        // From here on a failing step is skipped: a damaged copy leaves the slot empty.
        // The copy is read as a drop reads a picture, so the slot shows what a drop shows.
        const platform::PreparedPicture picture = waitForPrepared(jobs[size_t(n)]);
        showCopy(n, picture, path);
        // Lets the finished slot be painted before the wait for the next one. User input stays
        // queued, so a click or key cannot change slots halfway through.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}

void BoardModel::restoreActiveCopy()
{
    restoreSlots({m_activeSlot});
}

void BoardModel::restoreAllSlots()
{
    restoreSlots({0, 1, 2, 3, 4, 5, 6, 7});
}

// Makes the target show the source's temporary copy and point to that same file; the target's own
// numbered copy is not written. The result is false only when writing failed: slots out of range,
// a missing copy and an undecodable one all return true.
bool BoardModel::copySlotPicture(int source, int target)
{
    if (source < 0 || source >= kSlotCount || target < 0 || target >= kSlotCount)
        return true;
    const QString path = tempCopyPath(source);
    // The copy goes on naming the source's photo when it holds the source's picture.
    setSlotFilePath(target, path, slotFilePath(source) == path ? sourceName(source) : QString());
    if (!filepaths::fileExists(path))
        return true;

    // The source's copy is read as a drop reads it and written again with the same
    // pixels: beside it, then renamed into place, so a failed write leaves the copy
    // whole and the target can still show it. A damaged copy leaves the target's view
    // as the box, unfitted.
    const platform::BusyCursor busy;
    platform::PreparedPicture picture = waitForPrepared(startPreparing(*m_decoders, path, m_tempFolder));
    if (!picture.ok()) {
        platform::discardCopy(picture);
        if (picture.tooLarge)
            showCopy(target, picture, path);
        else
            prepareBox(target);
        return true;
    }
    QString error;
    const bool written = commitPrepared(picture, path, &error);
    if (!written)
        m_dialogs.message(withReason(QStringLiteral("一時ファイルを書けません：%1").arg(path), error));
    // Runs after a failed write too, because the decoded pixels are in memory whether or not the
    // file was replaced.
    showCopy(target, picture, path);
    return written;
}

// --- texts ------------------------------------------------------------------------------

void BoardModel::setSlotText(int slot, const QString &text)
{
    if (slot < 0 || slot >= kSlotCount)
        return;
    SlotView &v = view(slot);
    // Setting the same text again emits nothing, so a listener that writes the text back does not
    // start another round of signals.
    if (v.text == text)
        return;
    v.text = text;
    Q_EMIT slotChanged(slot);
    Q_EMIT textChanged(slot);
}

void BoardModel::setTextShown(int slot, bool shown)
{
    if (slot < 0 || slot >= kSlotCount || view(slot).textShown == shown)
        return;
    view(slot).textShown = shown;
    Q_EMIT slotChanged(slot);
}

void BoardModel::setTextEnabled(int slot, bool enabled)
{
    if (slot < 0 || slot >= kSlotCount || view(slot).textEnabled == enabled)
        return;
    view(slot).textEnabled = enabled;
    Q_EMIT slotChanged(slot);
}

// Writes the same text field as setSlotText but emits no textChanged, so a notice from the program
// is not announced as a change of the slot's text.
void BoardModel::showSlotNotice(int slot, const QString &notice)
{
    if (slot < 0 || slot >= kSlotCount || view(slot).text == notice)
        return;
    view(slot).text = notice;
    Q_EMIT slotChanged(slot);
}

// Tells a real text from what the program puts there: nothing, the placeholder "Text1", or one of
// the two notices.
bool BoardModel::hasSlotText(int slot) const
{
    const QString &text = m_slots.at(size_t(slot)).text;
    if (text.isEmpty() || text == QLatin1String("Text1"))
        return false;
    // A notice starts with "<", so its ">" stands at index 1 or later: in "<a.png>は非表示、印刷はできます。"
    // it is at 6. A text that itself begins with these words gives 0 and does not match here.
    if (text.indexOf(QStringLiteral(">は非表示、印刷はできます。")) > 0)
        return false;
    if (text.indexOf(QStringLiteral(">はサポートしていない画像形式です。")) > 0)
        return false;
    return true;
}

// The order matters, since clearSlot hides the text; showing it first would be undone.
void BoardModel::makeTextSlot(int slot)
{
    clearSlot(slot);
    setTextShown(slot, true);
    setTextEnabled(slot, true);
}

void BoardModel::makeActiveTextSlot()
{
    const int a = m_activeSlot;
    makeTextSlot(a);
    Q_EMIT textFocusRequested(a);
}

QString BoardModel::placementFailure(int slot) const
{
    // A slot out of range has no failure and gives an empty text.
    return slot >= 0 && slot < kSlotCount ? m_placementFailures[size_t(slot)] : QString();
}

QString BoardModel::placementErrorMessage(const QString &file, const QString &reason)
{
    // The program's message first, then the file it is about and what went wrong.
    return withReason(kPlacementError + QLatin1Char('\n') + file, reason);
}

QString BoardModel::noSlotLeftReason(int remaining)
{
    return QStringLiteral("スロットが足りないので、残りの %1 個のファイルは置けませんでした。")
        .arg(remaining);
}

QString BoardModel::hiddenPictureMessage(const QString &fileName)
{
    // hasSlotText looks for this exact wording after the name, so a change here must be made there
    // too, or notices would count as real text.
    return QLatin1Char('<') + fileName + QStringLiteral(">は非表示、印刷はできます。");
}

QString BoardModel::unsupportedPictureMessage(const QString &fileName)
{
    // Matched word for word by hasSlotText, like the notice above.
    return QLatin1Char('<') + fileName + QStringLiteral(">はサポートしていない画像形式です。");
}

// --- settings ------------------------------------------------------------------------------

QString BoardModel::defaultDocumentsFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The system may name no documents folder, or one that does not exist; the home folder stands
    // in for both.
    return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

QString BoardModel::defaultTempFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/VezOrar");
}

void BoardModel::readFolderSettings(const platform::SettingsStore &store)
{
    using namespace platform::keys;
    const QString documents = defaultDocumentsFolder();
    m_startFolder = store.read(kFolder, kStart, documents);
    m_movieStartFolder = store.read(kFolder, kMovieStart, documents);
    m_saveHtmlFolder = store.read(kFolder, kSaveHtml, documents);
    // Only the default folder is created here. A stored temporary folder is taken as it stands,
    // even if its directory is missing.
    if (store.contains(kFolder, kTempDrive)) {
        m_tempFolder = store.read(kFolder, kTempDrive);
    } else {
        m_tempFolder = defaultTempFolder();
        QDir().mkpath(m_tempFolder);
    }
}

// Writes the paths of all slots in one call, empty ones included, so a cleared slot also replaces
// the path stored for it earlier.
bool BoardModel::saveSlotPaths(platform::SettingsStore &store, QString *error) const
{
    QList<std::pair<QString, QString>> paths;
    // The stored keys count from 1 while slots count from 0: slot 0 is saved as "1" and slot 7 as
    // "8".
    for (int n = 0; n < kSlotCount; ++n)
        paths.append({QString::number(n + 1), m_slotFilePaths[size_t(n)]});
    return store.writeAll(platform::keys::kFilePath, paths, error);
}
