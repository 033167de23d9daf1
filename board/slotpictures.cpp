#include "board/slotpictures.h"

#include "board/boardmodel.h"
#include "board/filedrops.h"
#include "board/filepaths.h"
#include "platform/busycursor.h"
#include "platform/dialogs.h"
#include "imaging/picturefile.h"
#include "imaging/preparedpicture.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>

#include <algorithm>
#include <cmath>

using namespace boardgeometry;

namespace {

// Fewest display pixels per screen pixel: a window moved to a screen of twice the
// density stays sharp.
constexpr int kMinimumDisplayScale = 2;
// Largest part of a picture shown at its natural size (unstretched): the window's size.
constexpr int kNaturalCropWidth = 600;
constexpr int kNaturalCropHeight = 1100;

using platform::withReason;

bool isSlot(int slot)
{
    return slot >= 0 && slot < kSlotCount;
}

} // namespace

SlotPictures::SlotPictures(BoardModel &board) : m_board(board), m_decoders(std::make_unique<DropDecoders>())
{
}

SlotPictures::~SlotPictures() = default;

QImage SlotPictures::displayPicture(const QImage &full, int widthTwips, int heightTwips, bool stretch)
{
    if (full.isNull())
        return {};
    if (!stretch)
        return full.copy(0, 0, std::min(full.width(), kNaturalCropWidth),
                         std::min(full.height(), kNaturalCropHeight));
    const int scale = displayScale();
    const QSize target(std::max(1, px(widthTwips) * scale), std::max(1, px(heightTwips) * scale));
    return imaging::areaScaled(full, target);
}

int SlotPictures::displayScale()
{
    int scale = kMinimumDisplayScale;
    // Screens are the GUI thread's; pictures prepared elsewhere get the scale from it.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()) &&
        QThread::currentThread() == QCoreApplication::instance()->thread())
        for (const QScreen *screen : QGuiApplication::screens())
            scale = std::max(scale, int(std::ceil(screen->devicePixelRatio() - 1e-6)));
    return scale;
}

imaging::PreparedPicture SlotPictures::prepareForSlot(const QString &file, const QString &tempFolder,
                                                      int scale)
{
    scale = std::max(scale, kMinimumDisplayScale);
    const auto displaySize = [scale](QSize natural) {
        const auto fit = fitPicture(natural.width() * platform::kTwipsPerPixel,
                                    natural.height() * platform::kTwipsPerPixel, kBoxWidth, kBoxHeight);
        return fit ? QSize(std::max(1, px(fit->width()) * scale), std::max(1, px(fit->height()) * scale))
                   : QSize(1, 1);
    };
    return imaging::preparePicture(file, tempFolder, displaySize,
                                   QSize(kNaturalCropWidth, kNaturalCropHeight));
}

// --- showing pictures ------------------------------------------------------------------

void SlotPictures::showBox(int slot)
{
    m_fitting.setBox(kBoxWidth, kBoxHeight);
    m_board.changeView(slot, [](SlotView &v) {
        v.width = kBoxWidth;
        v.height = kBoxHeight;
        v.stretch = false;
        if (v.hasPicture())
            v.picture = v.picture.copy(0, 0, std::min(v.picture.width(), kNaturalCropWidth),
                                       std::min(v.picture.height(), kNaturalCropHeight));
    });
}

bool SlotPictures::fitFrom(int slot, const QImage &full, const QImage &shown)
{
    const SlotView &current = m_board.slot(slot);
    m_fitting.naturalHeight = current.height;
    m_fitting.naturalWidth = current.width;
    const auto fit = m_fitting.fit();
    if (!fit)
        return false;
    m_board.changeView(slot, [&](SlotView &v) {
        v.height = fit->height();
        v.width = fit->width();
        v.stretch = true;
        v.picture = shown.isNull() ? displayPicture(full, v.width, v.height, true) : shown;
    });
    return true;
}

bool SlotPictures::showFitted(int slot, const QImage &shown)
{
    return fitFrom(slot, QImage(), shown);
}

void SlotPictures::showNaturalSize(int slot, const imaging::PreparedPicture &picture)
{
    m_board.changeView(slot, [&picture](SlotView &v) {
        v.stretch = false;
        v.natural = picture.naturalTwips;
        v.width = v.natural.width();
        v.height = v.natural.height();
        v.picture = picture.naturalCrop;
        v.unsaved = QImage();
    });
}

void SlotPictures::showCopy(int slot, const imaging::PreparedPicture &picture, const QString &copyPath)
{
    if (!isSlot(slot))
        return;
    showBox(slot);
    if (!picture.ok()) {
        m_board.changeView(slot, [&picture](SlotView &v) {
            v.picture = QImage();
            v.natural = {};
            v.unsaved = QImage();
            if (picture.tooLarge)
                v.stretch = true;
        });
        if (picture.tooLarge) { // the box shows the notice naming the copy instead
            m_board.setTextShown(slot, true);
            m_board.showSlotNotice(slot, SlotPlacement::hiddenPictureMessage(QFileInfo(copyPath).fileName()));
        }
        return;
    }
    showNaturalSize(slot, picture);
    // The copy holds exactly the pixels that were decoded: the fitted picture is made
    // from them, as for a drop, instead of reading the copy back.
    fitFrom(slot, QImage(), picture.display);
}

