#pragma once

#include <QStringList>

class BoardModel;
class QThreadPool;

/// A drop of files on slot Index, as from the file manager, on the board alone: the
/// files go to consecutive slots, at most eight (only the dragged slot's own file when
/// a slot drag is under way). Pictures are decoded side by side on `pool` and placed
/// in order; a file that fails is skipped with its message and the next one placed.
/// The main window's drop and headless printing both place files this way.
void placeDroppedFiles(BoardModel &board, int Index, const QStringList &files, QThreadPool &pool);
