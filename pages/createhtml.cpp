#include "createhtml.h"

#include "platform/busycursor.h"
#include "conversionrun.h"
#include "managefile.h"
#include "savejpg.h"

#include "board/boardmodel.h"
#include "board/filedrops.h"
#include "board/startmain.h"
#include "platform/dialogs.h"
#include "platform/picturefile.h"
#include "platform/preparedpicture.h"
#include "platform/regularfile.h"
#include "platform/textfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>

namespace {

const QString kRefused = QStringLiteral("このファイルは「ヴェルダロ」で、開くことができません。");

using platform::withReason;

} // namespace

createHTML::createHTML(BoardModel &board, platform::UserDialogs &dialogs, QWidget &window)
    : QObject(&window), m_form(window), m_board(board), m_dialogs(dialogs),
      m_lines(window.findChild<QListWidget *>(QStringLiteral("ListReadWeb")))
{
    setObjectName(QStringLiteral("createHTML"));
    if (!m_lines) { // the main window has it; a stand-in gets a hidden one of its own
        m_lines = new QListWidget(&window);
        m_lines->setObjectName(QStringLiteral("ListReadWeb"));
        m_lines->hide();
    }
}

// --- board pages ---------------------------------------------------------------------

bool createHTML::WriteBoardPage(const QString &path, const QString &extension, QString *error)
{
    std::array<boardpage::Cell, 8> cells;
    for (int n = 0; n < BoardModel::kSlotCount; ++n) {
        const bool picture = !m_board.slotFilePaths()[size_t(n)].isEmpty();
        cells[size_t(n)] = {picture, picture ? QString() : m_board.slot(n).text};
    }
    return platform::textfile::writeLines(path, boardpage::pageLines(cells, m_pageTitle, extension), error);
}

void createHTML::mn_ReadHTML()
{
    const QString path = m_dialogs.openFileName(QStringLiteral("開く"), m_lastOpenFolder,
                                                QStringLiteral("HTMLファイル (*.html)"));
    if (path.isEmpty())
        return;
    m_lastOpenFolder = QFileInfo(path).absolutePath();
    ReadBoardPage(path);
}

void createHTML::ReadBoardPage(const QString &path)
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

    m_lines->clear();
    m_lines->addItems(m_page.lines);
    m_pageFolder = StartMain::GetFolderPart(path);

    if (FindPageLine(boardpage::kMarker).line == 0) {
        m_dialogs.message(kRefused);
        return;
    }
    // Every picture of the page is read at once on the drop's decoders, its copy written
    // beside the slot's temporary copy; the slots then take their texts and pictures in
    // order, while the window keeps painting and user input waits.
    const platform::BusyCursor busy;
    std::array<std::vector<QFuture<platform::PreparedPicture>>, BoardModel::kSlotCount> prepared;
    for (int n = 0; n < BoardModel::kSlotCount; ++n)
        for (const QString &picture : cellPictureFiles(n))
            prepared[size_t(n)].push_back(startPreparing(m_board.decoders(), picture, m_board.tempFolder()));
    for (int n = 0; n < BoardModel::kSlotCount; ++n)
        restoreSlot(n, prepared[size_t(n)]);
}

boardpage::Found createHTML::FindPageLine(const QString &text) const
{
    return boardpage::findLine(m_page.lines, text);
}

QString createHTML::GetCellContent(int N) const
{
    return boardpage::cellContent(m_page, N);
}

QStringList createHTML::cellPictureFiles(int N) const
{
    const QString content = GetCellContent(N);
    if (!content.contains(QLatin1String("<IMG")))
        return {};
    // Only the slot number and these two words decide the file; the second load stands.
    const QString base = m_pageFolder + QDir::separator() + QString::number(N);
    QStringList files;
    if (content.contains(QLatin1String("jpg")))
        files << base + kPictureJpg;
    if (content.contains(QLatin1String("bmp")))
        files << base + kPictureBmp;
    return files;
}

void createHTML::restoreSlot(int N, const std::vector<QFuture<platform::PreparedPicture>> &prepared)
{
    const QString content = GetCellContent(N);
    if (content.isEmpty())
        return;
    if (!content.contains(QLatin1String("<IMG"))) {
        m_board.makeTextSlot(N);
        m_board.setSlotText(N, boardpage::fromPageText(content));
        return;
    }
    const QStringList files = cellPictureFiles(N);
    for (qsizetype i = 0; i < files.size(); ++i)
        loadSlotFromFile(N, files.at(i), waitForPrepared(prepared.at(size_t(i))));
}

bool createHTML::loadSlotFromFile(int N, const QString &file, platform::PreparedPicture picture)
{
    // The picture was read as a drop reads it, its copy written beside the slot's
    // temporary copy, before anything changes: a missing or damaged file leaves the
    // slot, its temporary copy and the frame as they were.
    if (!picture.ok()) {
        platform::discardCopy(picture);
        m_dialogs.message(
            withReason(QStringLiteral("画像ファイルを読めません：%1").arg(file), picture.error));
        return false;
    }
    const QString copy = m_board.GetSaveFileName(N);
    if (QString error; !commitPrepared(picture, copy, &error)) {
        m_dialogs.message(withReason(QStringLiteral("一時ファイルを書けません：%1").arg(copy), error));
        return false;
    }
    // The slot shows its new copy, fitted from the pixels just decoded.
    m_board.setActiveSlot(N);
    m_board.setSlotFilePath(N, copy);
    m_board.showCopy(N, picture, copy);
    // Let the slot just filled show before the next one.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    return true;
}

