#pragma once

#include <QFuture>
#include <QStringList>
#include <QThreadPool>

class BoardModel;
namespace imaging {
struct PreparedPicture;
}
namespace platform {
class UserDialogs;
} // namespace platform

/// The threads that decode dropped pictures: all of a drop at once where the cores
/// allow. What they decode at one time is bounded by the picture decoders' memory budget
/// (`imaging::MemoryBudget::pictures()`), which each picture waits for before it starts.
struct DropDecoders {
    DropDecoders();
    QThreadPool pool;
};

/// Starts preparing `file` for a slot (`SlotPictures::prepareForSlot`, its copy written in
/// `tempFolder` unless that is empty) on the decoders' threads. Drops, board pages and
/// restored copies all prepare their pictures this way.
QFuture<imaging::PreparedPicture> startPreparing(DropDecoders &decoders, const QString &file,
                                                 const QString &tempFolder);
/// The prepared picture, once ready: meanwhile the window keeps painting and user input
/// waits.
imaging::PreparedPicture waitForPrepared(QFuture<imaging::PreparedPicture> job);
/// `imaging::commitCopy` on another thread, waited for in the same way: putting a new
/// copy in place of an older one makes the file system write the new one out first,
/// which takes a while for a large copy.
bool commitPrepared(imaging::PreparedPicture &picture, const QString &finalPath, QString *error = nullptr);

/// A drop of files on `dropSlot`, as from the file manager, on the board alone: the
/// files go to consecutive slots, at most eight. Pictures are decoded side by side by `decoders` and placed
/// in order; a file that fails is skipped, its message shown by `dialogs` as soon as it
/// fails, and the next one placed.
/// Photos that the board places without copies (`SlotPlacement::placesWithoutCopy`) are
/// not decoded here.
/// The main window's drop and headless printing both place files this way.
void placeDroppedFiles(BoardModel &board, int dropSlot, const QStringList &files, DropDecoders &decoders,
                       platform::UserDialogs &dialogs);
