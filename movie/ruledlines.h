#pragma once

#include <QString>

class BoardModel;

namespace movie {

/// The ruled-line picture shipped with the program.
inline const QString kRuledLineFile = QStringLiteral("keisen1.gif");

/// Where the ruled-line picture is (beside the program, else in its data folder).
QString ruledLinePath();

/// Puts the ruled lines from `path` into slot i: picture, path, no border; the view
/// keeps its size and the text box stays. A file that cannot be read gives a message
/// naming it and changes nothing. Returns whether the slot got the lines.
bool ShowRuledLines(BoardModel &board, qint16 i, const QString &path = ruledLinePath());

/// Asks (OK / Cancel, title "確認"), then puts the lines into rows 2 and 4 (which = 0)
/// or into column 2 (any other value).
void ApplyRuledLines(BoardModel &board, qint16 which, const QString &path = ruledLinePath());

} // namespace movie
