#pragma once

#include <QString>

class BoardModel;

namespace movie {

/// The ruled-line picture shipped with the program.
inline const QString kRuledLineFile = QStringLiteral("keisen1.gif");

/// Where the ruled-line picture is (beside the program, else in its data folder).
QString ruledLinePath();

/// Puts the ruled lines from `path` into the slot: picture, path, no border; the view
/// keeps its size and the text box stays. A file that cannot be read gives a message
/// naming it and changes nothing. Returns whether the slot got the lines.
bool showRuledLines(BoardModel &board, int slot, const QString &path = ruledLinePath());

/// Where the ruled lines go on the board: under rows 2 and 4 (slots 2, 3, 6, 7) or
/// beside column 2 (slots 1, 3, 5, 7).
enum class RuledLines { Rows, Column };

/// Asks (OK / Cancel, title "確認"), then puts the lines into the slots of `where`.
void drawRuledLines(BoardModel &board, RuledLines where, const QString &path = ruledLinePath());

} // namespace movie
