/*
 * Takes a click on a print button through presets, dialog, print run and end message. The settings
 * travel in m_state: the layout presets go in first, the dialog edits them, and the run reads the
 * result.
 */
#include "printing/printing.h"

#include "board/boardmodel.h"
#include "platform/busycursor.h"
#include "platform/dialogs.h"
#include "platform/platform.h"
#include "printing/printprogressdialog.h"

#include <QAbstractButton>

namespace printing {

// The window becomes the QObject parent and deletes the controller; the board and services are
// held by reference and must outlive it.
PrintController::PrintController(const Wiring &wiring)
    : QObject(&wiring.window), m_board(wiring.board), m_services(wiring.services), m_window(wiring.window),
      m_showPrinter(wiring.showPrinter), m_output{&wiring.services.printers, &wiring.services.printJobs, {}}
{
}

std::optional<RunOutcome> PrintController::chooseAndPrint(const PrintLayout &layout)
{
    applyLayout(m_state.settings, layout);
    {
        // The inner block destroys the dialog, and the preview window it owns, before the print
        // run starts.
        PrintDialog dialog(m_state, m_services, &m_window);
        dialog.setPreviewBoard(m_board);
        if (dialog.exec() == QDialog::Accepted && m_showPrinter)
            m_showPrinter(m_state.currentPrinter);
    }
    if (m_state.cancelled)
        return std::nullopt;
    platform::BusyCursor busy;
    return runPrint(m_state.settings, m_board, m_services.settings, m_output);
}

void PrintController::printLayout(const PrintLayout &layout)
{
    const auto outcome = chooseAndPrint(layout);
    // A cancelled dialog also ends with a message, the fixed kEndMessage.
    m_services.dialogs.message(outcome ? endMessage(*outcome) : kEndMessage);
}

PrintProgressDialog *PrintController::showProgressWindow()
{
    // The window deletes itself on closing, which clears the QPointer, so the next call makes a
    // new one.
    if (!m_progress) {
        m_progress = new PrintProgressDialog(&m_window);
        m_progress->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_progress->show();
    return m_progress;
}

PrintController &attach(const Wiring &wiring)
{
    auto *printer = new PrintController(wiring);
    const std::pair<QAbstractButton *, LayoutNumber> buttons[] = {
        {&wiring.printOneLarge, OneLarge},
        {&wiring.printTwoLarge, TwoLarge},
        {&wiring.printFourLarge, FourLarge},
        {&wiring.printAllEight, AllEight},
        {&wiring.printAllEightSmall, AllEightSmall}};
    for (const auto &[button, number] : buttons) {
        // The handler copies this pointer and dereferences it on each click, so it must be
        // non-null and stay valid.
        const PrintLayout *layout = findLayout(number);
        QObject::connect(button, &QAbstractButton::clicked, printer,
                         [printer, layout] { printer->printLayout(*layout); });
    }
    return *printer;
}

} // namespace printing