void SlotPictures::setSlotPicture(int slot, const QImage &picture)
{
    if (picture.isNull())
        return;
    m_board.changeView(slot, [&picture](SlotView &v) {
        v.stretch = false;
        v.natural = picture.size() * platform::kTwipsPerPixel;
        v.width = v.natural.width();
        v.height = v.natural.height();
        v.picture = displayPicture(picture, v.width, v.height, false);
        v.unsaved = picture;
    });
}

bool SlotPictures::fitSlotPicture(int slot)
{
    const SlotView &v = m_board.slot(slot);
    if (!v.hasPicture())
        return false;
    QImage full = v.unsaved;
    if (full.isNull()) {
        const imaging::PictureLoad load = imaging::loadPicture(m_board.slotFilePath(slot));
        if (!load.ok())
            return false;
        full = load.image;
    }
    m_fitting.setBox(kBoxWidth, kBoxHeight);
    m_board.changeView(slot, [](SlotView &shown) {
        shown.width = shown.natural.width();
        shown.height = shown.natural.height();
    });
    return fitFrom(slot, full);
}

void SlotPictures::showInSlotView(int slot, const QImage &picture)
{
    if (picture.isNull())
        return;
    m_board.changeView(slot, [&picture](SlotView &v) {
        v.natural = picture.size() * platform::kTwipsPerPixel;
        v.picture = displayPicture(picture, v.width, v.height, v.stretch);
        v.unsaved = QImage();
    });
}

void SlotPictures::setSlotBorder(int slot, bool border)
{
    if (!isSlot(slot) || m_board.slot(slot).border == border)
        return;
    m_board.changeView(slot, [border](SlotView &v) { v.border = border; });
}

// --- temporary copies ----------------------------------------------------------------------

void SlotPictures::saveActiveTempCopy()
{
    const int n = m_board.activeSlot();
    const QString path = m_board.tempCopyPath(n);
    QImage full = m_board.slot(n).unsaved;
    if (full.isNull()) {
        if (!m_board.slot(n).hasPicture())
            return;
        const QString current = m_board.slotFilePath(n);
        if (current != path) {
            const imaging::PictureLoad load = imaging::loadPicture(current);
            if (!load.ok())
                return;
            full = load.image;
        }
    }
    if (!full.isNull() && !imaging::saveBmp(full, path))
        return;
    m_board.changeView(n, [](SlotView &v) { v.unsaved = QImage(); });
    m_board.setSlotFilePath(n, path);
}

void SlotPictures::restoreSlots(const QList<int> &which)
{
    // Every copy is read at once on the drop's decoders, in strips, straight into the
    // fitted picture; the slots then show them in order, each as soon as it is ready,
    // with the busy cursor and without user input meanwhile.
    const platform::BusyCursor busy;
    std::array<QFuture<imaging::PreparedPicture>, kSlotCount> jobs;
    for (const int n : which)
        if (filepaths::fileExists(m_board.tempCopyPath(n)))
            jobs[size_t(n)] = startPreparing(*m_decoders, m_board.tempCopyPath(n), QString());
    for (const int n : which) {
        const QString path = m_board.tempCopyPath(n);
        m_board.setSlotFilePath(n, path);
        if (!jobs[size_t(n)].isValid())
            continue;
        // From here on a failing step is skipped: a damaged copy leaves the slot empty.
        // The copy is read as a drop reads a picture, so the slot shows what a drop shows.
        const imaging::PreparedPicture picture = waitForPrepared(jobs[size_t(n)]);
        showCopy(n, picture, path);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}

void SlotPictures::restoreActiveSlot()
{
    m_board.clearSlot(m_board.activeSlot());
    restoreActiveCopy();
}

void SlotPictures::restoreActiveCopy()
{
    restoreSlots({m_board.activeSlot()});
}

void SlotPictures::restoreAllSlots()
{
    restoreSlots({0, 1, 2, 3, 4, 5, 6, 7});
}

bool SlotPictures::copySlotPicture(int source, int target)
{
    if (!isSlot(source) || !isSlot(target))
        return true;
    const QString path = m_board.tempCopyPath(source);
    // The copy goes on naming the source's photo when it holds the source's picture.
    m_board.setSlotFilePath(target, path,
                            m_board.slotFilePath(source) == path ? m_board.sourceName(source) : QString());
    if (!filepaths::fileExists(path))
        return true;

    // The source's copy is read as a drop reads it and written again with the same
    // pixels: beside it, then renamed into place, so a failed write leaves the copy
    // whole and the target can still show it. A damaged copy leaves the target's view
    // as the box, unfitted.
    const platform::BusyCursor busy;
    imaging::PreparedPicture picture =
        waitForPrepared(startPreparing(*m_decoders, path, m_board.tempFolder()));
    if (!picture.ok()) {
        imaging::discardCopy(picture);
        if (picture.tooLarge)
            showCopy(target, picture, path);
        else
            showBox(target);
        return true;
    }
    QString error;
    const bool written = commitPrepared(picture, path, &error);
    if (!written)
        m_board.dialogs().message(
            withReason(QStringLiteral("一時ファイルを書けません：%1").arg(path), error));
    showCopy(target, picture, path);
    return written;
}
