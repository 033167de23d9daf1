/*
 * Sorts the files named at start into board pages and the rest, has the pages read first, then
 * drops the rest on slot 0 in a single call. Files that cannot be opened are named in one message
 * beforehand and left out. After the drop, unplacedFiles counts the slots again and asks the board
 * how each one fared, so it has to run before the board changes. Nothing is remembered between
 * calls: each check asks the file system anew.
 */
#include "app/launchfiles.h"

#include "board/mainwindow.h"
#include "pages/boardpages.h"
#include "platform/dialogs.h"
#include "platform/systemio.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace launch {

// Only the last suffix counts and the file is not opened: "a.b.HTML" is a page, "a.html.bak" is
// not.
bool isBoardPage(const QString &file)
{
    const QString suffix = QFileInfo(file).suffix();
    return suffix.compare(QLatin1String("html"), Qt::CaseInsensitive) == 0 ||
           suffix.compare(QLatin1String("htm"), Qt::CaseInsensitive) == 0;
}

namespace {

// missingFilesMessage compares reasons with this text to choose its heading, so fileProblem has to
// return this same constant.
const QString kNotFound = QStringLiteral("見つかりません");

} // namespace

// Links are followed, so a link to a readable regular file has no problem. Nothing is opened,
// since opening a FIFO could wait for a writer.
QString fileProblem(const QString &file)
{
    const QByteArray name = QFile::encodeName(file);
    struct stat info {};
    if (::stat(name.constData(), &info) != 0) {
        // Kept at once, because the lstat below may overwrite errno.
        const int error = errno;
        struct stat link {};
        // stat finds nothing but lstat finds a link: the link is there and its target is not.
        if (error == ENOENT && ::lstat(name.constData(), &link) == 0 && S_ISLNK(link.st_mode))
            return QStringLiteral("リンク先がありません");
        switch (error) {
        case ENOENT:
        case ENOTDIR: return kNotFound;
        case ELOOP: return QStringLiteral("リンクがループしています");
        case EACCES: return QStringLiteral("フォルダを開く権限がありません");
        default: return platform::systemError(error);
        }
    }
    if (S_ISDIR(info.st_mode))
        return QStringLiteral("フォルダです");
    if (S_ISFIFO(info.st_mode))
        return QStringLiteral("名前付きパイプ（FIFO）で、ファイルではありません");
    if (!S_ISREG(info.st_mode))
        return QStringLiteral("装置などの特殊なファイルで、ふつうのファイルではありません");
    // Permission on the file itself; EACCES above came from a folder on the way to it.
    if (::access(name.constData(), R_OK) != 0)
        return QStringLiteral("読む権限がありません");
    return {};
}

QStringList missingFiles(const QStringList &files)
{
    QStringList missing;
    for (const QString &file : files)
        if (!fileProblem(file).isEmpty())
            missing.append(file);
    return missing;
}

// Asks for each reason again. If all files are simply absent, the names alone are listed; if one
// is a folder, say, every line carries its reason.
QString missingFilesMessage(const QStringList &missing)
{
    QStringList lines;
    bool allNotFound = true;
    for (const QString &file : missing) {
        QString why = fileProblem(file);
        if (why.isEmpty())
            why = kNotFound; // gone again, or there only after the check
        allNotFound = allNotFound && why == kNotFound;
        lines << QStringLiteral("%1（%2）").arg(file, why);
    }
    if (allNotFound)
        return QStringLiteral("次のファイルが見つかりません。\n") + missing.join(QLatin1Char('\n'));
    return QStringLiteral("次のファイルを開けません。\n") + lines.join(QLatin1Char('\n'));
}

// Expects the list that openFiles got, with no missing files in it, as those would shift the
// count. A slot is filled when its path is its temporary copy, or the file itself where no copy is
// needed.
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
        // For a.jpg, p.html, b.jpg the slots are 0, none and 1. The number is used up before the
        // picture test, so a movie takes one too.
        const int n = slot++;
        if (n >= BoardModel::kSlotCount) {
            unplaced(file, QStringLiteral("ボードに置けるのは%1枚までです。").arg(BoardModel::kSlotCount));
            continue;
        }
        if (!isShownPicture(SlotPlacement::pictureKind(file)))
            continue; // shown as a message in its slot, or refused before placing
        // The reason the placement itself gave: the file is not decoded again to find one.
        if (const QString why = board.placement().placementFailure(n); !why.isEmpty())
            unplaced(file, why);
        else if (const QString &path = board.slotFilePaths().at(size_t(n));
                 path != board.tempCopyPath(n) &&
                 !(path == file && board.placement().placesWithoutCopy(file)))
            unplaced(file, QStringLiteral("画像を置けませんでした。"));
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

    // Without a reader one message covers all pages, and the other files are still dropped.
    if (!pages.isEmpty()) {
        if (!target.pageReader) {
            target.dialogs.message(QStringLiteral("ボードのページを読むことができません。"));
        } else {
            for (const QString &page : pages)
                target.pageReader->readPage(page);
        }
    }
    // dropFiles must hold a function whenever a file other than a page is left.
    if (!dropped.isEmpty())
        target.dropFiles(0, dropped);
}

// The lambda may hold the window by reference because it is called only before this function
// returns.
void openFiles(MainWindow &window, BoardPages *pageReader, const QStringList &files)
{
    openFiles({window.services().dialogs, pageReader,
               [&window](int slot, const QStringList &dropped) { window.dropFiles(slot, dropped); }},
              files);
}

} // namespace launch
