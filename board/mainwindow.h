#pragma once

#include "board/boardmodel.h"
#include "board/filedrops.h"
#include "board/windowclosing.h"
#include "platform/localfilenames.h"
#include "platform/platform.h"
#include "platform/tempfolderlock.h"

#include <QMainWindow>

#include <array>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>

class QAbstractButton;
class QAction;
class QLabel;
class QMenu;
class QMimeData;
class SlotPictureView;
class SlotTextBox;
class ActiveSlotFrame;

/// The main window: the board of eight slots, the button rows, the print buttons and the
/// menus. It owns the board model and draws it. The controls and menu items that other
/// subsystems handle are in commands(), by what they do; every control and menu item
/// also carries a fixed object name ("Image1(3)", "Command4", "mn_WriteHTML", ...), by
/// which tests find them (control()).
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    /// The controls and menu items whose handlers live in other subsystems, made with
    /// the window (never null). Object names in brackets.
    struct Commands {
        // "ファイル"
        QAction *openPage = nullptr;       ///< "開く" (mn_ReadHTML)
        QAction *savePage = nullptr;       ///< "保存" (mn_WriteHTML)
        QAction *showTempFolder = nullptr; ///< "復活ファイルのある場所", hidden (mn_ShowFile)
        QAction *showSettings = nullptr;   ///< "設定" (mn_SetPrinter)
        // the slot menu
        QAction *saveMemo = nullptr;       ///< "文・きおく", hidden (pop_txtSave)
        QAction *restoreMemo = nullptr;    ///< "文・ふっかつ" (pop_txtRestore)
        QAction *showRuledLines = nullptr; ///< "けいせん" (popKeisen)
        QAction *pasteInSlot = nullptr;    ///< "はりつけ" (popPaste)
        // "編集（へんしゅう）"
        QAction *ruleRows = nullptr;   ///< "下けいせん" (mn_keisenL)
        QAction *ruleColumn = nullptr; ///< "右けいせん" (mn_keisenR)
        QAction *paste = nullptr;      ///< "はりつけボタン表示", hidden (mn_paste)
        // "ムービー", hidden
        QAction *openMovie = nullptr;    ///< "開く" (mn_open)
        QAction *closeMovie = nullptr;   ///< "閉じる" (mn_close)
        QAction *playMovie = nullptr;    ///< "再生" (mn_play)
        QAction *stopMovie = nullptr;    ///< "停止" (mn_stop)
        QAction *captureFrame = nullptr; ///< "キャプチャー" (mn_capture)
        // "ヘルプ"
        QAction *showHelp = nullptr;    ///< "ヘルプ" (mn_help)
        QAction *showVersion = nullptr; ///< "バージョン" (mn_Version)
        // the button row
        QAbstractButton *openMovieButton = nullptr; ///< "動画ファイルを開く" (ButOpenMovie)
        QAbstractButton *closeMovieButton = nullptr; ///< "動画再生ウィンドウを閉じる" (BtCloseMov)
        QAbstractButton *captureButton = nullptr;    ///< "キャプチャー" (CmdMovie(2))
        QAbstractButton *playButton = nullptr;       ///< "ムービースタート", hidden (CmdMovie(7))
        QAbstractButton *stopButton = nullptr;       ///< "停止", hidden (CmdMovie(1))
        QAbstractButton *previousButton = nullptr;   ///< "左または上にいどう" (CmdMovie(3))
        QAbstractButton *nextButton = nullptr;       ///< "右または下にいどう" (CmdMovie(4))
        QAbstractButton *eraseButton = nullptr;      ///< "消す" (CmdMovie(5))
        QAbstractButton *folderButton = nullptr;     ///< "フォルダ" (Command7)
        QAbstractButton *pasteButton = nullptr;      ///< "はりつけ", hidden (Command9)
        // the print buttons
        QAbstractButton *printOneLarge = nullptr;      ///< "1枚" (Command1(0))
        QAbstractButton *printTwoLarge = nullptr;      ///< "2枚" (Command2)
        QAbstractButton *printFourLarge = nullptr;     ///< "4枚" (Command3)
        QAbstractButton *printAllEight = nullptr;      ///< "8枚" (Command4)
        QAbstractButton *printAllEightSmall = nullptr; ///< "8枚小" (Command5)
    };

    explicit MainWindow(platform::Services services, QWidget *parent = nullptr);
    ~MainWindow() override;

    BoardModel &board() { return m_board; }
    const BoardModel &board() const { return m_board; }
    platform::Services &services() { return m_services; }
    const Commands &commands() const { return m_commands; }
    /// Raises `closing` when the window closes, after the slot paths are stored.
    WindowClosing &closingNotice() { return m_closing; }

    /// Draws the window's own title bar above the menu bar, the window frameless and as
    /// much higher: for a compositor that draws no title bars (platform::wantsOwnTitleBar).
    /// Call before the window is first shown.
    void drawOwnTitleBar();
    /// The title bar that drawOwnTitleBar added, else none.
    QWidget *ownTitleBar() const { return m_titleBar; }

    /// "プリンタ：" followed by the printer's name (the PDF entry when there is none).
    void setPrinterCaption(const QString &printerName);

    QMenu *slotMenu() const { return m_slotMenu; }
    SlotPictureView *pictureView(int slot) const { return m_pictureViews.at(size_t(slot)); }
    SlotTextBox *textBox(int slot) const { return m_textBoxes.at(size_t(slot)); }
    /// The control or menu item of type T named `name`, for tests that find controls by
    /// their object names. A name the window does not have (or has for another type)
    /// throws std::logic_error, naming the control.
    template <class T = QAction> T *control(const QString &name) const
    {
        if (T *found = findChild<T *>(name))
            return found;
        throw std::logic_error(missingControl(name, T::staticMetaObject.className()));
    }

    /// An arrow key released: the active slot moves left, up, right or down. False, and
    /// nothing moves, for any other key.
    bool moveActiveSlot(Qt::Key key);
    /// Mouse button released over the slot's picture view or text box: the slot becomes
    /// active; the right button opens the slot menu, the left one makes `control` a drag
    /// source.
    void slotMouseReleased(int slot, Qt::MouseButton button, const QPoint &globalPos, QWidget *control);
    /// Whether a left-button release made the control a drag source.
    bool isDragSource(const QWidget *control) const;
    void setDragSource(QWidget *control, bool on);
    /// A drop of files on the slot, as from the file manager: consecutive slots from it,
    /// at most eight files. Pictures are decoded in parallel and placed in order.
    void dropFiles(int slot, const QStringList &files);
    /// A drop of text on the slot: the slot becomes a text slot.
    void dropText(int slot, const QString &text);
    /// What a drop of `data` on the slot does (files first, then plain text), at once.
    void dropOnSlot(int slot, const QMimeData &data);
    /// What a drop from the window system does: reads `data` now (it is gone with the drop
    /// event) and places it once the drop has returned, so that the program the files
    /// were dragged from is not kept waiting while the pictures are decoded. Drops that
    /// arrive meanwhile are placed after it, in order; user input waits until they are.
    void acceptDrop(int slot, const QMimeData &data);
    /// Whether accepted drops are still waiting or being placed.
    bool hasDropsWaiting() const { return m_placingDrops || !m_waitingDrops.empty(); }
    /// The data that dragging the slot's picture carries: its file and the picture.
    std::unique_ptr<QMimeData> slotDragData(int slot) const;
    /// Starts dragging the slot's picture (blocks until the drag ends, wherever it ends).
    void startSlotDrag(int slot);

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static std::string missingControl(const QString &name, const char *type);
    /// Reads the folders, takes the temporary folder, places the window and frames slot 0.
    void setUpBoard();
    void createControls();
    void createMenus();
    void syncSlot(int slot);
    void syncFrame();
    /// The slot whose picture view or text box (or its viewport) `control` is, or -1.
    int slotOf(const QObject *control) const;

    /// A drop as it arrived: the files (only the dragged slot's own file while a slot
    /// drag is under way) or else the text it carries.
    struct ArrivedDrop {
        int slot = 0;
        QStringList files;
        QString text;
        bool isText = false;
    };
    /// Reads a drop's data and ends the slot drag it may finish.
    ArrivedDrop readDrop(int slot, const QMimeData &data);
    void placeDrop(const ArrivedDrop &drop);
    void placeWaitingDrops();

    platform::Services m_services;
    BoardModel m_board;
    Commands m_commands;
    WindowClosing m_closing;
    QWidget *m_client = nullptr;
    std::array<SlotPictureView *, BoardModel::kSlotCount> m_pictureViews{};
    std::array<SlotTextBox *, BoardModel::kSlotCount> m_textBoxes{};
    ActiveSlotFrame *m_activeFrame = nullptr;
    QWidget *m_titleBar = nullptr;
    QMenu *m_slotMenu = nullptr;
    QList<const QWidget *> m_dragSources;
    QPoint m_pressPosition;
    std::deque<ArrivedDrop> m_waitingDrops;
    bool m_placingDrops = false;
    platform::WindowTempFolder m_tempFolder; ///< the board's temporary folder, held for this window
    /// Reaches dropped files whose names are not UTF-8.
    platform::LocalFileNames m_fileNames;
};
