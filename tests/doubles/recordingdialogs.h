#pragma once

#include "platform/dialogs.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace platform {

/// Records every dialog and answers from queues, for tests. An empty queue answers
/// Ok / Yes for questions and cancels file dialogs.
class RecordingDialogs final : public UserDialogs {
public:
    struct Shown {
        QString kind; ///< "message", "ask", "open", "save", "folder"
        QString text; ///< message text or dialog caption
        QString title;
        Buttons buttons = Buttons::Ok;
        QString folder;
        QString filter;
    };

    void message(const QString &text, const QString &title = kProgramTitle, Icon icon = Icon::None) override;
    Answer ask(const QString &text, const QString &title, Buttons buttons,
               Icon icon = Icon::Question) override;
    QString openFileName(const QString &caption, const QString &folder, const QString &filter) override;
    QString saveFileName(const QString &caption, const QString &folder, const QString &filter) override;
    QString existingFolder(const QString &caption, const QString &folder) override;

    /// Texts of the message boxes shown so far, in order.
    QStringList messages() const;
    void clear() { shown.clear(); }

    QList<Shown> shown;
    QList<Answer> answers;
    QStringList fileAnswers;
};

} // namespace platform
