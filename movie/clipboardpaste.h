#pragma once

#include <QString>

class BoardModel;
class QClipboard;
class QMimeData;

namespace movie {

/// The paste file of slot n: "VizIro3Image_0" + n + ".bmp" in the temporary folder.
QString pasteFileName(const BoardModel &board, int n);

/// "はりつけ" (`Command9`): the clipboard's text, or else its picture, goes into the
/// active slot, and the next slot becomes active. A clipboard with neither changes
/// nothing and says so.
void PasteIntoActiveSlot(BoardModel &board, const QMimeData *clipboard);
void Command9_Click(BoardModel &board, QClipboard &clipboard);

} // namespace movie
