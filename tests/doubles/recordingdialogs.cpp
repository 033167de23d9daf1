/*
 * Each call logs what it was asked to show, then returns at once; questions and file dialogs take
 * their reply from the front of a queue filled beforehand. Open, save and folder dialogs share one
 * queue, so its replies must stand in the order the dialogs come up.
 */
#include "recordingdialogs.h"

namespace platform {

namespace {

QString takeFirstOrEmpty(QStringList &list)
{
    // takeFirst() needs a non-empty list, hence the check.
    return list.isEmpty() ? QString() : list.takeFirst();
}

} // namespace

void RecordingDialogs::message(const QString &text, const QString &title, Icon)
{
    shown.append({QStringLiteral("message"), text, title, Buttons::Ok, {}, {}});
}

Answer RecordingDialogs::ask(const QString &text, const QString &title, Buttons buttons, Icon)
{
    shown.append({QStringLiteral("ask"), text, title, buttons, {}, {}});
    if (!answers.isEmpty())
        return answers.takeFirst();
    // The fallback must suit the buttons: OkCancel gives Ok, sets without an Ok give Yes.
    return buttons == Buttons::Ok || buttons == Buttons::OkCancel ? Answer::Ok : Answer::Yes;
}

QString RecordingDialogs::openFileName(const QString &caption, const QString &folder, const QString &filter)
{
    shown.append({QStringLiteral("open"), caption, {}, Buttons::Ok, folder, filter});
    return takeFirstOrEmpty(fileAnswers);
}

QString RecordingDialogs::saveFileName(const QString &caption, const QString &folder, const QString &filter)
{
    shown.append({QStringLiteral("save"), caption, {}, Buttons::Ok, folder, filter});
    return takeFirstOrEmpty(fileAnswers);
}

QString RecordingDialogs::existingFolder(const QString &caption, const QString &folder)
{
    shown.append({QStringLiteral("folder"), caption, {}, Buttons::Ok, folder, {}});
    return takeFirstOrEmpty(fileAnswers);
}

// Built from the log on each call, so clear() empties this too.
QStringList RecordingDialogs::messages() const
{
    QStringList texts;
    for (const Shown &s : shown)
        if (s.kind == QLatin1String("message"))
            texts << s.text;
    return texts;
}

} // namespace platform
