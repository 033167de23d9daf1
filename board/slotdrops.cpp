#include "board/mainwindow.h"

#include "board/filedrops.h"
#include "board/slotwidgets.h"
#include "imaging/picturefile.h"

#include <QApplication>
#include <QDrag>
#include <QFileInfo>
#include <QMimeData>
#include <QPointer>

// Drops on the slots and drags of a slot's picture.

namespace {

QStringList localFiles(const QMimeData &data, platform::LocalFileNames &names)
{
    QStringList files;
    for (const QUrl &url : data.urls())
        if (url.isLocalFile())
            files << names.localFile(url);
    return files;
}

} // namespace

void MainWindow::dropText(int slot, const QString &text)
{
    m_board.makeTextSlot(slot);
    m_board.setSlotText(slot, fromEditorText(text));
}

void MainWindow::dropFiles(int slot, const QStringList &files)
{
    placeDroppedFiles(m_board, slot, files, m_board.pictures().decoders(), m_services.dialogs);
    setDragSource(m_pictureViews.at(size_t(slot)), false);
    setDragSource(m_textBoxes.at(size_t(slot)), false);
}

MainWindow::ArrivedDrop MainWindow::readDrop(int slot, const QMimeData &data)
{
    ArrivedDrop drop;
    drop.slot = slot;
    if (const QString dragged = m_board.dragSourcePath(); !dragged.isEmpty()) {
        // A slot's picture dropped on a slot: its own file, whatever else the drag carries.
        drop.files = QStringList{dragged};
        m_board.setDragSourcePath(QString());
        return drop;
    }
    // A file manager offers its file list as text too: a list of local files is files.
    drop.files = localFiles(data, m_fileNames);
    if (drop.files.isEmpty() && data.hasText()) {
        drop.isText = true;
        drop.text = data.text();
    }
    return drop;
}

void MainWindow::placeDrop(const ArrivedDrop &drop)
{
    if (drop.isText)
        dropText(drop.slot, drop.text);
    else
        dropFiles(drop.slot, drop.files);
}

void MainWindow::dropOnSlot(int slot, const QMimeData &data)
{
    placeDrop(readDrop(slot, data));
}

void MainWindow::acceptDrop(int slot, const QMimeData &data)
{
    m_waitingDrops.push_back(readDrop(slot, data));
    if (m_waitingDrops.size() == 1 && !m_placingDrops)
        QMetaObject::invokeMethod(this, &MainWindow::placeWaitingDrops, Qt::QueuedConnection);
}

void MainWindow::placeWaitingDrops()
{
    // Placing a drop lets the window paint and takes in further drops, which join the
    // queue here rather than being placed in the middle of this one.
    if (m_placingDrops)
        return;
    m_placingDrops = true;
    while (!m_waitingDrops.empty()) {
        const ArrivedDrop drop = std::move(m_waitingDrops.front());
        m_waitingDrops.pop_front();
        placeDrop(drop);
    }
    m_placingDrops = false;
}

std::unique_ptr<QMimeData> MainWindow::slotDragData(int slot) const
{
    auto data = std::make_unique<QMimeData>();
    const QString path = m_board.slotFilePaths().at(size_t(slot));
    if (QFileInfo(path).isFile()) {
        data->setUrls({QUrl::fromLocalFile(path)});
        data->setImageData(imaging::loadPicture(path).image);
    }
    return data;
}

void MainWindow::startSlotDrag(int slot)
{
    if (!m_board.slot(slot).hasPicture())
        return;
    m_board.setDragSourcePath(m_board.slotFilePaths().at(size_t(slot)));
    QPointer<QDrag> drag = new QDrag(m_pictureViews.at(size_t(slot)));
    drag->setMimeData(slotDragData(slot).release());
    drag->setPixmap(QPixmap::fromImage(m_board.slot(slot).picture).scaled(64, 64, Qt::KeepAspectRatio));
    drag->exec(Qt::CopyAction);
    // Wherever the drag ended, the remembered picture must not stand in for the files
    // of a later drop from the file manager.
    m_board.setDragSourcePath(QString());
    if (drag)
        drag->deleteLater();
}
