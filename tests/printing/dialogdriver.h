#pragma once

// Drives the modal print dialog from inside its own event loop.

#include "printing/printdialog.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <functional>

/// Runs `act` on the print dialog once it shows; closes it with Cancel if `act` left it open.
inline void whenDialogShows(bool &seen, std::function<void(PrintDialog &)> act)
{
    QTimer::singleShot(0, [&seen, act] {
        auto *dialog = qobject_cast<PrintDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        seen = true;
        act(*dialog);
        if (dialog->isVisible())
            dialog->findChild<QPushButton *>(QStringLiteral("CancelButton"))->click();
    });
}
