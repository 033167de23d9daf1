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

void MainWindow::dropOnSlot(int slot, const QMimeData &data)
{
    // A file manager offers its file list as text too: a list of local files is files.
    const QStringList files = localFiles(data, m_fileNames);
    if (files.isEmpty() && data.hasText() && m_board.dragSourcePath().isEmpty())
        dropText(slot, data.text());
    else
        dropFiles(slot, files);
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
