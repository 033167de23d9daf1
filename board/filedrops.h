#pragma once

#include <QSemaphore>
#include <QStringList>
#include <QThreadPool>

class BoardModel;

/// The threads that decode dropped pictures: all of a drop at once where the cores
/// allow (JPEG photos decode in strips, so each one in flight costs a few rows), but
/// pictures that decode whole take tens of megabytes each and go a few at a time.
struct DropDecoders {
    DropDecoders();
    QThreadPool pool;
    QSemaphore wholeDecodes{4};
};

/// A drop of files on slot Index, as from the file manager, on the board alone: the
/// files go to consecutive slots, at most eight (only the dragged slot's own file when
/// a slot drag is under way). Pictures are decoded side by side by `decoders` and placed
/// in order; a file that fails is skipped with its message and the next one placed.
/// The main window's drop and headless printing both place files this way.
void placeDroppedFiles(BoardModel &board, int Index, const QStringList &files, DropDecoders &decoders);
