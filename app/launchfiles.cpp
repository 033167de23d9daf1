#include "app/launchfiles.h"

#include "board/vezorarform.h"
#include "pages/createhtml.h"
#include "platform/dialogs.h"
#include "platform/picturefile.h"

#include <QFileInfo>

namespace launch {

bool isBoardPage(const QString &file)
{
    const QString suffix = QFileInfo(file).suffix();
    return suffix.compare(QLatin1String("html"), Qt::CaseInsensitive) == 0 ||
           suffix.compare(QLatin1String("htm"), Qt::CaseInsensitive) == 0;
}

QStringList missingFiles(const QStringList &files)
{
    QStringList missing;
    for (const QString &file : files)
        if (!QFileInfo(file).isFile())
            missing.append(file);
    return missing;
}

QString missingFilesMessage(const QStringList &missing)
{
    return QStringLiteral("次のファイルが見つかりません。\n") + missing.join(QLatin1Char('\n'));
}

QStringList unplacedFiles(const BoardModel &board, const QStringList &files)
{
    QStringList lines;
    const auto unplaced = [&lines](const QString &file, const QString &why) {
        lines << QStringLiteral("「%1」を置けません：%2").arg(file, why);
    };
    // The files that are not pages go to consecutive slots from slot 0.
    int slot = 0;
    for (const QString &file : files) {
        if (isBoardPage(file))
            continue;
        const int n = slot++;
        if (n >= BoardModel::kSlotCount) {
            unplaced(file, QStringLiteral("ボードに置けるのは%1枚までです。").arg(BoardModel::kSlotCount));
            continue;
        }
        QString lowered = file;
        if (!isShownPicture(BoardModel::CheckPicture(lowered)))
            continue; // shown as a message in its slot, or refused before placing
        // The reason the placing itself found: the file is not read again to word it.
        if (const QString why = board.placeFailure(n); !why.isEmpty())
            unplaced(file, why);
        else if (board.slotFilePaths().at(size_t(n)) != board.GetSaveFileName(n))
            unplaced(file, QStringLiteral("一時コピーを書けません（%1）。").arg(board.tempFolder()));
    }
    return lines;
}

void openFiles(const FileTarget &target, const QStringList &files)
{
    const QStringList missing = missingFiles(files);
    if (!missing.isEmpty())
        target.dialogs.message(missingFilesMessage(missing));
    QStringList pages;
    QStringList dropped;
    for (const QString &file : files)
        if (!missing.contains(file))
            (isBoardPage(file) ? pages : dropped).append(file);

    if (!pages.isEmpty()) {
        if (!target.pageReader) {
            target.dialogs.message(QStringLiteral("ボードのページを読むことができません。"));
        } else {
            for (const QString &page : pages)
                target.pageReader->ReadBoardPage(page);
        }
    }
    if (!dropped.isEmpty())
        target.dropFiles(0, dropped);
}

void openFiles(VezOrarForm &form, const QStringList &files)
{
    openFiles({form.services().dialogs, form.findChild<createHTML *>(QStringLiteral("createHTML")),
               [&form](int Index, const QStringList &dropped) { form.dropFiles(Index, dropped); }},
              files);
}

} // namespace launch
