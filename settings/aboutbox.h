#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

/// The about box "ヴェルダロのﾊﾞｰｼﾞｮﾝ情報": the program's title, version, a short
/// description and a credit line. Not modal; OK (also Enter and Esc) closes and
/// destroys it.
class AboutBox : public QDialog {
    Q_OBJECT

public:
    explicit AboutBox(QWidget *parent = nullptr);

    /// "Release Verision" followed by major.minor.revision of this build.
    static QString versionText();

private:
    void showTitleAndVersion();

    QLabel *m_title = nullptr;
    QLabel *m_version = nullptr;
};
