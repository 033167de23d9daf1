#pragma once

#include <QString>

class QWidget;

namespace platform {

/// The title of the program's message boxes.
inline const QString kProgramTitle = QStringLiteral("ヴェルダロ");

/// A message followed by the reason on a line of its own; the message alone when there
/// is no reason.
inline QString withReason(const QString &text, const QString &reason)
{
    return reason.isEmpty() ? text : text + QLatin1Char('\n') + reason;
}

enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel };
enum class Answer { Ok, Cancel, Yes, No };
enum class Icon { None, Information, Question, Warning, Critical };

/// Message boxes, confirmations and common file dialogs. Every user-facing question goes
/// through this interface so that tests can answer it and read what it said.
class UserDialogs {
public:
    virtual ~UserDialogs() = default;

    /// A message with an OK button.
    virtual void message(const QString &text, const QString &title = kProgramTitle,
                         Icon icon = Icon::None) = 0;
    virtual Answer ask(const QString &text, const QString &title, Buttons buttons,
                       Icon icon = Icon::Question) = 0;

    /// Return an empty text when the user cancels.
    virtual QString openFileName(const QString &caption, const QString &folder, const QString &filter) = 0;
    virtual QString saveFileName(const QString &caption, const QString &folder, const QString &filter) = 0;
    virtual QString existingFolder(const QString &caption, const QString &folder) = 0;
};

/// QMessageBox and QFileDialog, modal to `parent`.
class WidgetDialogs final : public UserDialogs {
public:
    explicit WidgetDialogs(QWidget *parent = nullptr) : m_parent(parent) {}
    void setParent(QWidget *parent) { m_parent = parent; }

    void message(const QString &text, const QString &title = kProgramTitle, Icon icon = Icon::None) override;
    Answer ask(const QString &text, const QString &title, Buttons buttons,
               Icon icon = Icon::Question) override;
    QString openFileName(const QString &caption, const QString &folder, const QString &filter) override;
    QString saveFileName(const QString &caption, const QString &folder, const QString &filter) override;
    QString existingFolder(const QString &caption, const QString &folder) override;

private:
    QWidget *m_parent;
};

} // namespace platform