void createHTML::SetPageTitle(const QString &name, const QString &title)
{
    m_pageTitle = boardpage::composeTitle(name, title);
}

// --- web export --------------------------------------------------------------------------

QString createHTML::previewPath() const
{
    return m_board.tempFolder() + QDir::separator() + QStringLiteral("Print8.html");
}

bool createHTML::writePreview()
{
    QString error;
    if (WriteBoardPage(previewPath(), kPictureBmp, &error))
        return true;
    m_dialogs.message(withReason(QStringLiteral("HTMLファイルを書けません：%1").arg(previewPath()), error));
    return false;
}

bool createHTML::writeExportPage(const QString &pagePath)
{
    QString error;
    if (WriteBoardPage(pagePath, kPictureJpg, &error))
        return true;
    m_dialogs.message(withReason(QStringLiteral("HTMLファイルを書けません：%1").arg(pagePath), error));
    return false;
}

bool createHTML::ExportToNewFolder(const QString &p)
{
    m_pageFolder = p + QDir::separator();
    const QString pageName = StartMain::GetNamePart(p) + QStringLiteral(".html");
    // The page goes into the folder: a folder that cannot be made is why it cannot be written.
    if (QString reason; !ManageFile::MakeFolder(p, &reason)) {
        m_dialogs.message(
            withReason(QStringLiteral("HTMLファイルを書けません：%1").arg(m_pageFolder + pageName),
                       withReason(QStringLiteral("フォルダを作れません：%1").arg(p), reason)));
        return false;
    }
    if (!writeExportPage(m_pageFolder + pageName))
        return false;
    convertSlots(p);
    return true;
}

bool createHTML::ExportOverwrite(const QString &p)
{
    m_pageFolder = StartMain::GetFolderPart(p);
    if (!writeExportPage(p))
        return false;
    convertSlots(m_pageFolder);
    return true;
}

void createHTML::convertSlots(const QString &folder)
{
    QList<ConversionJob> jobs;
    for (int n = 0; n < BoardModel::kSlotCount; ++n)
        if (const QString &source = m_board.slotFilePaths()[size_t(n)]; !source.isEmpty())
            jobs.append({n, source, folder + QDir::separator() + QString::number(n) + kPictureJpg});
    const QList<ConversionResult> results = runConversions(jobs, &m_form);
    for (qsizetype i = 0; i < results.size(); ++i) {
        const ConversionResult &result = results.at(i);
        const QString text = SaveJPG::codeMessage(result.code);
        if (text.isEmpty())
            continue;
        // The program's message first, then the file it is about and the reason.
        const ConversionJob &job = jobs.at(i);
        const QString file = result.code == SaveJPG::WriteError ? job.target : job.source;
        m_dialogs.message(withReason(text + QLatin1Char('\n') + file, result.error));
    }
}

// --- memo files --------------------------------------------------------------------------

QString createHTML::memoPath(int N) const
{
    return m_board.tempFolder() + QDir::separator() + QString::number(N) + QStringLiteral(".txt");
}

bool createHTML::SaveSlotText(int N)
{
    if (N < 0 || N >= BoardModel::kSlotCount)
        return false;
    QString error;
    const bool ok =
        platform::textfile::writeLines(memoPath(N), {boardpage::toPageText(m_board.slot(N).text)}, &error);
    // Typing stores on every change: a failing store is reported once, not per keystroke.
    bool &failed = m_memoFailed[size_t(N)];
    if (!ok && !failed)
        m_dialogs.message(withReason(QStringLiteral("文を保存できません：%1").arg(memoPath(N)), error));
    failed = !ok;
    return ok;
}

void createHTML::LoadSlotText(int N)
{
    QString why;
    const auto lines = platform::textfile::readLines(memoPath(N), &why, platform::textfile::kMaxMemoBytes);
    if (!lines) {
        // A missing memo leaves the box as it is; one that cannot be read says why.
        if (QFileInfo::exists(memoPath(N)))
            m_dialogs.message(withReason(QStringLiteral("文を読めません：%1").arg(memoPath(N)), why));
        return;
    }
    m_board.setSlotText(N, boardpage::fromPageText(lines->join(QString())));
}

void createHTML::pop_txtSave()
{
    const int a = m_board.ActiveImageCount();
    if (m_board.slot(a).textShown)
        SaveSlotText(a);
}

void createHTML::pop_txtRestore()
{
    const int a = m_board.ActiveImageCount();
    m_board.makeTextSlot(a);
    LoadSlotText(a);
}

void createHTML::Text1_Change(int Index)
{
    if (!m_board.slot(Index).text.isEmpty())
        SaveSlotText(Index);
}
