#pragma once

#include "printing/printrun.h"
#include "printing/printdialog.h"

#include <QObject>
#include <QPointer>

class MainWindow;
class PrintProgressDialog;

namespace printing {

/// Connects this subsystem's commands to the main window's controls and menu items.
void attach(MainWindow &form);

/// The print buttons' handling: each button's presets, the print dialog, the print run
/// and the end message. One per main window, owned by it (object name "PrintController").
class PrintController : public QObject {
    Q_OBJECT

public:
    explicit PrintController(MainWindow &form);

    PrintState &state() { return m_state; }
    /// A click of a print button: `chooseAndPrint`, then the end message.
    void printLayout(const PrintLayout &layout);
    /// The button's presets, the print dialog, and the print run unless cancelled. Returns
    /// the run's outcome, or nothing when the dialog was cancelled.
    std::optional<RunOutcome> chooseAndPrint(const PrintLayout &layout);
    /// Shows the printing-in-progress window (the same one while it is open).
    PrintProgressDialog *showProgressWindow();
    /// What the print runs print through (the window's services unless set).
    void setPrintOutput(PrintOutput output) { m_output = std::move(output); }

private:
    MainWindow &m_form;
    PrintState m_state;
    PrintOutput m_output;
    QPointer<PrintProgressDialog> m_progress;
};

/// The controller that attach() gave the window, or nullptr.
PrintController *controller(MainWindow &form);

} // namespace printing
