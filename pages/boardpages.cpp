#include "boardpages.h"

#include "platform/busycursor.h"
#include "conversionrun.h"
#include "jpegcopy.h"

#include "board/boardmodel.h"
#include "board/filedrops.h"
#include "board/filepaths.h"
#include "platform/dialogs.h"
#include "imaging/picturefile.h"
#include "imaging/preparedpicture.h"
#include "platform/regularfile.h"
#include "platform/textfile.h"
#include "platform/writtenfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWidget>

namespace {

const QString kRefused = QStringLiteral("このファイルは「ヴェルダロ」で、開くことができません。");

using platform::withReason;

} // namespace

BoardPages::BoardPages(BoardModel &board, platform::UserDialogs &dialogs, QWidget *window)
    : QObject(window), m_window(window), m_board(board), m_dialogs(dialogs)
{
    connect(&board, &BoardModel::textChanged, this, &BoardPages::saveChangedText);
}

// --- board pages ---------------------------------------------------------------------

bool BoardPages::writePage(const QString &path, const QString &extension, QString *error)
{
    std::array<boardpage::Cell, 8> cells;
    for (int n = 0; n < BoardModel::kSlotCount; ++n) {
        const bool picture = !m_board.slotFilePaths()[size_t(n)].isEmpty();
        cells[size_t(n)] = {picture, picture ? QString() : m_board.slot(n).text};
    }
    return platform::textfile::writeLines(path, boardpage::pageLines(cells, m_pageTitle, extension), error);
}

void BoardPages::openPage()
{
    const QString path = m_dialogs.openFileName(QStringLiteral("開く"), m_lastOpenFolder,
                                                QStringLiteral("HTMLファイル (*.html)"));
    if (path.isEmpty())
        return;
    m_lastOpenFolder = QFileInfo(path).absolutePath();
    readPage(path);
}

void BoardPages::readPage(const QString &path)
{
    QString why;
    std::optional<boardpage::Lines> page;
    if (const std::optional<QByteArray> bytes =
            platform::regularfile::read(path, boardpage::kMaxPageBytes, &why)) {
        page = boardpage::splitEncodedLines(*bytes, platform::cp932::decode);
        if (!page)
            why = QStringLiteral("「%1」は行が多すぎて読めません（%2 行まで）。")
                      .arg(path)
                      .arg(boardpage::kMaxPageLines);
    }
    if (!page) {
        m_dialogs.message(withReason(QStringLiteral("ページを開けません：%1").arg(path), why));
        return;
    }
    m_page = std::move(*page);
    m_pageFolder = filepaths::folderPart(path);

    if (findPageLine(boardpage::kMarker).line == 0) {
        m_dialogs.message(kRefused);
        return;
    }
    // Every picture of the page is read at once on the drop's decoders, its copy written
    // beside the slot's temporary copy; the slots then take their texts and pictures in
    // order, while the window keeps painting and user input waits.
    const platform::BusyCursor busy;
    std::array<std::vector<QFuture<imaging::PreparedPicture>>, BoardModel::kSlotCount> prepared;
    for (int n = 0; n < BoardModel::kSlotCount; ++n)
        for (const QString &picture : cellPictureFiles(n))
            prepared[size_t(n)].push_back(
                startPreparing(m_board.pictures().decoders(), picture, m_board.tempFolder()));
    for (int n = 0; n < BoardModel::kSlotCount; ++n)
        restoreSlot(n, prepared[size_t(n)]);
}

boardpage::Found BoardPages::findPageLine(const QString &text) const
{
    return boardpage::findLine(m_page.lines, text);
}

QString BoardPages::cellContent(int slot) const
{
    return boardpage::cellContent(m_page, slot);
}

QStringList BoardPages::cellPictureFiles(int slot) const
{
    const QString content = cellContent(slot);
    if (!content.contains(QLatin1String("<IMG")))
        return {};
    // Only the slot number and these two words decide the file; the second load stands.
    const QString base = m_pageFolder + QDir::separator() + QString::number(slot);
    QStringList files;
    if (content.contains(QLatin1String("jpg")))
        files << base + kPictureJpg;
    if (content.contains(QLatin1String("bmp")))
        files << base + kPictureBmp;
    return files;
}

void BoardPages::restoreSlot(int slot, const std::vector<QFuture<imaging::PreparedPicture>> &prepared)
{
    const QString content = cellContent(slot);
    if (content.isEmpty())
        return;
    if (!content.contains(QLatin1String("<IMG"))) {
        m_board.makeTextSlot(slot);
        m_board.setSlotText(slot, boardpage::fromPageText(content));
        return;
    }
    const QStringList files = cellPictureFiles(slot);
    for (qsizetype i = 0; i < files.size(); ++i)
        loadSlotFromFile(slot, files.at(i), waitForPrepared(prepared.at(size_t(i))));
}

