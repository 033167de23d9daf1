#pragma once

#include <QString>

class BoardModel;
class QClipboard;
class QMimeData;

namespace movie {

/// The paste file of a slot: "VizIro3Image_0" + slot + ".bmp" in the temporary folder.
QString pasteFileName(const BoardModel &board, int slot);

/// "はりつけ": the clipboard's text, or else its picture, goes into the active slot, and
/// the next slot becomes active. A clipboard with neither changes nothing and says so.
void pasteIntoActiveSlot(BoardModel &board, const QMimeData *clipboard);
/// The same with what the clipboard holds now.
void pasteClipboard(BoardModel &board, QClipboard &clipboard);

} // namespace movie
