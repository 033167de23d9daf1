#include "board/filedrops.h"

#include "board/boardmodel.h"
#include "platform/dialogs.h"
#include "platform/busycursor.h"
#include "platform/pooltask.h"
#include "imaging/preparedpicture.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QThread>

#include <algorithm>
#include <vector>

namespace {

// Waits for a background job while the window keeps painting (no user input meanwhile).
template <class T> T waitForResult(QFuture<T> future)
{
    if (!future.isFinished()) {
        QFutureWatcher<T> watcher;
        QEventLoop loop;
        QObject::connect(&watcher, &QFutureWatcher<T>::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(future);
        if (!future.isFinished())
            loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    return future.result();
}

} // namespace

DropDecoders::DropDecoders()
{
    pool.setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 1, boardgeometry::kSlotCount));
}

QFuture<imaging::PreparedPicture> startPreparing(DropDecoders &decoders, const QString &file,
                                                 const QString &tempFolder)
{
    // Each picture reserves the memory its decoding takes before it starts (the shared
    // decoding budget), so all of them can be started at once.
    return platform::runOnPool(decoders.pool, [file, tempFolder, scale = SlotPictures::displayScale()] {
        return SlotPictures::prepareForSlot(file, tempFolder, scale);
    });
}

imaging::PreparedPicture waitForPrepared(QFuture<imaging::PreparedPicture> job)
{
    return waitForResult(std::move(job));
}

bool commitPrepared(imaging::PreparedPicture &picture, const QString &finalPath, QString *error)
{
    return waitForResult(platform::runOnPool(
        [&picture, finalPath, error] { return imaging::commitCopy(picture, finalPath, error); }));
}

void placeDroppedFiles(BoardModel &board, int dropSlot, const QStringList &files, DropDecoders &decoders,
                       platform::UserDialogs &dialogs)
{
    SlotPlacement &placement = board.placement();
    using boardgeometry::kSlotCount;
    board.setTextShown(dropSlot, false);
    board.setTextEnabled(dropSlot, false);

    // From here on a failing file is skipped and the next one placed.
    const int count = std::min(int(files.size()), kSlotCount);
    const QStringList names = files.mid(0, count);

    platform::BusyCursor busy;
    const QString tempFolder = board.tempFolder();
    std::vector<QFuture<imaging::PreparedPicture>> jobs(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        if (dropSlot + i < kSlotCount && isShownPicture(SlotPlacement::pictureKind(names.at(i))) &&
            !placement.placesWithoutCopy(names.at(i)))
            jobs[size_t(i)] = startPreparing(decoders, names.at(i), tempFolder);
    }
    for (int i = 0; i < count; ++i) {
        const QString &name = names.at(i);
        if (dropSlot + i >= kSlotCount) {
            // One message for all the files that find no slot, instead of one for each.
            const int remaining = int(files.size()) - i;
            showPlacement(dialogs, PlacementOutcome::noSlotLeft(name, remaining));
            break;
        }
        if (jobs[size_t(i)].isValid()) {
            imaging::PreparedPicture picture = waitForPrepared(jobs[size_t(i)]);
            showPlacement(dialogs, placement.placeFile(name, dropSlot, i, &picture));
        } else {
            showPlacement(dialogs, placement.placeFile(name, dropSlot, i));
        }
        board.setTextShown(dropSlot, false);
        board.setTextEnabled(dropSlot, false);
        // Let the slot just filled show before the next file.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}
