/*
 * Places one ruled-line picture on the board, in a single slot or, after a confirmation, in four
 * slots at once. Both ways load the picture before touching the board and then go through
 * putLines, so a slot ends up in the same state whichever way it was filled.
 */
#include "ruledlines.h"

#include "board/boardmodel.h"
#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "imaging/picturefile.h"

#include <QDir>

#include <array>

namespace movie {

namespace {

const QString kConfirmTitle = QStringLiteral("確認");
const QString kConfirmRows = QStringLiteral("２行目，４行目にけい線をひきます。いいですか。");
const QString kConfirmColumn = QStringLiteral("２列目にけい線をひきます。いいですか。");

QString unreadable(const QString &path)
{
    return QStringLiteral("けい線の画像ファイルを読み込めません。\n") + QDir::toNativeSeparators(path);
}

void putLines(BoardModel &board, int slot, const QImage &lines, const QString &path)
{
    board.pictures().showInSlotView(slot, lines);
    // A slot with a file path counts as a picture slot: BoardPages writes it to the page as an
    // image and includes it in the export.
    board.setSlotFilePath(slot, path);
    board.pictures().setSlotBorder(slot, false);
}

} // namespace

QString ruledLinePath()
{
    return platform::dataFile(kRuledLineFile);
}

bool showRuledLines(BoardModel &board, int slot, const QString &path)
{
    const imaging::PictureLoad load = imaging::loadPicture(path);
    if (!load.ok()) {
        board.dialogs().message(unreadable(path));
        return false;
    }
    putLines(board, slot, load.image, path);
    return true;
}

void drawRuledLines(BoardModel &board, RuledLines where, const QString &path)
{
    const bool rows = where == RuledLines::Rows;
    // Any answer but OK ends here, before the file is read.
    if (board.dialogs().ask(rows ? kConfirmRows : kConfirmColumn, kConfirmTitle,
                            platform::Buttons::OkCancel) != platform::Answer::Ok)
        return;
    // The file is read once: when it cannot be, one message says so and no slot changes.
    const imaging::PictureLoad load = imaging::loadPicture(path);
    if (!load.ok()) {
        board.dialogs().message(unreadable(path));
        return;
    }
    // Slots count from 0, two to a row, so row 2 holds 2 and 3, row 4 holds 6 and 7, and the
    // second column holds the odd numbers.
    constexpr std::array<int, 4> rowSlots{2, 3, 6, 7};
    constexpr std::array<int, 4> columnSlots{1, 3, 5, 7};
    for (const int n : rows ? rowSlots : columnSlots)
        putLines(board, n, load.image, path);
}

} // namespace movie
