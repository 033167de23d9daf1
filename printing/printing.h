#pragma once

#include "printing/printrun.h"
#include "printing/printdialog.h"

#include <QObject>
#include <QPointer>

#include <functional>

class BoardModel;
class PrintProgressDialog;
class QAbstractButton;
class QWidget;

namespace printing {

/// What this subsystem wires and uses: the five print buttons, the board it prints,
/// the outside components, the window that parents its dialogs and owns the
/// controller, and what names the chosen printer in that window's title.
struct Wiring {
    QAbstractButton &printOneLarge;      ///< "1枚": layout OneLarge
    QAbstractButton &printTwoLarge;      ///< "2枚": layout TwoLarge
    QAbstractButton &printFourLarge;     ///< "4枚": layout FourLarge
    QAbstractButton &printAllEight;      ///< "8枚": layout AllEight
    QAbstractButton &printAllEightSmall; ///< "8枚小": layout AllEightSmall
    BoardModel &board;
    platform::Services &services;
    QWidget &window;
    std::function<void(const QString &printerName)> showPrinter;
};

class PrintController;

/// Connects the print buttons to a new print controller, owned by the wiring's window.
PrintController &attach(const Wiring &wiring);

/// The print buttons' handling: each button's presets, the print dialog, the print run
/// and the end message. One per main window, owned by it.
class PrintController : public QObject {
    Q_OBJECT

public:
    explicit PrintController(const Wiring &wiring);

    PrintState &state() { return m_state; }
    /// A click of a print button: `chooseAndPrint`, then the end message.
    void printLayout(const PrintLayout &layout);
    /// The button's presets, the print dialog, and the print run unless cancelled. Returns
    /// the run's outcome, or nothing when the dialog was cancelled.
    std::optional<RunOutcome> chooseAndPrint(const PrintLayout &layout);
    /// Shows the printing-in-progress window (the same one while it is open). No control
    /// of the window shows it.
    PrintProgressDialog *showProgressWindow();
    /// What the print runs print through (the wiring's services unless set).
    void setPrintOutput(PrintOutput output) { m_output = std::move(output); }

private:
    BoardModel &m_board;
    platform::Services &m_services;
    QWidget &m_window;
    std::function<void(const QString &)> m_showPrinter;
    PrintState m_state;
    PrintOutput m_output;
    QPointer<PrintProgressDialog> m_progress;
};

} // namespace printing
