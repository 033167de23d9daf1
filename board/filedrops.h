#pragma once

#include <QStringList>
#include <QThreadPool>

class BoardModel;

/// The threads that decode dropped pictures: all of a drop at once where the cores
/// allow. What they decode at one time is bounded by the picture decoders' memory budget
/// (`platform::MemoryBudget::pictures()`), which each picture waits for before it starts.
struct DropDecoders {
    DropDecoders();
    QThreadPool pool;
};

/// A drop of files on slot Index, as from the file manager, on the board alone: the
/// files go to consecutive slots, at most eight (only the dragged slot's own file when
/// a slot drag is under way). Pictures are decoded side by side by `decoders` and placed
/// in order; a file that fails is skipped with its message and the next one placed.
/// The main window's drop and headless printing both place files this way.
void placeDroppedFiles(BoardModel &board, int Index, const QStringList &files, DropDecoders &decoders);
