/*
 * Edits four folders and two print options kept in the settings store. The constructor creates the
 * controls first and then fills them, since loadFromStore writes through the pointers that
 * createControls sets. One index from 0 to 3 ties together the rows, the boxes, their buttons and
 * the folder bindings, so a change of order in one place must be made in all of them,
 * loadFromStore included. Choosing a folder changes only its box; storeAndClose alone writes to
 * the store and the board.
 */
#include "settingsdialog.h"

#include "board/boardmodel.h"
#include "platform/dialogs.h"
#include "platform/fonts.h"
#include "platform/settingsstore.h"
#include "platform/settingskeys.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using boardgeometry::px;
using boardgeometry::twipsRect;

namespace {

// Client area in twips.
constexpr int kClientWidth = 5445;
constexpr int kClientHeight = 3975;

// The parent owns the label, so callers may ignore the returned pointer.
QLabel *label(QWidget *parent, const QString &name, const QString &text, QRect geometry)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setGeometry(geometry);
    return l;
}

/// The store key and the board folder that box i stands for.
struct FolderBinding {
    // A reference, not a copy: the string it is bound to must live as long as the static table
    // below.
    const QString &key;
    void (BoardModel::*setFolder)(const QString &);
};

// Entry i belongs to box i: entry 2, for example, saves the third box under kSaveHtml and passes
// it to setSaveHtmlFolder.
const std::array<FolderBinding, SettingsDialog::kFolderCount> &folderBindings()
{
    static const std::array<FolderBinding, SettingsDialog::kFolderCount> bindings{{
        {platform::keys::kStart, &BoardModel::setStartFolder},
        {platform::keys::kMovieStart, &BoardModel::setMovieStartFolder},
        {platform::keys::kSaveHtml, &BoardModel::setSaveHtmlFolder},
        {platform::keys::kTempDrive, &BoardModel::setTempFolder},
    }};
    return bindings;
}

/// While the folder chooser is open it belongs to the settings window, so that it
/// stacks above it; afterwards the message boxes belong to the main window again.
class DialogOwner {
public:
    // The cast gives null for any other kind of UserDialogs, and the object then does nothing. The
    // previous owner is not asked of the dialogs, so the caller must pass the widget that is to be
    // set again.
    DialogOwner(platform::UserDialogs &dialogs, QWidget *owner, QWidget *previous)
        : m_dialogs(dynamic_cast<platform::WidgetDialogs *>(&dialogs)), m_previous(previous)
    {
        if (m_dialogs)
            m_dialogs->setParent(owner);
    }
    ~DialogOwner()
    {
        if (m_dialogs)
            m_dialogs->setParent(m_previous);
    }
    // A copy would set the previous owner a second time, when it is destroyed itself.
    DialogOwner(const DialogOwner &) = delete;
    DialogOwner &operator=(const DialogOwner &) = delete;

private:
    platform::WidgetDialogs *m_dialogs;
    QWidget *m_previous;
};

} // namespace

