/*
 * Builds the board's window and turns user input into operations on the board model. Controls and
 * menus are created first, then connected to the model, and only then is the board set up, because
 * that step already touches the controls. Changes flow one way: input reaches the model through
 * the event filter, the key handler or a menu action, and the model's signals bring the affected
 * slot or the frame up to date through syncSlot and syncFrame. Buttons and menu items are also
 * kept in m_commands, and several of them get no handler here.
 */
#include "mainwindow.h"

#include "board/icons.h"
#include "board/slotwidgets.h"
#include "platform/dialogs.h"
#include "platform/fonts.h"
#include "platform/printercatalogue.h"
#include "platform/settingsstore.h"
#include "platform/titlebar.h"
#include "platform/writtenfiles.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

using namespace boardgeometry;

namespace {

// Client area: 3930 twips wide; high enough for the print buttons' background.
constexpr int kClientWidth = 3930;
// The print background ends at 6000 + 855 = 6855 twips, which leaves 120 twips below it. In pixels
// the client area is 262 by 465.
constexpr int kClientHeight = 6975;

// Sets both palette roles, so that one call suits frames and labels as well as buttons. Without
// the automatic fill a child widget would let its parent's background show through.
void setBackground(QWidget *widget, const QColor &colour)
{
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    palette.setColor(QPalette::Button, colour);
    widget->setPalette(palette);
}

// A control of the window with its control name as object name, at its place; `args`
// are the control's own constructor arguments before the parent.
template <class Control, class... Args>
Control *placeControl(QWidget *parent, const QString &name, QRect geometry, Args &&...args)
{
    // The parent comes last, as Qt's widget constructors expect, and owns the control from then
    // on; callers need not delete it.
    auto *control = new Control(std::forward<Args>(args)..., parent);
    control->setObjectName(name);
    control->setGeometry(geometry);
    return control;
}

// A flat button of one colour with a grey border that looks pushed in while pressed.
void setButtonColour(QAbstractButton *button, const QColor &colour)
{
    // The class name from the meta-object serves as the style sheet's type selector, so the same
    // rule works for a QToolButton and a QPushButton. Being limited to that class, it doesn't
    // spill over to other kinds of widget below the button.
    button->setStyleSheet(QStringLiteral("%1 { background-color: %2; border: 1px solid #808080; }"
                                         "%1:pressed { border: 2px inset #808080; }")
                              .arg(QLatin1String(button->metaObject()->className()), colour.name()));
}

// The window's own captions are fixed texts that the gothic font holds every character
// of, so Qt need not find fallback fonts for them: that is a fontconfig search for each
// font and script, made while the window first shows.
QFont captionFont(QFont font)
{
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

// Without a valid `colour` the button keeps the look of the current style; with one it gets the
// fill and the flat border.
QToolButton *pictureButton(QWidget *parent, const QString &name, const QString &icon, const QString &toolTip,
                           QRect geometry, QColor colour = {})
{
    auto *button = placeControl<QToolButton>(parent, name, geometry);
    button->setIcon(boardIcon(icon));
    // Leaves 3 pixels on each side for the border: a button of 375 twips is 25 pixels wide and
    // gets a 19-pixel icon.
    button->setIconSize(geometry.size() - QSize(6, 6));
    button->setToolTip(toolTip);
    button->setAutoRaise(false);
    if (colour.isValid()) {
        setBackground(button, colour);
        setButtonColour(button, colour);
    }
    return button;
}

// The menu owns the action. An item created with `visible` false still exists with its name and
// can be shown later.
QAction *addItem(QMenu *menu, const QString &name, const QString &caption, bool visible = true)
{
    QAction *action = menu->addAction(caption);
    action->setObjectName(name);
    action->setVisible(visible);
    return action;
}

void addBar(QMenu *menu, const QString &name)
{
    menu->addSeparator()->setObjectName(name);
}

// Adding a menu to another one does not hand over ownership, so `owner` is the parent that deletes
// it. The entry seen in the parent menu is the submenu's menuAction, which is why the name and the
// visibility are set on that as well.
QMenu *addSubmenu(QWidget *owner, QMenu *parentMenu, const QString &name, const QString &caption,
                  bool visible = true)
{
    auto *menu = new QMenu(caption, owner);
    menu->setObjectName(name);
    menu->menuAction()->setObjectName(name);
    parentMenu->addMenu(menu);
    menu->menuAction()->setVisible(visible);
    return menu;
}

} // namespace

// The order of the steps matters: syncSlot and syncFrame use the views, text boxes and frame made
// by createControls, and setUpBoard needs the connections in place so that selecting the first
// slot reaches the screen.
MainWindow::MainWindow(platform::Services services, QWidget *parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint),
      m_services(services), m_board(services.dialogs, this)
{
    setObjectName(QStringLiteral("MainWindow"));
    createControls();
    createMenus();

    connect(&m_board, &BoardModel::slotChanged, this, &MainWindow::syncSlot);
    connect(&m_board, &BoardModel::frameChanged, this, &MainWindow::syncFrame);
    // Focus goes to the text box only on the model's request, as the model itself knows no
    // widgets.
    connect(&m_board, &BoardModel::textFocusRequested, this,
            [this](int n) { m_textBoxes.at(size_t(n))->setFocus(Qt::OtherFocusReason); });

    setUpBoard();
}

MainWindow::~MainWindow() = default;

// Builds the text for a control that cannot be found. Both placeholders are filled in one pass, so
// a name that itself contains "%1" comes out unchanged.
std::string MainWindow::missingControl(const QString &name, const char *type)
{
    return QStringLiteral("the main window has no %1 named \"%2\"")
        .arg(QLatin1String(type), name)
        .toStdString();
}

// Siblings created later lie above earlier ones, so the order of creation here is also the
// stacking order: print background, button row, pictures, text boxes, active-slot frame, print
// buttons. Moving a block changes what covers what.
void MainWindow::createControls()
{
    m_client = new QWidget(this);
    m_client->setObjectName(QStringLiteral("client"));
    // Lets the client area itself take the focus by click or Tab, so that the focus has somewhere
    // to go outside the text boxes.
    m_client->setFocusPolicy(Qt::StrongFocus);
    setCentralWidget(m_client);
    m_client->setFixedSize(px(kClientWidth), px(kClientHeight));

    // Print area background and its labels lie under the buttons.
    auto *printArea = new PrintButtonsBackground(m_client);
    printArea->setGeometry(twipsRect(240, 6000, 3375, 855));

    auto *buttonRow = placeControl<QFrame>(m_client, QStringLiteral("Frame1"), twipsRect(120, 0, 3735, 615));
    buttonRow->setFrameShape(QFrame::NoFrame);
    setBackground(buttonRow, Qt::white);

    Commands &c = m_commands;
    c.openMovieButton = pictureButton(buttonRow, QStringLiteral("ButOpenMovie"), QStringLiteral("openMovie"),
                                      QStringLiteral("動画ファイルを開く"), twipsRect(120, 170, 495, 375));
    // Has the same rectangle as the open button; only one of the two is meant to be visible at a
    // time, and the window starts with the open button.
    c.closeMovieButton =
        pictureButton(buttonRow, QStringLiteral("BtCloseMov"), QStringLiteral("closeMovie"),
                      QStringLiteral("動画再生ウィンドウを閉じる"), twipsRect(120, 170, 495, 375));
    c.closeMovieButton->hide();
    c.captureButton = pictureButton(buttonRow, QStringLiteral("CmdMovie(2)"), QStringLiteral("capture"),
                                    QStringLiteral("キャプチャー"), twipsRect(720, 143, 375, 375));
    c.captureButton->setEnabled(false);
    // Each tuple carries the address of the command member that receives the new button. Both
    // buttons share one place and start hidden and disabled.
    for (const auto &[index, icon, tip, button] : {std::tuple{7, "start", "ムービースタート", &c.playButton},
                                                   std::tuple{1, "stop", "停止", &c.stopButton}}) {
        QToolButton *b =
            pictureButton(buttonRow, QStringLiteral("CmdMovie(%1)").arg(index), QLatin1String(icon),
                          QString::fromUtf8(tip), twipsRect(960, 623, 375, 375));
        b->setEnabled(false);
        b->hide();
        *button = b;
    }
    c.previousButton =
        pictureButton(buttonRow, QStringLiteral("CmdMovie(3)"), QStringLiteral("previous"),
                      QStringLiteral("左または上にいどう"), twipsRect(1800, 120, 255, 420), Qt::white);
    c.nextButton =
        pictureButton(buttonRow, QStringLiteral("CmdMovie(4)"), QStringLiteral("next"),
                      QStringLiteral("右または下にいどう"), twipsRect(2040, 120, 255, 420), Qt::white);
    c.eraseButton = pictureButton(buttonRow, QStringLiteral("CmdMovie(5)"), QStringLiteral("erase"),
                                  QStringLiteral("消す"), twipsRect(2280, 120, 375, 420), Qt::white);

    auto *folderButton = placeControl<QPushButton>(buttonRow, QStringLiteral("Command7"),
                                               twipsRect(2760, 143, 855, 420), QStringLiteral("フォルダ"));
    folderButton->setToolTip(QStringLiteral("エクスプローラでファイルを表示"));
    QFont bold(platform::kGothicFont, 9);
    bold.setBold(true);
    folderButton->setFont(captionFont(bold));
    setButtonColour(folderButton, QColor(128, 255, 128));
    // The styling above needs the QPushButton pointer; the command keeps the finished button.
    c.folderButton = folderButton;

    c.pasteButton =
        pictureButton(buttonRow, QStringLiteral("Command9"), QStringLiteral("paste"),
                      QStringLiteral("はりつけ"), twipsRect(3600, 480, 495, 420), QColor(255, 224, 192));
    c.pasteButton->hide();

    // All pictures are made before any text box, so each text box lies above the picture of its
    // slot, whichever slot that is.
    for (int n = 0; n < kSlotCount; ++n) {
        auto *view = new SlotPictureView(m_board, n, m_client);
        // The window sees the view's drag, drop and mouse events before the view does; see
        // eventFilter.
        view->installEventFilter(this);
        m_pictureViews[size_t(n)] = view;
    }
    for (int n = 0; n < kSlotCount; ++n) {
        auto *text = new SlotTextBox(m_board, n, m_client);
        // In a scrolling text widget the mouse events arrive at the viewport, while others can
        // arrive at the box itself, so the filter watches both. slotOf recognises both as the same
        // slot.
        text->viewport()->installEventFilter(this);
        text->installEventFilter(this);
        m_textBoxes[size_t(n)] = text;
    }
    // Made after the views and boxes so that it lies above them; syncFrame gives it its place and
    // visibility.
    m_activeFrame = new ActiveSlotFrame(m_client);

    auto *printCaption = placeControl<StackedCaption>(
        m_client, QStringLiteral("Label1(0)"), twipsRect(360, 6240, 375, 375), QStringLiteral("いんさつ"));
    printCaption->setWordWrap(true);
    printCaption->setAlignment(Qt::AlignCenter);
    QFont small(platform::kGothicFont);
    // A size in pixels keeps the characters in proportion to the label, which is 25 pixels square,
    // whatever the screen's point scaling.
    small.setPixelSize(10);
    printCaption->setFont(captionFont(small));
    setBackground(printCaption, QColor(128, 128, 255));

    const QColor lightBlue(128, 128, 255);
    const QColor lightYellow(255, 255, 128);
    // The position in this list decides which command a button becomes below, and also which
    // rectangle its caption gets, so the list, the assignments and the caption text must keep the
    // same order.
    const QList<QToolButton *> printButtons = {
        pictureButton(m_client, QStringLiteral("Command1(0)"), QStringLiteral("print1"),
                      QStringLiteral("左上を大きくしていんさつする。"), twipsRect(840, 6240, 435, 435),
                      lightBlue),
        pictureButton(m_client, QStringLiteral("Command2"), QStringLiteral("print2"),
                      QStringLiteral("左の上から２枚を大きくしていんさつする"),
                      twipsRect(1320, 6250, 435, 435), lightYellow),
        pictureButton(m_client, QStringLiteral("Command3"), QStringLiteral("print4"),
                      QStringLiteral("上の４枚を大きくしていんさつする。"), twipsRect(1800, 6240, 435, 435),
                      lightYellow),
        pictureButton(m_client, QStringLiteral("Command4"), QStringLiteral("print8"),
                      QStringLiteral("全部をいんさつする。"), twipsRect(2280, 6250, 435, 435), lightYellow),
        pictureButton(m_client, QStringLiteral("Command5"), QStringLiteral("print8small"),
                      QStringLiteral("全部を小さくしていんさつする。"), twipsRect(2760, 6240, 435, 435),
                      lightYellow)};
    c.printOneLarge = printButtons[0];
    c.printTwoLarge = printButtons[1];
    c.printFourLarge = printButtons[2];
    c.printAllEight = printButtons[3];
    c.printAllEightSmall = printButtons[4];

    // These rectangles are relative to the client area, the parent of the print buttons, and are
    // taken once; buttons moved later would leave their captions behind.
    QList<QRect> buttonRects;
    for (const QToolButton *button : printButtons)
        buttonRects << button->geometry();
    auto *buttonCaptions =
        placeControl<PrintButtonCaptions>(m_client, QStringLiteral("Label2"), twipsRect(960, 6030, 2655, 255),
                                          QStringLiteral("1枚　 2枚　 4枚　　8枚　 8枚小"), buttonRects);
    buttonCaptions->setFont(captionFont(QFont(platform::kGothicFont, 9)));
    // Under the buttons, as it was before them.
    buttonCaptions->stackUnder(printButtons.first());
}

// Connects the items that act directly on the board, plus the exit item. The remaining ones are
// only stored in m_commands, so a new item of that kind does nothing until something connects it.
void MainWindow::createMenus()
{
    QMenuBar *bar = menuBar();
    // Keeps the bar inside the window on each platform, which setUpBoard relies on when it adds
    // the bar's height to the window size.
    bar->setNativeMenuBar(false);
    bar->setFont(captionFont(bar->font()));

    QMenu *file = bar->addMenu(QStringLiteral("ファイル"));
    file->setObjectName(QStringLiteral("topMenu"));
    Commands &c = m_commands;
    c.openPage = addItem(file, QStringLiteral("mn_ReadHTML"), QStringLiteral("開く"));
    addBar(file, QStringLiteral("bar345"));
    c.savePage = addItem(file, QStringLiteral("mn_WriteHTML"), QStringLiteral("保存"));
    addBar(file, QStringLiteral("bar2"));
    c.showTempFolder =
        addItem(file, QStringLiteral("mn_ShowFile"), QStringLiteral("復活ファイルのある場所"), false);
    c.showSettings = addItem(file, QStringLiteral("mn_SetPrinter"), QStringLiteral("設定"));
    addBar(file, QStringLiteral("bar1"));
    QAction *exit = addItem(file, QStringLiteral("mn_exit"), QStringLiteral("終わり"));
    // Goes through close(), so that closeEvent saves the slot paths just as it does for the title
    // bar's button.
    connect(exit, &QAction::triggered, this, &QWidget::close);

    // The slot pop-up menu sits hidden in the menu bar.
    m_slotMenu = bar->addMenu(QStringLiteral("mn_sub"));
    m_slotMenu->setObjectName(QStringLiteral("mn_sub"));
    // Only the entry in the bar is hidden; slotMouseReleased still opens the menu at the mouse
    // position.
    m_slotMenu->menuAction()->setVisible(false);
    QAction *edit = addItem(m_slotMenu, QStringLiteral("pop_Edit"), QStringLiteral("文・書く"));
    c.saveMemo = addItem(m_slotMenu, QStringLiteral("pop_txtSave"), QStringLiteral("文・きおく"), false);
    c.restoreMemo = addItem(m_slotMenu, QStringLiteral("pop_txtRestore"), QStringLiteral("文・ふっかつ"));
    QAction *restore = addItem(m_slotMenu, QStringLiteral("popRestore"), QStringLiteral("画像・ふっかつ"));
    addBar(m_slotMenu, QStringLiteral("bar52"));
    c.showRuledLines = addItem(m_slotMenu, QStringLiteral("popKeisen"), QStringLiteral("けいせん"));
    QMenu *move =
        addSubmenu(this, m_slotMenu, QStringLiteral("topPicture"), QStringLiteral("画像・移動"), false);
    // Captions number the slots from 1 and indent the right column: k = 0 gives "1左", k = 7 gives
    // "8右" after three wide spaces.
    for (int k = 0; k < kSlotCount; ++k) {
        const QString caption = (k % 2 == 0 ? QString() : QStringLiteral("　　　")) + QString::number(k + 1) +
                                (k % 2 == 0 ? QStringLiteral("左") : QStringLiteral("右"));
        QAction *item = addItem(move, QStringLiteral("subm_mp(%1)").arg(k), caption);
        // The target k is fixed when the menu is built, but the source slot is looked up when the
        // item is chosen.
        connect(item, &QAction::triggered, this,
                [this, k] { m_board.pictures().copySlotPicture(m_board.activeSlot(), k); });
    }
    addBar(m_slotMenu, QStringLiteral("bar51"));
    QAction *clear = addItem(m_slotMenu, QStringLiteral("pop_Clear"), QStringLiteral("消す"));
    addBar(m_slotMenu, QStringLiteral("bar4"));
    c.pasteInSlot = addItem(m_slotMenu, QStringLiteral("popPaste"), QStringLiteral("はりつけ"));
    // These three act on the active slot, which slotMouseReleased sets before it opens the menu.
    connect(edit, &QAction::triggered, &m_board, &BoardModel::makeActiveTextSlot);
    connect(restore, &QAction::triggered, &m_board, [this] { m_board.pictures().restoreActiveSlot(); });
    connect(clear, &QAction::triggered, &m_board, &BoardModel::clearActiveSlot);

    QMenu *editMenu = bar->addMenu(QStringLiteral("編集（へんしゅう）"));
    editMenu->setObjectName(QStringLiteral("popMenu"));
    QAction *clearAll = addItem(editMenu, QStringLiteral("mn_AllClear"), QStringLiteral("消す・一括"));
    addBar(editMenu, QStringLiteral("bar3"));
    QAction *restoreAll = addItem(editMenu, QStringLiteral("mn_ReShow"), QStringLiteral("画像ふっかつ・一括"));
    QMenu *ruledLines =
        addSubmenu(this, editMenu, QStringLiteral("mn_keisenMENU"), QStringLiteral("けいせん・一括"));
    c.ruleRows = addItem(ruledLines, QStringLiteral("mn_keisenL"), QStringLiteral("下けいせん"));
    c.ruleColumn = addItem(ruledLines, QStringLiteral("mn_keisenR"), QStringLiteral("右けいせん"));
    c.paste = addItem(editMenu, QStringLiteral("mn_paste"), QStringLiteral("はりつけボタン表示"), false);
    connect(clearAll, &QAction::triggered, &m_board, &BoardModel::clearAllSlots);
    connect(restoreAll, &QAction::triggered, &m_board, [this] { m_board.pictures().restoreAllSlots(); });

    QMenu *movie = bar->addMenu(QStringLiteral("ムービー"));
    movie->setObjectName(QStringLiteral("mn_Movie"));
    // The whole movie menu starts out of sight, though its items exist and can be reached through
    // m_commands.
    movie->menuAction()->setVisible(false);
    c.openMovie = addItem(movie, QStringLiteral("mn_open"), QStringLiteral("開く"));
    // As with the movie buttons, each tuple names the member that receives the item. Apart from
    // opening, the movie items start disabled.
    for (const auto &[name, caption, item] :
         {std::tuple{"mn_close", "閉じる", &c.closeMovie}, std::tuple{"mn_play", "再生", &c.playMovie},
          std::tuple{"mn_stop", "停止", &c.stopMovie},
          std::tuple{"mn_capture", "キャプチャー", &c.captureFrame}}) {
        *item = addItem(movie, QLatin1String(name), QString::fromUtf8(caption));
        (*item)->setEnabled(false);
    }

    QMenu *help = bar->addMenu(QStringLiteral("ヘルプ"));
    help->setObjectName(QStringLiteral("top_help"));
    c.showHelp = addItem(help, QStringLiteral("mn_help"), QStringLiteral("ヘルプ"));
    c.showVersion = addItem(help, QStringLiteral("mn_Version"), QStringLiteral("バージョン"));
}

// Runs once, at the end of the constructor. The folders must be read before the temporary folder
// is claimed, and the folder must be settled before leftovers in it are removed.
void MainWindow::setUpBoard()
{
    // Slot paths start empty (the model starts that way).
    setPrinterCaption(m_services.printers.defaultPrinter());
    // Supplies the temporary folder that is claimed next; until this call the model has none to
    // offer.
    m_board.readFolderSettings(m_services.settings);
    // Another window working in the same folder would mix its copies with ours: this
    // window then works in a folder of its own, and says so once it is up.
    const QString tempFolderNotice = m_tempFolder.take(m_board.tempFolder());
    // The claimed folder can differ from the one in the settings, so the model is told the real
    // one before a copy is written.
    m_board.setTempFolder(m_tempFolder.path());
    // A zero timer fires only once the event loop runs, so the message does not hold up the
    // constructor. With a notice, the removal of leftovers is skipped.
    if (!tempFolderNotice.isEmpty())
        QTimer::singleShot(0, this,
                           [this, tempFolderNotice] { m_services.dialogs.message(tempFolderNotice); });
    else // hidden partial copies that earlier runs left when they ended while writing one
        platform::removeLeftoverCopies(m_board.tempFolder());

    // Fixed single border at Left 105, Top 105; the outer height of 7750 twips is the
    // client area plus the menu bar and a typical title bar.
    move(px(105), px(105));
    // The height counts the client area and the menu bar only; the system's title bar lies outside
    // a widget's size. drawOwnTitleBar later adds to this size.
    setFixedSize(px(kClientWidth), px(kClientHeight) + menuBar()->sizeHint().height());

    // Comes after the connections and the sizing, so that the frame signal finds a finished
    // window.
    m_board.selectFirstSlot();
    // Movie controls start in their no-movie state; the movie subsystem keeps them.
    m_commands.captureButton->setEnabled(false);
    m_commands.closeMovieButton->hide();
}

// Replaces the system's title bar by one drawn inside the window. Changing the flags of a visible
// window hides it in Qt, so a caller that uses this after showing the window has to show it again.
void MainWindow::drawOwnTitleBar()
{
    // A second call would add the bar's height once more, so an existing bar ends it here.
    if (m_titleBar)
        return;
    // Without the title and close hints, which Qt would keep a frame for.
    setWindowFlags((windowFlags() & ~(Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                      Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)) |
                   Qt::FramelessWindowHint);
    auto *bar = new platform::WindowTitleBar(this);
    m_titleBar = bar;
    const int height = bar->sizeHint().height();
    // The menu bar and the client area move down by the bar's height.
    setContentsMargins(0, height, 0, 0);
    // The fixed size has to grow by the same height as the top margin, or the client area would no
    // longer fit. `this->` is needed because the local `height` hides the method.
    setFixedSize(width(), this->height() + height);
    // The bar is no part of the main window's layout, so it is placed by hand in the strip that
    // the margin leaves free.
    bar->setGeometry(0, 0, width(), height);
    bar->raise();
}

// An empty name, as when the system has no default printer, shows the name of the PDF printer
// instead.
void MainWindow::setPrinterCaption(const QString &printerName)
{
    setWindowTitle(QStringLiteral("プリンタ：") +
                   (printerName.isEmpty() ? platform::kPdfPrinterName : printerName));
}

// Answers the model's slotChanged. Picture and text are brought up to date together, since one
// signal covers every change of the slot; an index outside 0 to 7 makes at() throw.
void MainWindow::syncSlot(int slot)
{
    m_pictureViews.at(size_t(slot))->sync();
    m_textBoxes.at(size_t(slot))->sync();
}

void MainWindow::syncFrame()
{
    const int slot = m_board.frameSlot();
    // Slot 5 is in the right column of the third row: 240 + 1800 = 2040 and 720 + 2 * 1320 = 3360
    // twips, which is pixel 136, 224.
    m_activeFrame->move(px(slotLeft(slot)), px(slotTop(slot)));
    m_activeFrame->setVisible(m_board.frameShown());
    // Brings the frame back to the top of the client area's children each time it changes.
    m_activeFrame->raise();
}

// Returns true only for the four arrow keys; keyReleaseEvent passes other keys on because of the
// false.
bool MainWindow::moveActiveSlot(Qt::Key key)
{
    switch (key) {
    case Qt::Key_Left: m_board.moveActivePrevious(); return true;
    case Qt::Key_Up: m_board.moveActiveUp(); return true;
    case Qt::Key_Right: m_board.moveActiveNext(); return true;
    case Qt::Key_Down: m_board.moveActiveDown(); return true;
    default: return false;
    }
}

void MainWindow::slotMouseReleased(int slot, Qt::MouseButton button, const QPoint &globalPos,
                                   QWidget *control)
{
    // Must come first, as the items of the slot menu work on the active slot and exec() returns
    // only after the menu has closed.
    m_board.setActiveSlot(slot);
    if (button == Qt::RightButton) {
        m_slotMenu->exec(globalPos);
    } else if (button == Qt::LeftButton) {
        // Marks the control as ready to be dragged. eventFilter starts a drag only from a marked
        // picture, so the release of one click prepares the drag of the next press.
        setDragSource(control, true);
    }
}

bool MainWindow::isDragSource(const QWidget *control) const
{
    return m_dragSources.contains(control);
}

void MainWindow::setDragSource(QWidget *control, bool on)
{
    // Removing first keeps a control in the list at most once, however often it is switched on,
    // and switching off one that is not listed does no harm.
    m_dragSources.removeAll(control);
    if (on)
        m_dragSources.append(control);
}

// Maps a picture view, a text box or its viewport to the slot number, and anything else to -1;
// callers must test for that before using it as an index.
int MainWindow::slotOf(const QObject *control) const
{
    for (int n = 0; n < kSlotCount; ++n)
        if (control == m_pictureViews[size_t(n)] || control == m_textBoxes[size_t(n)] ||
            control == m_textBoxes[size_t(n)]->viewport())
            return n;
    return -1;
}

// Handles the events of the slot controls in one place. Returning true ends an event here,
// returning false lets the control handle it too, and whatever matches no case goes to the base
// class.
bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
        if (const int n = slotOf(watched); n >= 0) {
            auto *drag = static_cast<QDragMoveEvent *>(event);
            // Text is accepted as well as file addresses; the content itself is left to
            // acceptDrop.
            if (drag->mimeData()->hasUrls() || drag->mimeData()->hasText()) {
                // Drops always count as copies, so the source is not asked to remove what it
                // offered.
                drag->setDropAction(Qt::CopyAction);
                drag->accept();
            } else {
                drag->ignore();
            }
            // Also after ignore() the event ends here, which keeps a text box from applying its
            // own drag rules.
            return true;
        }
        break;
    case QEvent::Drop:
        if (const int n = slotOf(watched); n >= 0) {
            auto *drop = static_cast<QDropEvent *>(event);
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
            // The event is accepted before the content is processed, and the text box never sees
            // the drop, so it cannot insert the text a second time.
            acceptDrop(n, *drop->mimeData());
            return true;
        }
        break;
    case QEvent::MouseButtonPress:
        // For a widget of no slot, slotOf gives -1 and max turns that into 0, which keeps the
        // index valid; the comparison then fails. Only picture views record where the press began.
        if (watched == m_pictureViews[size_t(std::max(0, slotOf(watched)))])
            m_pressPosition = static_cast<QMouseEvent *>(event)->position().toPoint();
        break;
    case QEvent::MouseMove:
        if (const int n = slotOf(watched); n >= 0 && watched == m_pictureViews[size_t(n)]) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            // Three conditions must hold: the left button is down, the view has been marked, and
            // the pointer has moved far enough. With a drag distance of 10 pixels, 6 across and 5
            // down make 11 and start the drag, so a slightly shaky click does not.
            if (mouse->buttons().testFlag(Qt::LeftButton) && isDragSource(m_pictureViews[size_t(n)]) &&
                (mouse->position().toPoint() - m_pressPosition).manhattanLength() >=
                    QApplication::startDragDistance()) {
                startSlotDrag(n);
                return true;
            }
        }
        break;
    default: break;
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        for (int n = 0; n < kSlotCount; ++n) {
            SlotTextBox *text = m_textBoxes[size_t(n)];
            if (watched == m_pictureViews[size_t(n)]) {
                slotMouseReleased(n, mouse->button(), mouse->globalPosition().toPoint(),
                                  m_pictureViews[size_t(n)]);
                // The view still gets its own release event after the slot was activated.
                return false;
            }
            if (watched == text->viewport()) {
                // Passes the box and not its viewport, so the list of drag sources holds the
                // control itself.
                slotMouseReleased(n, mouse->button(), mouse->globalPosition().toPoint(), text);
                return false;
            }
        }
    } else if (event->type() == QEvent::ContextMenu) {
        // Text boxes would open their own editing menu; the slot menu replaces it.
        for (SlotTextBox *text : m_textBoxes)
            if (watched == text || watched == text->viewport())
                return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::keyReleaseEvent(QKeyEvent *event)
{
    // A text box that accepts input keeps its arrow keys for the caret.
    if (auto *text = qobject_cast<SlotTextBox *>(focusWidget()); text && text->acceptsInput()) {
        // Handing the event on and leaving at once means that typing in a text slot never changes
        // the active slot.
        QMainWindow::keyReleaseEvent(event);
        return;
    }
    // A held key sends repeated releases marked as auto-repeat; skipping them moves the active
    // slot by one step per key press.
    if (!event->isAutoRepeat() && moveActiveSlot(Qt::Key(event->key())))
        return;
    QMainWindow::keyReleaseEvent(event);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // A failed save is reported but does not keep the window open; the slot paths of this session
    // are then not stored.
    if (QString error; !m_board.saveSlotPaths(m_services.settings, &error))
        m_services.dialogs.message(error);
    // Sent while the window and the board still exist, so directly connected receivers can still
    // use both.
    Q_EMIT m_closing.closing();
    event->accept();
}

void MainWindow::changeEvent(QEvent *event)
{
    // The event comes both when the window gains and when it loses activation; only the gain
    // brings it to the front.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        raise();
    QMainWindow::changeEvent(event);
}
