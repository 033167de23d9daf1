#pragma once

#include <QDialog>
#include <QTextBrowser>

class QLineEdit;
class QPushButton;
class BoardPages;
class BoardModel;
namespace platform {
class UserDialogs;
}

/// Shows a board page file: decodes its code page 932 text and draws its pictures at
/// no more than the size the page shows them.
class PagePreview : public QTextBrowser {
    Q_OBJECT

public:
    explicit PagePreview(QWidget *parent = nullptr);
    /// Shows the page at `path`; false when it cannot be read.
    bool showPage(const QString &path);
    QVariant loadResource(int type, const QUrl &name) override;

private:
    QString m_folder;
};

/// "ホームページへの書き出し": shows the preview page, takes a name and a title, and exports
/// the board into a new folder or over an existing page. Not modal; deleted on close.
/// A child of `window`; asks for the page's name through `dialogs`, starting in the
/// board's save folder.
class WebExportDialog : public QDialog {
    Q_OBJECT

public:
    WebExportDialog(BoardPages &pages, const BoardModel &board, platform::UserDialogs &dialogs,
                    QWidget &window);

    /// Shows the preview page that the save command has just written.
    void showPreview();
    /// "新規保存": asks for a folder to make and exports the board into it.
    void exportIntoNewFolder();
    /// "上書保存": asks for a page and exports the board over it.
    void exportOverPage();

    PagePreview *browser() const { return m_browser; }

private:
    void exportBoard(const QString &filter, bool overPage);

    BoardPages &m_pages;
    const BoardModel &m_board;
    platform::UserDialogs &m_dialogs;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_title = nullptr;
    PagePreview *m_browser = nullptr;
};
