#include "printing/printing.h"

#include "board/mainwindow.h"
#include "platform/busycursor.h"
#include "platform/dialogs.h"
#include "printing/printprogressdialog.h"

#include <QPushButton>
#include <QToolButton>

namespace printing {

PrintController::PrintController(MainWindow &form)
    : QObject(&form), m_form(form), m_output{&form.services().printers, &form.services().printJobs, {}}
{
    setObjectName(QStringLiteral("PrintController"));
}

std::optional<RunOutcome> PrintController::chooseAndPrint(const PrintLayout &layout)
{
    applyLayout(m_state.settings, layout);
    {
        PrintDialog dialog(m_state, m_form.services(), &m_form);
        dialog.setPreviewBoard(m_form.board());
        if (dialog.exec() == QDialog::Accepted)
            m_form.setPrinterCaption(m_state.currentPrinter);
    }
    if (m_state.cancelled)
        return std::nullopt;
    platform::BusyCursor busy;
    return runPrint(m_state.settings, m_form.board(), m_form.services().settings, m_output);
}

void PrintController::printLayout(const PrintLayout &layout)
{
    const auto outcome = chooseAndPrint(layout);
    m_form.services().dialogs.message(outcome ? endMessage(*outcome) : kEndMessage);
}

PrintProgressDialog *PrintController::showProgressWindow()
{
    if (!m_progress) {
        m_progress = new PrintProgressDialog(&m_form);
        m_progress->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_progress->show();
    return m_progress;
}

PrintController *controller(MainWindow &form)
{
    return form.findChild<PrintController *>(QStringLiteral("PrintController"), Qt::FindDirectChildrenOnly);
}

void attach(MainWindow &form)
{
    auto *printer = new PrintController(form);
    for (const PrintLayout &layout : kPrintLayouts)
        QObject::connect(form.control<QToolButton>(QString::fromLatin1(layout.button)), &QToolButton::clicked,
                         printer, [printer, &layout] { printer->printLayout(layout); });
    QObject::connect(form.control<QPushButton>(QStringLiteral("Command10")), &QPushButton::clicked, printer,
                     &PrintController::showProgressWindow);
}

} // namespace printing
