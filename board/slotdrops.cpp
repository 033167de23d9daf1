#include "board/vezorarform.h"

#include "board/slotwidgets.h"
#include "platform/busycursor.h"
#include "platform/picturefile.h"
#include "platform/preparedpicture.h"

#include <QApplication>
#include <QDrag>
#include <QEventLoop>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMimeData>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <vector>

// Drops on the slots and drags of a slot's picture.

using boardgeometry::kSlotCount;

namespace {

// Waits for a background job while the window keeps painting (no user input meanwhile).
template <class T> T waitForResult(QFuture<T> future)
{
    if (!future.isFinished()) {
        QFutureWatcher<T> watcher;
        QEventLoop loop;
        QObject::connect(&watcher, &QFutureWatcher<T>::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(future);
        if (!future.isFinished())
            loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    return future.result();
}

QStringList localFiles(const QMimeData &data, platform::LocalFileNames &names)
{
    QStringList files;
    for (const QUrl &url : data.urls())
        if (url.isLocalFile())
            files << names.localFile(url);
    return files;
}

} // namespace

void VezOrarForm::dropText(int Index, const QString &text)
{
    m_board.makeTextSlot(Index);
    m_board.setSlotText(Index, fromEditorText(text));
}

void VezOrarForm::dropFiles(int Index, const QStringList &files)
{
    m_board.setTextShown(Index, false);
    m_board.setTextEnabled(Index, false);

    // From here on a failing file is skipped and the next one placed.
    const bool fromSlot = !m_board.dragSourcePath().isEmpty();
    const int count = std::min(fromSlot ? 1 : int(files.size()), kSlotCount);
    QStringList names;
    for (int i = 0; i < count; ++i)
        names << (fromSlot ? m_board.dragSourcePath() : files.at(i));

    platform::BusyCursor busy;
    const QString tempFolder = m_board.tempFolder();
    std::vector<QFuture<platform::PreparedPicture>> jobs(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        QString lowered = names.at(i);
        if (Index + i < kSlotCount && isShownPicture(BoardModel::CheckPicture(lowered)))
            jobs[size_t(i)] = QtConcurrent::run(&m_decodePool, [file = names.at(i), tempFolder] {
                return BoardModel::prepareForSlot(file, tempFolder);
            });
    }
    for (int i = 0; i < count; ++i) {
        QString name = names.at(i);
        if (jobs[size_t(i)].isValid()) {
            platform::PreparedPicture picture = waitForResult(jobs[size_t(i)]);
            m_board.AdjustImageFunction(name, Index, i + 1, &picture);
        } else {
            m_board.AdjustImageFunction(name, Index, i + 1);
        }
        m_board.setTextShown(Index, false);
        m_board.setTextEnabled(Index, false);
        m_board.setDragSourcePath(QString());
        // Let the slot just filled show before the next file.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    setDragSource(m_pictureViews.at(size_t(Index)), false);
    setDragSource(m_textBoxes.at(size_t(Index)), false);
}

void VezOrarForm::dropOnSlot(int Index, const QMimeData &data)
{
    // A file manager offers its file list as text too: a list of local files is files.
    const QStringList files = localFiles(data, m_fileNames);
    if (files.isEmpty() && data.hasText() && m_board.dragSourcePath().isEmpty())
        dropText(Index, data.text());
    else
        dropFiles(Index, files);
}

std::unique_ptr<QMimeData> VezOrarForm::slotDragData(int n) const
{
    auto data = std::make_unique<QMimeData>();
    const QString path = m_board.slotFilePaths().at(size_t(n));
    if (QFileInfo(path).isFile()) {
        data->setUrls({QUrl::fromLocalFile(path)});
        data->setImageData(platform::loadPicture(path).image);
    }
    return data;
}

void VezOrarForm::startSlotDrag(int n)
{
    if (!m_board.slot(n).hasPicture())
        return;
    m_board.setDragSourcePath(m_board.slotFilePaths().at(size_t(n)));
    QPointer<QDrag> drag = new QDrag(m_pictureViews.at(size_t(n)));
    drag->setMimeData(slotDragData(n).release());
    drag->setPixmap(QPixmap::fromImage(m_board.slot(n).picture).scaled(64, 64, Qt::KeepAspectRatio));
    drag->exec(Qt::CopyAction);
    // Wherever the drag ended, the remembered picture must not stand in for the files
    // of a later drop from the file manager.
    m_board.setDragSourcePath(QString());
    if (drag)
        drag->deleteLater();
}
