#include "clipboardpaste.h"

#include "board/boardmodel.h"
#include "imaging/colourprofile.h"
#include "platform/dialogs.h"
#include "imaging/picturefile.h"

#include <QClipboard>
#include <QDir>
#include <QImage>
#include <QMimeData>

namespace movie {

namespace {

const QString kNothingToPaste = QStringLiteral("クリップボードに、はりつけられる文字や画像がありません。");

QString pasteNotSaved(const QString &path)
{
    return QStringLiteral("はりつけた画像を一時ファイルに保存できませんでした。\n") +
           QDir::toNativeSeparators(path);
}

/// Text boxes hold CR LF line breaks.
QString windowsLineBreaks(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return text;
}

} // namespace

QString pasteFileName(const BoardModel &board, int slot)
{
    return board.tempFolder() + QDir::separator() + QStringLiteral("VizIro3Image_0") + QString::number(slot) +
           QStringLiteral(".bmp");
}

void pasteIntoActiveSlot(BoardModel &board, const QMimeData *clipboard)
{
    const int active = board.activeSlot();
    const bool hasText = clipboard && clipboard->hasText();
    QImage picture;
    if (!hasText && clipboard && clipboard->hasImage()) {
        picture = qvariant_cast<QImage>(clipboard->imageData());
        // A PNG's profile is read from its bytes where the clipboard offers them (Qt
        // drops profiles it cannot parse); otherwise the one Qt's reader attached.
        const QByteArray profile =
            clipboard->hasFormat(QStringLiteral("image/png"))
                ? imaging::colourprofile::pngProfile(clipboard->data(QStringLiteral("image/png")))
                : imaging::colourprofile::profileOf(picture);
        imaging::colourprofile::convertToSrgb(picture, profile);
    }
    if (!hasText && picture.isNull()) {
        board.dialogs().message(kNothingToPaste);
        return;
    }

    board.setTextShown(active, false);
    board.setTextEnabled(active, false);
    if (hasText) {
        board.makeTextSlot(active);
        board.setSlotText(active, windowsLineBreaks(clipboard->text()));
        board.moveActiveNext();
        return;
    }

    const QString path = pasteFileName(board, active);
    board.pictures().setSlotPicture(active, picture);
    if (imaging::saveBmp(picture, path)) {
        board.setSlotFilePath(active, path);
        showPlacement(board.dialogs(), board.placement().placeFile(path, active));
        board.pictures().saveActiveTempCopy();
    } else {
        // Without the paste file the slot's path would name a file that is not there:
        // keep the picture on show, fitted, and leave the path as it was.
        board.pictures().fitSlotPicture(active);
        board.pictures().saveActiveTempCopy();
        board.dialogs().message(pasteNotSaved(path));
    }
    board.moveActiveNext();
}

void pasteClipboard(BoardModel &board, QClipboard &clipboard)
{
    pasteIntoActiveSlot(board, clipboard.mimeData());
}

} // namespace movie
