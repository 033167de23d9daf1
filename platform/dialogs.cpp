/*
 * Answers the UserDialogs interface with Qt widgets that block until they are closed. The two
 * toQt() overloads turn the program's enums into Qt's, and ask() turns the pressed button back
 * into an Answer. The parent is read at each call, so setParent() takes effect from the next
 * dialog on.
 */
#include "dialogs.h"

#include "platform/busycursor.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace platform {

namespace {

QMessageBox::Icon toQt(Icon icon)
{
    switch (icon) {
    case Icon::Information: return QMessageBox::Information;
    case Icon::Question: return QMessageBox::Question;
    case Icon::Warning: return QMessageBox::Warning;
    case Icon::Critical: return QMessageBox::Critical;
    case Icon::None: break;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons toQt(Buttons buttons)
{
    switch (buttons) {
    case Buttons::Ok: return QMessageBox::Ok;
    case Buttons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case Buttons::YesNo: return QMessageBox::Yes | QMessageBox::No;
    case Buttons::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    }
    return QMessageBox::Ok;
}

} // namespace

void WidgetDialogs::message(const QString &text, const QString &title, Icon icon)
{
    QMessageBox box(toQt(icon), title, text, QMessageBox::Ok, m_parent);
    // The main window stays on top; its message boxes must not hide behind it.
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    // Override cursors form a stack: leaving this function pops the arrow, and a busy cursor set
    // by the caller shows again.
    const BusyCursor arrow(Qt::ArrowCursor); // a message during long work still takes clicks
    box.exec();
}

Answer WidgetDialogs::ask(const QString &text, const QString &title, Buttons buttons, Icon icon)
{
    QMessageBox box(toQt(icon), title, text, toQt(buttons), m_parent);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    const BusyCursor arrow(Qt::ArrowCursor);
    const int result = box.exec();
    // Escape counts as Cancel where the box has that button. In a box with OK alone it counts as
    // OK, so the caller gets Answer::Ok.
    switch (result) {
    case QMessageBox::Ok: return Answer::Ok;
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    default: return Answer::Cancel;
    }
}

QString WidgetDialogs::openFileName(const QString &caption, const QString &folder, const QString &filter)
{
    return QFileDialog::getOpenFileName(m_parent, caption, folder, filter);
}

QString WidgetDialogs::saveFileName(const QString &caption, const QString &folder, const QString &filter)
{
    // Qt itself asks before an existing file is taken, so a returned name has already been
    // confirmed for overwriting.
    return QFileDialog::getSaveFileName(m_parent, caption, folder, filter);
}

QString WidgetDialogs::existingFolder(const QString &caption, const QString &folder)
{
    return QFileDialog::getExistingDirectory(m_parent, caption, folder);
}

} // namespace platform