SettingsDialog::SettingsDialog(platform::SettingsStore &store, platform::UserDialogs &dialogs,
                               BoardModel &board, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      m_store(store), m_dialogs(dialogs), m_board(board)
{
    setObjectName(QStringLiteral("settingsDialog"));
    setWindowTitle(QStringLiteral("設定"));
    setModal(true);
    setFont(QFont(platform::kGothicFont, 9));
    setFixedSize(px(kClientWidth), px(kClientHeight));
    createControls();
    loadFromStore();
}

QString SettingsDialog::defaultFolder()
{
    return QDir::homePath();
}

void SettingsDialog::createControls()
{
    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OKButton"));
    ok->setGeometry(twipsRect(3840, 120, 1215, 375));
    ok->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("ｷｬﾝｾﾙ"), this);
    cancel->setObjectName(QStringLiteral("CancelButton"));
    cancel->setGeometry(twipsRect(3840, 600, 1215, 375));
    connect(ok, &QPushButton::clicked, this, &SettingsDialog::storeAndClose);
    // Cancel closes without storing anything.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // The check boxes show only their box; the labels beside them carry the text.
    auto checkBox = [this](const QString &name, QRect geometry, const QString &meaning) {
        auto *box = new QCheckBox(QStringLiteral("Check1"), this);
        box->setObjectName(name);
        box->setGeometry(geometry);
        // Gives screen readers the meaning of the option in place of the text "Check1".
        box->setAccessibleName(meaning);
        return box;
    };
    m_checkCpName = checkBox(QStringLiteral("CheckCpName"), twipsRect(120, 480, 255, 255),
                             QStringLiteral("コンピュータの名前を印刷する。"));
    label(this, QStringLiteral("Label1"), QStringLiteral("コンピュータの名前を印刷する。"),
          twipsRect(480, 480, 2775, 255));
    m_checkFileName = checkBox(QStringLiteral("CheckFileName"), twipsRect(120, 120, 255, 255),
                               QStringLiteral("ファイル名を印刷する。"));
    label(this, QStringLiteral("Label3"), QStringLiteral("ファイル名を印刷する。"),
          twipsRect(480, 120, 2055, 255));

    struct FolderRow {
        // Used only in the label's object name. The box index is the row's position in the array:
        // the row with labelIndex 2 belongs to box 1.
        int labelIndex;
        const char *caption;
        QRect labelRect, textRect, buttonRect;
    };
    const std::array<FolderRow, kFolderCount> rows{{
        {0, "フォルダボタンから起動するフォルダの指定", twipsRect(120, 960, 3855, 255),
         twipsRect(120, 1320, 4455, 270), twipsRect(4800, 1200, 375, 255)},
        {2, "動画ファイル起動フォルダ", twipsRect(120, 1680, 3855, 255), twipsRect(120, 2040, 4455, 270),
         twipsRect(4800, 2040, 375, 255)},
        {3, "HTMLの保存先", twipsRect(120, 2400, 3855, 255), twipsRect(120, 2760, 4455, 270),
         twipsRect(4800, 2760, 375, 255)},
        {1, "一時ファイル", twipsRect(240, 3120, 3855, 255), twipsRect(120, 3480, 4455, 270),
         twipsRect(4800, 3480, 375, 255)},
    }};
    for (int i = 0; i < kFolderCount; ++i) {
        // The captions are plain char strings, so they are decoded from UTF-8 explicitly.
        const FolderRow &row = rows[size_t(i)];
        QLabel *caption = label(this, QStringLiteral("Label2(%1)").arg(row.labelIndex),
                                QString::fromUtf8(row.caption), row.labelRect);
        // This text is only a filler; loadFromStore replaces it before the dialog is shown.
        auto *text = new QLineEdit(QStringLiteral("　"), this);
        text->setObjectName(QStringLiteral("Text1(%1)").arg(i));
        text->setGeometry(row.textRect);
        caption->setBuddy(text);
        auto *button = new QPushButton(QStringLiteral("・・"), this);
        button->setObjectName(QStringLiteral("Command1(%1)").arg(i));
        button->setGeometry(row.buttonRect);
        // Push buttons in a dialog are auto-default, so Enter would press the one with the focus.
        // With this off, Enter goes to the default button, OK.
        button->setAutoDefault(false);
        // The index is captured by value, so each button keeps its own number after the loop has
        // ended.
        connect(button, &QPushButton::clicked, this, [this, i] { chooseFolder(i); });
        m_folderBoxes[size_t(i)] = text;
        m_folderButtons[size_t(i)] = button;
    }
    // As with the folder buttons, Enter means OK even while Cancel has the focus; Space or a click
    // presses Cancel.
    cancel->setAutoDefault(false);

    // Tab order as the window lays it out: OK, Cancel, the "Start" row, the two
    // options, then the remaining folder rows.
    const std::array<QWidget *, 13> order{ok,
                                          cancel,
                                          m_folderBoxes[0],
                                          m_folderButtons[0],
                                          m_checkCpName,
                                          m_checkFileName,
                                          m_folderButtons[1],
                                          m_folderBoxes[1],
                                          m_folderButtons[2],
                                          m_folderBoxes[2],
                                          m_folderBoxes[3],
                                          m_folderButtons[3],
                                          ok};
    // The 13 entries give 12 pairs, and the last pair leads back to OK, which closes the ring.
    for (size_t k = 0; k + 1 < order.size(); ++k)
        setTabOrder(order[k], order[k + 1]);
    ok->setFocus(Qt::OtherFocusReason);
}

