/*
 * Shows the preview page and exports the board to a path the user picks. PagePreview reads the
 * page file, decodes its text and hands it to the text browser, which calls back into loadResource
 * for the pictures. Both save buttons end in exportBoard, which asks for a path, passes name and
 * title to BoardPages and has it do the writing. A failed export keeps the dialog open for another
 * try; a successful one closes and so deletes it.
 */
#include "webexportdialog.h"

#include "boardpages.h"

#include "board/boardmodel.h"
#include "platform/dialogs.h"
#include "pages/boardpage.h"
#include "imaging/picturefile.h"
#include "platform/regularfile.h"
#include "platform/textfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextDocument>

using boardgeometry::px;
using boardgeometry::twipsRect;

namespace {

const QString kExportCaption = QStringLiteral("ホームページ書き出し（拡張子（.ｈｔｍｌ）で入力））");
const QString kNoName = QStringLiteral("フォルダ名を入力してください。");

// Pictures on the page are 190 pixels high: decode them at twice that, no larger.
constexpr int kPreviewPictureHeight = 380;

} // namespace

PagePreview::PagePreview(QWidget *parent) : QTextBrowser(parent)
{
    setOpenLinks(false);
}

// An unreadable page returns before anything is changed, so whatever was shown before stays.
bool PagePreview::showPage(const QString &path)
{
    const std::optional<QByteArray> bytes = platform::regularfile::read(path, boardpage::kMaxPageBytes);
    if (!bytes)
        return false;
    // Folder and base URL are set before setHtml, because the page's pictures are then looked up
    // through loadResource, which uses m_folder.
    m_folder = QFileInfo(path).absolutePath();
    document()->setBaseUrl(QUrl::fromLocalFile(m_folder + QLatin1Char('/')));
    setSearchPaths({m_folder});
    // Decoded here: the page says Shift_JIS, which the document loader does not know.
    setHtml(platform::cp932::decode(*bytes));
    return true;
}

// Relative picture names are resolved against the page's folder, not the working directory. A
// picture that cannot be loaded gives an empty QVariant, and the rest of the page still shows.
QVariant PagePreview::loadResource(int type, const QUrl &name)
{
    if (type != QTextDocument::ImageResource)
        return QTextBrowser::loadResource(type, name);
    QString path = name.isLocalFile() ? name.toLocalFile() : name.path();
    if (QFileInfo(path).isRelative())
        path = QDir(m_folder).filePath(path);
    // The limit is 3040 x 380: with eight times the height allowed as width, the height is what
    // counts for all but very wide pictures.
    const imaging::PictureLoad load =
        imaging::loadPicture(path, QSize(kPreviewPictureHeight * 8, kPreviewPictureHeight));
    return load.ok() ? QVariant(load.image) : QVariant();
}

WebExportDialog::WebExportDialog(BoardPages &pages, const BoardModel &board, platform::UserDialogs &dialogs,
                                 QWidget &window)
    : QDialog(&window), m_pages(pages), m_board(board), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("webExportDialog"));
    setWindowTitle(QStringLiteral("ホームページへの書き出し"));
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setFixedSize(px(10770), px(5010));

    auto *titleLabel = new QLabel(QStringLiteral("タイトル"), this);
    titleLabel->setObjectName(QStringLiteral("Label2"));
    titleLabel->setGeometry(twipsRect(120, 240, 855, 255));
    m_title = new QLineEdit(this);
    m_title->setObjectName(QStringLiteral("Text2"));
    m_title->setGeometry(twipsRect(1080, 240, 3015, 270));
    auto *nameLabel = new QLabel(QStringLiteral("名前"), this);
    nameLabel->setObjectName(QStringLiteral("Label1"));
    nameLabel->setGeometry(twipsRect(4200, 240, 615, 255));
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("Text1"));
    m_name->setGeometry(twipsRect(4800, 240, 1935, 270));

    auto *overPage = new QPushButton(QStringLiteral("上書保存"), this);
    overPage->setObjectName(QStringLiteral("Command2"));
    overPage->setGeometry(twipsRect(7320, 120, 975, 375));
    auto *newFolder = new QPushButton(QStringLiteral("新規保存"), this);
    newFolder->setObjectName(QStringLiteral("OKButton"));
    newFolder->setGeometry(twipsRect(8520, 120, 975, 375));
    auto *cancel = new QPushButton(QStringLiteral("ｷｬﾝｾﾙ"), this);
    cancel->setObjectName(QStringLiteral("CancelButton"));
    cancel->setGeometry(twipsRect(9840, 120, 855, 375));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in a line edit
    // would then press one and could start an export.
    newFolder->setAutoDefault(false);
    cancel->setAutoDefault(false);
    overPage->setAutoDefault(false);

    m_browser = new PagePreview(this);
    m_browser->setObjectName(QStringLiteral("WebBrowser1"));
    m_browser->setGeometry(twipsRect(120, 600, 10575, 4335));

    // Each call puts its second widget right after its first, so the chain has to be built in this
    // order.
    setTabOrder(newFolder, cancel);
    setTabOrder(cancel, m_browser);
    setTabOrder(m_browser, m_name);
    setTabOrder(m_name, m_title);
    setTabOrder(m_title, overPage);

    connect(newFolder, &QPushButton::clicked, this, &WebExportDialog::exportIntoNewFolder);
    connect(overPage, &QPushButton::clicked, this, &WebExportDialog::exportOverPage);
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
    // Comes last because it loads into m_browser, which must exist by then.
    showPreview();
}

void WebExportDialog::showPreview()
{
    m_browser->showPage(m_pages.previewPath());
}

void WebExportDialog::exportIntoNewFolder()
{
    exportBoard(QStringLiteral("フォルダ (*.)"), false);
}

void WebExportDialog::exportOverPage()
{
    exportBoard(QStringLiteral("HTML (*.html)"), true);
}

// `filter` only shapes the file dialog; `overPage` decides which BoardPages export runs. An empty
// path ends the attempt with a message and leaves the dialog open.
void WebExportDialog::exportBoard(const QString &filter, bool overPage)
{
    platform::UserDialogs &dialogs = m_dialogs;
    const QString path = dialogs.saveFileName(kExportCaption, m_board.saveHtmlFolder(), filter);
    if (path.isEmpty()) {
        dialogs.message(kNoName);
        return;
    }
    // Neither export call takes the name or title, so they must be handed over before one runs.
    m_pages.setPageTitle(m_name->text(), m_title->text());
    setEnabled(false); // no second export while this one runs
    const bool written = overPage ? m_pages.exportOverPage(path) : m_pages.exportIntoNewFolder(path);
    setEnabled(true);
    if (!written)
        return; // the page could not be written: said so, and the dialog stays open
    dialogs.message(QStringLiteral("HTMLに保存しました。"));
    close();
}
