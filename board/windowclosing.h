#pragma once

#include <QObject>

/// Tells the windows that go with the main window that it closes: it raises `closing`
/// once the slot paths are stored, and the player and the help window close then.
class WindowClosing : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

Q_SIGNALS:
    void closing();
};
