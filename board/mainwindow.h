#pragma once

#include "board/boardmodel.h"
#include "board/filedrops.h"
#include "platform/localfilenames.h"
#include "platform/platform.h"
#include "platform/tempfolderlock.h"

#include <QMainWindow>

#include <array>
#include <memory>
#include <stdexcept>
#include <string>

class QAbstractButton;
class QAction;
class QFrame;
class QLabel;
class QListWidget;
class QMenu;
class QMimeData;
class SlotPictureView;
class SlotTextBox;
class ActiveShape;

/// The main window: the board of eight slots, the button rows, the print buttons and the
/// menus. It owns the board model and draws it. Controls and menu items carry their
/// names ("Image1(3)", "Command4", "mn_WriteHTML", ...) as object names, so the other
/// subsystems connect to them through control() and tests find them the same way.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(platform::Services services, QWidget *parent = nullptr);
    ~MainWindow() override;

    BoardModel &board() { return m_board; }
    const BoardModel &board() const { return m_board; }
    platform::Services &services() { return m_services; }

    /// Draws the window's own title bar above the menu bar, the window frameless and as
    /// much higher: for a compositor that draws no title bars (platform::wantsOwnTitleBar).
    /// Call before the window is first shown.
    void drawOwnTitleBar();
    /// The title bar that drawOwnTitleBar added, else none.
    QWidget *ownTitleBar() const { return m_titleBar; }

    /// "プリンタ：" followed by the printer's name (the PDF entry when there is none).
    void setPrinterCaption(const QString &printerName);

    QMenu *slotMenu() const { return m_slotMenu; }
    SlotPictureView *pictureView(int n) const { return m_pictureViews.at(size_t(n)); }
    SlotTextBox *textBox(int n) const { return m_textBoxes.at(size_t(n)); }
    /// The control or menu item of type T named `name`. A name the window does not have
    /// (or has for another type) is a programming error that would leave a handler
    /// wired to nothing: it throws std::logic_error, naming the control.
    template <class T = QAction> T *control(const QString &name) const
    {
        if (T *found = findChild<T *>(name))
            return found;
        throw std::logic_error(missingControl(name, T::staticMetaObject.className()));
    }

    /// Arrow keys on release (key codes 37 to 40: left, up, right, down).
    void Form_KeyUp(int keyCode);
    /// Mouse button released over slot n's picture view or text box.
    void slotMouseUp(int n, Qt::MouseButton button, const QPoint &globalPos, QWidget *control);
    /// Whether a left-button release made the control a drag source.
    bool isDragSource(const QWidget *control) const;
    void setDragSource(QWidget *control, bool on);
    /// A drop of files on slot Index, as from the file manager: consecutive slots,
    /// at most eight files. Pictures are decoded in parallel and placed in order.
    void dropFiles(int Index, const QStringList &files);
    /// A drop of text on slot Index: the slot becomes a text slot.
    void dropText(int Index, const QString &text);
    /// What a drop of `data` on slot Index does (files first, then plain text).
    void dropOnSlot(int Index, const QMimeData &data);
    /// The data that dragging slot n's picture carries: its file and the picture.
    std::unique_ptr<QMimeData> slotDragData(int n) const;
    /// Starts dragging slot n's picture (blocks until the drag ends, wherever it ends).
    void startSlotDrag(int n);

    /// Pop-up menu hook, called before (true) and after (false) the menu shows.
    void ManageContextMenu(bool aCell, int aIndex);

Q_SIGNALS:
    /// The window is closing, after the slot paths are stored (the player closes).
    void closing();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static std::string missingControl(const QString &name, const char *type);
    void Form_Load();
    void createControls();
    void createMenus();
    void syncSlot(int n);
    void syncFrame();
    /// The slot whose picture view or text box (or its viewport) `control` is, or -1.
    int slotOf(const QObject *control) const;

    platform::Services m_services;
    BoardModel m_board;
    QWidget *m_client = nullptr;
    std::array<SlotPictureView *, BoardModel::kSlotCount> m_pictureViews{};
    std::array<SlotTextBox *, BoardModel::kSlotCount> m_textBoxes{};
    ActiveShape *m_activeShape = nullptr;
    QWidget *m_titleBar = nullptr;
    QMenu *m_slotMenu = nullptr;
    QList<const QWidget *> m_dragSources;
    QPoint m_pressPosition;
    platform::WindowTempFolder m_tempFolder; ///< the board's temporary folder, held for this window
    /// Reaches dropped files whose names are not UTF-8.
    platform::LocalFileNames m_fileNames;
};
