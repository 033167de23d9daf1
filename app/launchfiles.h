#pragma once

#include <QStringList>

#include <functional>

class BoardModel;
class BoardPages;
class MainWindow;
namespace platform {
class UserDialogs;
}

namespace launch {

/// What `openFiles` puts the files on: the message boxes, the board page reader (none:
/// pages are refused with a message) and the drop of files on a slot.
struct FileTarget {
    platform::UserDialogs &dialogs;
    BoardPages *pageReader = nullptr;
    std::function<void(int slot, const QStringList &files)> dropFiles;
};

/// The files that a file manager's "open with" (or a shell) passed on the command line,
/// put onto the board. Board pages (*.html, *.htm) are read as "開く" reads them; the
/// other files are dropped on slot 0 (consecutive slots, at most eight; a movie opens
/// the player window). Files that do not exist are named in one message and left out,
/// so the others still fill consecutive slots.
void openFiles(const FileTarget &target, const QStringList &files);
/// The same on the main window: its message boxes, the page reader that the pages
/// subsystem attached to it (none: pages are refused) and its drop.
void openFiles(MainWindow &window, BoardPages *pageReader, const QStringList &files);

/// Whether the file is taken for a board page (by its name, as "開く" offers them).
bool isBoardPage(const QString &file);

/// Why the file cannot be opened as a picture file: not there, a dangling link, a link
/// loop, a folder, a FIFO or device, not readable; empty for a readable regular file.
QString fileProblem(const QString &file);

/// The files of `files` that cannot be opened (`fileProblem`).
QStringList missingFiles(const QStringList &files);

/// The message that names those files, each with its own reason.
QString missingFilesMessage(const QStringList &missing);

/// After openFiles: one line for each picture file of `files` that the board did not
/// take, naming the file and why ("「<file>」を置けません：<why>"). Board pages are left
/// out: their reader names the page and the reason itself.
QStringList unplacedFiles(const BoardModel &board, const QStringList &files);

} // namespace launch