void SettingsDialog::loadFromStore()
{
    using namespace platform::keys;
    const QString home = defaultFolder();
    m_folderBoxes[0]->setText(m_store.read(kFolder, kStart, home));
    m_folderBoxes[1]->setText(m_store.read(kFolder, kMovieStart, home));
    m_folderBoxes[2]->setText(m_store.read(kFolder, kSaveHtml, home));
    // Unlike the other three, the temporary folder does not fall back to the home folder but to
    // the board's own default.
    m_folderBoxes[3]->setText(m_store.read(kFolder, kTempDrive, BoardModel::defaultTempFolder()));
    // For the two options kCheck is the key and the option's name the section, and storeAndClose
    // must use the same order. Any non-zero checkValue ticks the box, while only 1 or 0 is written
    // back.
    m_checkCpName->setChecked(platform::checkValue(m_store.read(kCpName, kCheck, kCpNameDefault)) != 0);
    m_checkFileName->setChecked(platform::checkValue(m_store.read(kFileName, kCheck, kFileNameDefault)) != 0);
}

void SettingsDialog::chooseFolder(int box)
{
    // Start where the box points when that is a folder, else at the home folder.
    const QString current = m_folderBoxes.at(size_t(box))->text();
    // An empty box is no folder either, so it also leads to the home folder.
    const QString start = QFileInfo(current).isDir() ? current : QDir::homePath();
    QString chosen;
    {
        // The inner block gives the message boxes back to the main window as soon as the chooser
        // returns, before either way out of the method.
        DialogOwner owner(m_dialogs, this, parentWidget());
        chosen = m_dialogs.existingFolder(QString(), start);
    }
    // An empty result means that nothing was chosen, and the box keeps its text.
    if (chosen.isEmpty())
        return;
    // On Windows "C:/Photos" becomes "C:\Photos"; where the separator is already a slash, the path
    // stays as it is.
    m_folderBoxes.at(size_t(box))->setText(QDir::toNativeSeparators(chosen));
}

void SettingsDialog::storeAndClose()
{
    using namespace platform::keys;
    QString error; // the first failure to save; the choices still hold for this run
    const auto store = [&](const QString &section, const QString &key, const QString &value) {
        // Only while no error is recorded does write get a place to put its text. If the second
        // and fourth writes fail, the user reads about the second. The check after the call
        // supplies a general text when a failed write left none.
        if (!m_store.write(section, key, value, error.isEmpty() ? &error : nullptr) && error.isEmpty())
            error = QStringLiteral("設定ファイルを書けません。");
    };
    for (int i = 0; i < kFolderCount; ++i) {
        const QString text = m_folderBoxes[size_t(i)]->text();
        // An empty box leaves both the stored folder and the board's folder as they were, so
        // clearing a box does not remove its setting.
        if (text.isEmpty())
            continue;
        const FolderBinding &binding = folderBindings()[size_t(i)];
        // The text is saved as it stands in the box, and the board gets it even when the write
        // fails.
        store(kFolder, binding.key, text);
        (m_board.*binding.setFolder)(text);
    }
    store(kCpName, kCheck, QString::number(m_checkCpName->isChecked() ? 1 : 0));
    store(kFileName, kCheck, QString::number(m_checkFileName->isChecked() ? 1 : 0));
    // Reported once, after all the writes have been tried, so one failure does not keep the
    // remaining values from being stored.
    if (!error.isEmpty()) {
        DialogOwner owner(m_dialogs, this, parentWidget());
        m_dialogs.message(error);
    }
    // The dialog closes as accepted even after a failed write, since the board already has the new
    // folders.
    accept();
}