bool BoardPages::loadSlotFromFile(int slot, const QString &file, imaging::PreparedPicture picture)
{
    // The picture was read as a drop reads it, its copy written beside the slot's
    // temporary copy, before anything changes: a missing or damaged file leaves the
    // slot, its temporary copy and the frame as they were.
    if (!picture.ok()) {
        imaging::discardCopy(picture);
        m_dialogs.message(
            withReason(QStringLiteral("画像ファイルを読めません：%1").arg(file), picture.error));
        return false;
    }
    const QString copy = m_board.tempCopyPath(slot);
    if (QString error; !commitPrepared(picture, copy, &error)) {
        m_dialogs.message(withReason(QStringLiteral("一時ファイルを書けません：%1").arg(copy), error));
        return false;
    }
    // The slot shows its new copy, fitted from the pixels just decoded.
    m_board.setActiveSlot(slot);
    m_board.setSlotFilePath(slot, copy);
    m_board.pictures().showCopy(slot, picture, copy);
    // Let the slot just filled show before the next one.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    return true;
}

void BoardPages::setPageTitle(const QString &name, const QString &title)
{
    m_pageTitle = boardpage::composeTitle(name, title);
}

// --- web export --------------------------------------------------------------------------

QString BoardPages::previewPath() const
{
    return m_board.tempFolder() + QDir::separator() + QStringLiteral("Print8.html");
}

bool BoardPages::writePreview()
{
    QString error;
    if (writePage(previewPath(), kPictureBmp, &error))
        return true;
    m_dialogs.message(withReason(QStringLiteral("HTMLファイルを書けません：%1").arg(previewPath()), error));
    return false;
}

bool BoardPages::writeExportPage(const QString &pagePath)
{
    QString error;
    if (writePage(pagePath, kPictureJpg, &error))
        return true;
    m_dialogs.message(withReason(QStringLiteral("HTMLファイルを書けません：%1").arg(pagePath), error));
    return false;
}

bool BoardPages::exportIntoNewFolder(const QString &folder)
{
    m_pageFolder = folder + QDir::separator();
    const QString pageName = filepaths::namePart(folder) + QStringLiteral(".html");
    // The page goes into the folder: a folder that cannot be made is why it cannot be written.
    if (QString reason; !platform::makeFolder(folder, &reason)) {
        m_dialogs.message(
            withReason(QStringLiteral("HTMLファイルを書けません：%1").arg(m_pageFolder + pageName),
                       withReason(QStringLiteral("フォルダを作れません：%1").arg(folder), reason)));
        return false;
    }
    if (!writeExportPage(m_pageFolder + pageName))
        return false;
    convertSlots(folder);
    return true;
}

bool BoardPages::exportOverPage(const QString &page)
{
    m_pageFolder = filepaths::folderPart(page);
    if (!writeExportPage(page))
        return false;
    convertSlots(m_pageFolder);
    return true;
}

void BoardPages::convertSlots(const QString &folder)
{
    QList<ConversionJob> jobs;
    for (int n = 0; n < BoardModel::kSlotCount; ++n)
        if (const QString &source = m_board.slotFilePaths()[size_t(n)]; !source.isEmpty())
            jobs.append({n, source, folder + QDir::separator() + QString::number(n) + kPictureJpg});
    const QList<ConversionResult> results = runConversions(jobs, m_window);
    for (qsizetype i = 0; i < results.size(); ++i) {
        const ConversionResult &result = results.at(i);
        const QString text = jpegcopy::message(result.code);
        if (text.isEmpty())
            continue;
        // The program's message first, then the file it is about and the reason.
        const ConversionJob &job = jobs.at(i);
        const QString file = result.code == jpegcopy::WriteError ? job.target : job.source;
        m_dialogs.message(withReason(text + QLatin1Char('\n') + file, result.error));
    }
}

// --- memo files --------------------------------------------------------------------------

QString BoardPages::memoPath(int slot) const
{
    return m_board.tempFolder() + QDir::separator() + QString::number(slot) + QStringLiteral(".txt");
}

bool BoardPages::saveMemo(int slot)
{
    if (slot < 0 || slot >= BoardModel::kSlotCount)
        return false;
    QString error;
    const bool ok = platform::textfile::writeLines(memoPath(slot),
                                                   {boardpage::toPageText(m_board.slot(slot).text)}, &error);
    // Typing stores on every change: a failing store is reported once, not per keystroke.
    bool &failed = m_memoFailed[size_t(slot)];
    if (!ok && !failed)
        m_dialogs.message(withReason(QStringLiteral("文を保存できません：%1").arg(memoPath(slot)), error));
    failed = !ok;
    return ok;
}

void BoardPages::loadMemo(int slot)
{
    QString why;
    const auto lines = platform::textfile::readLines(memoPath(slot), &why, platform::textfile::kMaxMemoBytes);
    if (!lines) {
        // A missing memo leaves the box as it is; one that cannot be read says why.
        if (QFileInfo::exists(memoPath(slot)))
            m_dialogs.message(withReason(QStringLiteral("文を読めません：%1").arg(memoPath(slot)), why));
        return;
    }
    m_board.setSlotText(slot, boardpage::fromPageText(lines->join(QString())));
}

void BoardPages::saveActiveMemo()
{
    const int active = m_board.activeSlot();
    if (m_board.slot(active).textShown)
        saveMemo(active);
}

void BoardPages::restoreActiveMemo()
{
    const int active = m_board.activeSlot();
    m_board.makeTextSlot(active);
    loadMemo(active);
}

void BoardPages::saveChangedText(int slot)
{
    if (!m_board.slot(slot).text.isEmpty())
        saveMemo(slot);
}
