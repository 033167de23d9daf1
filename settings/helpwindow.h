#pragma once

#include <QWidget>

class QTextBrowser;

/// A window that shows the program's help file, an HTML page of its own.
class HelpWindow : public QWidget {
    Q_OBJECT

public:
    explicit HelpWindow(QWidget *parent = nullptr);

    /// Shows `file` at its table of contents (the anchor "contents").
    void showContents(const QString &file);

    QTextBrowser *browser() const { return m_browser; }

private:
    QTextBrowser *m_browser;
};
