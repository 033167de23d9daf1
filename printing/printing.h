#pragma once

#include "printing/excelprint.h"
#include "printing/printdialog.h"

#include <QObject>
#include <QPointer>

class MainWindow;
class DlgBackGroud;

namespace printing {

/// Connects this subsystem's commands to the main window's controls and menu items.
void attach(MainWindow &form);

/// The print buttons' handling: each button's presets, the print dialog, the print run
/// and the end message. One per main window, owned by it (object name "ExcelPrint").
class PrintController : public QObject {
    Q_OBJECT

public:
    explicit PrintController(MainWindow &form);

    PrintState &state() { return m_state; }
    /// A click of a print button: `layoutProcedure`, then the end message.
    void printButtonClick(const ExcelPrint::Layout &layout);
    /// The button's presets, the print dialog, and the print run unless cancelled. Returns
    /// the run's outcome, or nothing when the dialog was cancelled.
    std::optional<ExcelPrint::RunOutcome> layoutProcedure(const ExcelPrint::Layout &layout);
    /// Shows the printing-in-progress window (the same one while it is open).
    DlgBackGroud *showProgressWindow();
    void setAutomationFactory(ExcelPrint::AutomationFactory factory) { m_factory = std::move(factory); }

private:
    MainWindow &m_form;
    PrintState m_state;
    ExcelPrint::AutomationFactory m_factory;
    QPointer<DlgBackGroud> m_progress;
};

/// The controller that attach() gave the window, or nullptr.
PrintController *controller(MainWindow &form);

} // namespace printing
